#ifndef CONVERTERTEMPLATENODE_H
#define CONVERTERTEMPLATENODE_H

#include "converterarg.h"

#include <QList>
#include <QMap>
#include <QString>

class QXmlStreamReader;

// One node of a template or of an option's group structure: a container (its element has
// a "node" attribute) with child nodes, or an option node, named after its option.
class ConverterTemplateNode
{
public:
    // Reads the element the reader stands on, to its end; leaves the node empty when the
    // reader is not on a start element.
    void parse(QXmlStreamReader& reader);
    // A group without members, which readers drop.
    bool isEmptyGroup() const;
    // An option node: its attributes lack the key "node".
    bool isArg() const;
    // The container's own "type" attribute; the option's "type" for an option node.
    QString type() const;

    bool operator==(const ConverterTemplateNode& other) const;
    bool operator!=(const ConverterTemplateNode& other) const { return !(*this == other); }

    QMap<QString, QString> attributes;
    ConverterArg option;
    QList<ConverterTemplateNode> children;
    QString name;
};

#endif // CONVERTERTEMPLATENODE_H
