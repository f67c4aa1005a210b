#ifndef NODEITEM_H
#define NODEITEM_H

#include "convertertemplatenode.h"

#include <QList>
#include <QString>

class QLabel;
class QWidget;

// One node of a shown template linked to the widgets made for it. The template editor
// holds the root item; every other item is made by its addNode() and owned by its parent
// item, which frees it in deleteNode(). The widgets belong to their Qt parents.
struct NodeItem
{
    // The value widget of an option (check box, combo box or spin box), the page of a
    // tab; null for a group, an option without a widget and the root.
    QWidget* widget = nullptr;
    // The caption beside an option's value widget; null for every other item.
    QLabel* label = nullptr;
    ConverterTemplateNode node;
    QList<NodeItem*> children;
    // The name of the children that the option's current value selects.
    QString activeSubNode;
};

#endif // NODEITEM_H
