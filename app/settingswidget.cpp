/*
 * Places up to two child panes side by side at equal width, without a QLayout. Both resize events
 * and layout requests from the panes lead to doResize, which sets the panes' geometry from the
 * given size. The size hints are built from the panes' own hints, so changes are passed on with
 * updateGeometry.
 */
#include "settingswidget.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

SettingsWidget::SettingsWidget(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateGeometry();
}

void SettingsWidget::setLeftWidget(QWidget* widget)
{
    leftWidget = widget;
    if (widget)
        widget->setParent(this);
    // Needed for a null widget too, as removing a pane changes the size hint.
    updateGeometry();
}

void SettingsWidget::setRightWidget(QWidget* widget)
{
    rightWidget = widget;
    if (widget)
        widget->setParent(this);
    updateGeometry();
}

void SettingsWidget::doResize(const QSize& size)
{
    // Each pane gets exactly half; an odd last pixel column stays empty.
    const int half = (size.width() - spacing - margins.left() - margins.right()) / 2;
    const int height = size.height() - margins.top() - margins.bottom();
    if (leftWidget)
        leftWidget->setGeometry(margins.left(), margins.top(), half, height);
    if (rightWidget)
        rightWidget->setGeometry(margins.left() + half + spacing, margins.top(), half, height);
}

bool SettingsWidget::event(QEvent* event)
{
    // A pane whose size hint changed posts a layout request to us, as we have no layout.
    if (event->type() == QEvent::LayoutRequest) {
        // The panes are placed again at the current size, because no resize event follows if the
        // parent leaves this size unchanged.
        doResize(size());
        updateGeometry();
    }
    return QWidget::event(event);
}

QSize SettingsWidget::sizeHint() const
{
    const int left = leftWidget ? leftWidget->sizeHint().height() : 0;
    const int right = rightWidget ? rightWidget->sizeHint().height() : 0;
    // The taller pane decides: heights of 120 and 80 give 120 plus the margins. The width counts
    // the margins only, not the panes.
    return QSize(margins.left() + margins.right(),
                 margins.top() + margins.bottom() + std::max(left, right));
}

QSize SettingsWidget::minimumSizeHint() const
{
    const int left = leftWidget ? leftWidget->minimumSizeHint().height() : 0;
    const int right = rightWidget ? rightWidget->minimumSizeHint().height() : 0;
    return QSize(margins.left() + margins.right(),
                 margins.top() + margins.bottom() + std::max(left, right));
}

void SettingsWidget::resizeEvent(QResizeEvent* event)
{
    doResize(event->size());
}
