#ifndef CONVERTERTEMPLATENODE_H
#define CONVERTERTEMPLATENODE_H

#include "converterarg.h"

#include <QList>
#include <QMap>
#include <QString>

class QXmlStreamReader;

// One node of an option's group structure: a group (its element has a "node" attribute)
// with member nodes, or an option.
class ConverterTemplateNode
{
public:
    // Reads the element the reader stands on, to its end; leaves the node empty when the
    // reader is not on a start element.
    void parse(QXmlStreamReader& reader);
    // A group without members, which readers drop.
    bool isEmptyGroup() const;

    QMap<QString, QString> attributes;
    ConverterArg option;
    QList<ConverterTemplateNode> children;
    QString name;
};

#endif // CONVERTERTEMPLATENODE_H
