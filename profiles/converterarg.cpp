/*
 * Holds one option read from XML and writes its attributes back. parse() fills the four fields
 * from an element and its children: "item" children become choices, children with a "node"
 * attribute become groups, and others are skipped. The type and value accessors work directly on
 * the attribute map, so what they set is what saveToXMLAttributes() writes.
 */
#include "converterarg.h"

#include "convertertemplatenode.h"

#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

// Defaulted here rather than in the header, which only declares ConverterTemplateNode: copying or
// destroying the node list needs the complete type.
ConverterArg::ConverterArg() = default;
ConverterArg::ConverterArg(const ConverterArg& other) = default;
ConverterArg& ConverterArg::operator=(const ConverterArg& other) = default;
ConverterArg::~ConverterArg() = default;

QMap<QString, QString> ConverterArg::attributeMap(const QXmlStreamAttributes& lstAttributes)
{
    QMap<QString, QString> map;
    for (const QXmlStreamAttribute& attribute : lstAttributes)
        map.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    return map;
}

bool ConverterArg::parse(QXmlStreamReader& reader)
{
    name.clear();
    attributes.clear();
    valueList.clear();
    nodes.clear();
    if (!reader.isStartElement())
        return false;

    name = reader.qualifiedName().toString();
    attributes = attributeMap(reader.attributes());
    // This stops at the end of the current element, so each branch has to leave the reader at the
    // end of its child, or the loop would take the child's own children for siblings.
    while (reader.readNextStartElement()) {
        if (reader.qualifiedName() == QLatin1String("item")) {
            // Copied before the skip, which moves the reader on to another token.
            const QMap<QString, QString> item = attributeMap(reader.attributes());
            reader.skipCurrentElement();
            if (item.contains(QStringLiteral("value")))
                valueList << item;
        } else if (reader.attributes().hasAttribute(QLatin1String("node"))) {
            ConverterTemplateNode node;
            node.parse(reader);
            if (!node.isEmptyGroup())
                nodes << node;
        } else {
            reader.skipCurrentElement();
        }
    }
    return true;
}

QString ConverterArg::valueDisplay(const QString& value) const
{
    for (const QMap<QString, QString>& item : valueList) {
        if (item.value(QStringLiteral("value")) != value)
            continue;
        const QString display = item.value(QStringLiteral("display"));
        return display.isEmpty() ? value : display;
    }
    return value;
}

QString ConverterArg::type() const
{
    return attributes.value(QStringLiteral("type"));
}

QString ConverterArg::value() const
{
    return attributes.value(QStringLiteral("value"));
}

void ConverterArg::setType(const QString& strType)
{
    attributes.insert(QStringLiteral("type"), strType);
}

void ConverterArg::setValue(const QString& strValue)
{
    attributes.insert(QStringLiteral("value"), strValue);
}

void ConverterArg::copy(const ConverterArg& other)
{
    *this = other;
}

void ConverterArg::saveToXMLAttributes(QXmlStreamAttributes& lstAttributes) const
{
    const bool bOnOff = type() == QLatin1String("bool");
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        // With type "bool" and value "yes" only an empty "value" is appended; the type entry is
        // dropped, as its text is not "yes". With value "no" nothing is appended.
        if (!bOnOff)
            lstAttributes.append(it.key(), it.value());
        else if (it.value() == QLatin1String("yes"))
            lstAttributes.append(it.key(), QString());
    }
}

bool ConverterArg::operator==(const ConverterArg& other) const
{
    // The order of choices and groups counts; the order in which attributes were written does not,
    // as the map sorts them by key.
    return name == other.name && attributes == other.attributes && valueList == other.valueList
           && nodes == other.nodes;
}
