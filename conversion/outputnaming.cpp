/*
 * Turns a row's plain inputs into the path its output will take. templateTags reads the values a
 * template can name, templateName fills the template from them, and outputPath adds folder and
 * extension, using the source's name when the template gives none, then numbers the result until
 * it is free. The path is only chosen, not reserved: this code creates nothing on disk.
 */
#include "outputnaming.h"

#include "mediafiletags.h"
#include "mydir.h"

namespace outputnaming {

namespace {

// Template tokens in the order they are filled, each with its tag key.
const char* const templateTokens[] = {"ARTIST", "TITLE", "ALBUM", "TRACK", "YEAR", "GENRE"};
const char* const forbiddenChars[] = {"\\", "/", ":", "*", "?", "\"", ">", "<", "|"};

} // namespace

QMap<QString, QString> templateTags(const MediaFileTags& tags)
{
    QMap<QString, QString> values;
    for (const char* token : templateTokens) {
        const QString key = QString::fromLatin1(token).toLower();
        values.insert(key, tags.getStringTag(key));
    }
    return values;
}

QString templateName(const NameRequest& request)
{
    QString name = request.filenameTemplate;
    for (const char* token : templateTokens) {
        const QString strToken = QString("{%1}").arg(QLatin1String(token));
        if (!name.contains(strToken))
            continue;
        QString value = request.tags.value(QString::fromLatin1(token).toLower());
        // Only the values are cleaned, so a slash in the template itself still makes a folder:
        // "{ARTIST}/{TITLE}" with artist "A/B" and replacement "_" starts with "A_B/".
        for (const char* forbidden : forbiddenChars)
            value.replace(QLatin1String(forbidden), request.forbiddenCharReplacement);
        // "." and ".." would climb out of the output folder.
        if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String(".."))
            return QString();
        name.replace(strToken, value);
    }
    return name;
}

QString outputPath(const NameRequest& request, const outputfiles::BatchFiles& batch)
{
    using outputfiles::samePath;
    QString name;
    if (request.useTemplate && !request.filenameTemplate.isEmpty())
        name = templateName(request);
    if (name.isEmpty())
        name = request.sourceName;

    const QString base = MyDir(request.folder).absoluteFilePath(name);
    const QString& ext = request.extension;
    // Both places are needed: without %2 each number would give the same path and the search for a
    // free name could go on forever.
    const QString pattern =
        request.collisionPattern.contains("%1") && request.collisionPattern.contains("%2")
            ? request.collisionPattern
            : QString("%1-%2");
    auto numbered = [&](const QString& strBase, int n) {
        return pattern.arg(strBase, QString::number(n)) + "." + ext;
    };

    QString path = base + "." + ext;
    if (request.overwrite) {
        // Overwriting never reaches the source itself nor a path another row uses.
        QString copyBase = base;
        // With /m/a.mp3 as source and target the name becomes /m/a-copy.mp3 and, if that is taken,
        // /m/a-copy-1.mp3 under the default pattern.
        if (samePath(path, request.source)) {
            copyBase = base + "-copy";
            path = copyBase + "." + ext;
        }
        for (int n = 1; outputfiles::nameTaken(path, true, batch) || samePath(path, request.source);
             ++n)
            path = numbered(copyBase, n);
    } else {
        for (int n = 1; outputfiles::nameTaken(path, false, batch); ++n)
            path = numbered(base, n);
        // A source that still exists has already counted as taken above.
        if (samePath(path, request.source))
            path = path.chopped(ext.size() + 1) + "-copy." + ext;
    }
    return path;
}

} // namespace outputnaming
