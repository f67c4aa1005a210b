#ifndef PROFILEFILE_H
#define PROFILEFILE_H

#include "profilesmodel.h"

#include <functional>

class QIODevice;
class QXmlStreamReader;
class QXmlStreamWriter;

// The ".pf" profile format: XML documents with a "profiles" root holding "profile"
// elements, each with the option groups "info", "audio", "video" and "additional".
class ProfileFile
{
public:
    using ProfileSink = std::function<void(const ProfilesModel::ItemData&)>;

    // Reads a profile document and hands each complete profile to the sink, in document
    // order. True when the document was read whole: its root is "profiles" and no XML
    // error came.
    static bool read(QIODevice* device, const ProfileSink& sink);
    // With the reader on a "profile" element: reads it to its end into item (named
    // "Unknown" unless it says otherwise). False when the reader is not on a start
    // element or reports an error, which drops the profile.
    static bool readProfile(QXmlStreamReader& reader, ProfilesModel::ItemData& item);
    // Merges the options of the first preset of that name in the presets document at
    // fileName into item's "additional" group.
    static void readPreset(const QString& fileName, const QString& presetName,
                           ProfilesModel::ItemData& item);

    // Writes a document of the given profiles; false when the device is missing, not
    // writable or the writing failed.
    static bool write(QIODevice* device, const QList<ProfilesModel::ItemData>& lstItems);
    static void writeProfile(const ProfilesModel::ItemData& item, QXmlStreamWriter& writer);
    static void writeGroup(const QMap<QString, QXmlStreamAttributes>& group,
                           QXmlStreamWriter& writer);

    // The text without what XML cannot carry (control characters, lone surrogates). The
    // stream writer would drop them itself and mark itself failed, which would hide a
    // real write error.
    static QString xmlText(QStringView text);

    // Replaces the named file by a document of the given profiles, all or nothing. With
    // bKeepBackup an existing file is first kept as fileName + ".bak"; when that fails,
    // nothing is written. False when the file keeps its old content (*strError: why).
    static bool save(const QString& fileName, const QList<ProfilesModel::ItemData>& lstItems,
                     bool bKeepBackup, QString* strError = nullptr);
};

#endif // PROFILEFILE_H
