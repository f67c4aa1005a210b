#ifndef CONVERTERARG_H
#define CONVERTERARG_H

#include <QList>
#include <QMap>
#include <QString>

class QXmlStreamAttributes;
class QXmlStreamReader;
class ConverterTemplateNode;

// The description of one converter option: its raw values with their display texts, and
// the groups read from its element.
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

    // Every attribute of an element, keyed by its name as written.
    static QMap<QString, QString> attributeMap(const QXmlStreamAttributes& lstAttributes);

    QString name;
    QMap<QString, QString> attributes;
    QList<QMap<QString, QString>> valueList;
    QList<ConverterTemplateNode> nodes;
};

#endif // CONVERTERARG_H
