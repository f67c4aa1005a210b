/*
 * Loads option descriptions from XML into a map keyed by option name and answers lookups from that
 * map. The file overload finds the element that holds the descriptions and hands the same reader
 * to the other overload, which adds its children. Lookups for a name the map lacks fall back
 * instead of failing.
 */
#include "converterargsinfo.h"

#include <QFile>
#include <QXmlStreamReader>

bool ConverterArgsInfo::parse(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    QXmlStreamReader reader(&file);
    reader.setNamespaceProcessing(false);
    while (reader.readNextStartElement()) {
        if (reader.qualifiedName() == QLatin1String("ffmpeg-general"))
            parse(reader);
        else
            reader.skipCurrentElement();
    }
    return true;
}

bool ConverterArgsInfo::parse(QXmlStreamReader& reader)
{
    while (reader.readNextStartElement()) {
        // A repeated name replaces the earlier description, also when it comes from a file parsed
        // later.
        ConverterArg arg;
        // A description cut short by an XML error keeps what was read of it.
        if (arg.parse(reader) && !arg.name.isEmpty())
            args.insert(arg.name, arg);
    }
    return true;
}

QString ConverterArgsInfo::valueDisplay(const QString& name, const QString& value) const
{
    const auto it = args.constFind(name);
    return it == args.constEnd() ? value : it->valueDisplay(value);
}

QString ConverterArgsInfo::argAttribute(const QString& name, const QString& attribute) const
{
    const auto it = args.constFind(name);
    return it == args.constEnd() ? QString() : it->attributes.value(attribute);
}
