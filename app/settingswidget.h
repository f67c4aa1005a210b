#ifndef SETTINGSWIDGET_H
#define SETTINGSWIDGET_H

#include <QMargins>
#include <QWidget>

// The container under the batch list: two panes side by side in equal halves. It has no
// layout of its own; it places its panes itself and reports the taller pane's height.
class SettingsWidget : public QWidget
{
public:
    explicit SettingsWidget(QWidget* parent = nullptr);

    void setLeftWidget(QWidget* widget);
    void setRightWidget(QWidget* widget);
    void doResize(const QSize& size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* leftWidget = nullptr;
    QWidget* rightWidget = nullptr;
    QMargins margins{4, 4, 4, 4};
    int spacing = 6;
};

#endif // SETTINGSWIDGET_H
