#ifndef PROFILEFILTERVIEW_H
#define PROFILEFILTERVIEW_H

#include <QListView>

class QMouseEvent;

// The picker's list of profiles: the row under the pointer is highlighted, and only a
// click or an activation chooses it.
class ProfileFilterView : public QListView
{
    Q_OBJECT

public:
    explicit ProfileFilterView(QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

#endif // PROFILEFILTERVIEW_H
