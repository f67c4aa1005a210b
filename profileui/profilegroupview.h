#ifndef PROFILEGROUPVIEW_H
#define PROFILEGROUPVIEW_H

#include <QListView>

class QMouseEvent;

// The picker's list of groups. The row under the pointer becomes the current group
// without a click, and the current group is always the one selected row.
class ProfileGroupView : public QListView
{
    Q_OBJECT

public:
    explicit ProfileGroupView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

public Q_SLOTS:
    void groupChanged(QModelIndex current, QModelIndex previous);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

#endif // PROFILEGROUPVIEW_H
