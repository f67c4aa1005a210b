#ifndef OUTPUTNAMING_H
#define OUTPUTNAMING_H

#include "outputfiles.h"

#include <QMap>
#include <QString>

class MediaFileTags;

// The name of a row's output file, from plain inputs: no queue, no model.
namespace outputnaming {

// What names one output.
struct NameRequest
{
    QString source;     // the source file
    QString sourceName; // its name without the extension, the name by default
    QString folder;     // the folder the output goes into
    QString extension;  // the profile's
    bool useTemplate = false;
    QString filenameTemplate;         // "{ARTIST}/{TRACK} - {TITLE}": tokens name tags
    QMap<QString, QString> tags;      // tag values by key ("artist", "title", ...)
    QString forbiddenCharReplacement; // stands for characters a file name cannot hold
    bool overwrite = false;           // an existing file of the name may be replaced
    QString collisionPattern = QStringLiteral("%1-%2"); // numbering of names in use
};

// The tag values a template can name, read from a file's tags.
QMap<QString, QString> templateTags(const MediaFileTags& tags);

// The name the template gives, a path below the folder; empty when a tag it names is empty
// or would climb out of the folder.
QString templateName(const NameRequest& request);

// The output path: the folder, the template's name or the source's, the extension; a name in
// use by the batch or (without overwriting) by anything on disk gets a number, and the source
// itself is never the output.
QString outputPath(const NameRequest& request, const outputfiles::BatchFiles& batch);

} // namespace outputnaming

#endif // OUTPUTNAMING_H
