#ifndef CONVERTERTEMPLATE_H
#define CONVERTERTEMPLATE_H

#include "convertertemplatenode.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

class QXmlStreamReader;

// A conversion template: the attributes of its element ("name", "device", "id",
// "base-template" and whatever else it carries) and its top-level nodes in order.
class ConverterTemplate
{
public:
    // With the reader on a template element: reads its attributes and nodes, to its end.
    // Containers without children are dropped. False when the reader is not on a start
    // element or reports an error, which leaves the template incomplete.
    bool parse(QXmlStreamReader& reader);

    // The "id" attribute when present; otherwise the device and the name in lower case
    // joined by "-".
    QString id() const;
    // Wraps the option in an option node of its name and puts it in place of the first
    // top-level option node of that name, or appends it. An option without a name is
    // dropped.
    void addArg(ConverterArg& arg);

    bool operator==(const ConverterTemplate& other) const;
    bool operator!=(const ConverterTemplate& other) const { return !(*this == other); }

    QMap<QString, QString> attributes;
    QList<ConverterTemplateNode> nodes;
};

Q_DECLARE_METATYPE(ConverterTemplate)

#endif // CONVERTERTEMPLATE_H
