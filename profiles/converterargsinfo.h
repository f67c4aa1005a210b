#ifndef CONVERTERARGSINFO_H
#define CONVERTERARGSINFO_H

#include "converterarg.h"

#include <QMap>
#include <QString>

class QXmlStreamReader;

// The descriptions of the converter's options, read from an option-description file
// ("ffmpeg-general" root), which turn raw option values into display texts.
class ConverterArgsInfo
{
public:
    // Adds the descriptions of the file; false when it cannot be opened. A malformed
    // document or another root element still gives true.
    bool parse(const QString& fileName);
    // With the reader on the start of "ffmpeg-general": reads its children. Always true.
    bool parse(QXmlStreamReader& reader);
    // The display text of a raw value of the named option; the value itself when the
    // option is not described or has no display text for it.
    QString valueDisplay(const QString& name, const QString& value) const;
    // An attribute of the described option; empty when the option is not described or
    // lacks the attribute.
    QString argAttribute(const QString& name, const QString& attribute) const;

    QMap<QString, ConverterArg> args;
};

#endif // CONVERTERARGSINFO_H
