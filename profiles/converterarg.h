#ifndef CONVERTERARG_H
#define CONVERTERARG_H

#include <QList>
#include <QMap>
#include <QString>

class QXmlStreamAttributes;
class QXmlStreamReader;
class ConverterTemplateNode;

// One converter option: its attributes, its choices (the items, raw values with their
// display texts) and the groups of sub-options read from its element. Option descriptions
// and template options share the form.
class ConverterArg
{
public:
    ConverterArg();
    ConverterArg(const ConverterArg& other);
    ConverterArg& operator=(const ConverterArg& other);
    ~ConverterArg();

    // Reads the element the reader stands on, to its end; false (and empty) when the reader
    // is not on a start element.
    bool parse(QXmlStreamReader& reader);
    // The display text of a raw value: the first item with exactly that value gives its
    // "display" text when it has one; otherwise the value itself.
    QString valueDisplay(const QString& value) const;

    // The "type" and "value" attributes (empty when missing).
    QString type() const;
    QString value() const;
    void setType(const QString& strType);
    void setValue(const QString& strValue);
    // Takes over all four fields of other.
    void copy(const ConverterArg& other);
    // Appends one attribute per entry of the map, in key order. An on/off option ("bool")
    // appends only the entries that are "yes", each with an empty value: an option that
    // is on is stored as a present option with an empty "value".
    void saveToXMLAttributes(QXmlStreamAttributes& lstAttributes) const;

    bool operator==(const ConverterArg& other) const;
    bool operator!=(const ConverterArg& other) const { return !(*this == other); }

    // Every attribute of an element, keyed by its name as written.
    static QMap<QString, QString> attributeMap(const QXmlStreamAttributes& lstAttributes);

    QString name;
    QMap<QString, QString> attributes;
    QList<QMap<QString, QString>> valueList;
    QList<ConverterTemplateNode> nodes;
};

#endif // CONVERTERARG_H
