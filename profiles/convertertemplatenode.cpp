/*
 * Reads an XML element into a tree of nodes. A "node" attribute decides the path: with it the
 * children are parsed recursively, without it the whole element goes to the option's own parser.
 * The other methods test the same attribute.
 */
#include "convertertemplatenode.h"

#include <QXmlStreamReader>

void ConverterTemplateNode::parse(QXmlStreamReader& reader)
{
    attributes.clear();
    option = ConverterArg();
    children.clear();
    name.clear();
    if (!reader.isStartElement())
        return;

    attributes = ConverterArg::attributeMap(reader.attributes());
    if (!attributes.contains(QStringLiteral("node"))) {
        option.parse(reader);
        name = option.name;
        return;
    }
    // Copied before the loop, because the reader's name changes as it moves to the children.
    name = reader.qualifiedName().toString();
    while (reader.readNextStartElement()) {
        ConverterTemplateNode child;
        child.parse(reader);
        if (!child.isEmptyGroup())
            children << child;
    }
}

bool ConverterTemplateNode::isEmptyGroup() const
{
    return attributes.contains(QStringLiteral("node")) && children.isEmpty();
}

bool ConverterTemplateNode::isArg() const
{
    return !attributes.contains(QStringLiteral("node"));
}

QString ConverterTemplateNode::type() const
{
    return isArg() ? option.type() : attributes.value(QStringLiteral("type"));
}

bool ConverterTemplateNode::operator==(const ConverterTemplateNode& other) const
{
    return attributes == other.attributes && option == other.option && children == other.children
           && name == other.name;
}
