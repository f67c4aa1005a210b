/*
 * Builds a template from an XML element and edits its top-level nodes by option name. Parsing
 * empties the template first, then lets each child node read itself to its end, so the loop
 * resumes at the next sibling.
 */
#include "convertertemplate.h"

#include <QXmlStreamReader>

bool ConverterTemplate::parse(QXmlStreamReader& reader)
{
    attributes.clear();
    nodes.clear();
    if (!reader.isStartElement())
        return false;

    attributes = ConverterArg::attributeMap(reader.attributes());
    while (reader.readNextStartElement()) {
        ConverterTemplateNode node;
        node.parse(reader);
        if (!node.isEmptyGroup())
            nodes << node;
    }
    return !reader.hasError();
}

QString ConverterTemplate::id() const
{
    const auto it = attributes.constFind(QStringLiteral("id"));
    if (it != attributes.constEnd())
        return *it;
    // Device "MP3" and name "High" give "mp3-high".
    return attributes.value(QStringLiteral("device")).toLower() + QLatin1Char('-')
           + attributes.value(QStringLiteral("name")).toLower();
}

void ConverterTemplate::addArg(ConverterArg& arg)
{
    if (arg.name.isEmpty())
        return;

    ConverterTemplateNode node;
    node.option = arg;
    node.name = arg.name;
    // Options inside containers are not searched, so one of the same name there stays beside the
    // new node.
    for (ConverterTemplateNode& existing : nodes) {
        if (existing.isArg() && existing.name == arg.name) {
            existing = node;
            return;
        }
    }
    nodes << node;
}

bool ConverterTemplate::operator==(const ConverterTemplate& other) const
{
    return attributes == other.attributes && nodes == other.nodes;
}
