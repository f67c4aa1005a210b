/*
 * Converts between profile documents and profile items, and replaces profile files on disk.
 * Reading walks from the root to each profile, fills its attributes and option groups, resolves
 * preset references into plain options, and passes the item to the sink only when it ended without
 * an error. Writing takes the reverse path and filters attribute values, so that an error reported
 * by the writer comes from the device. Saving puts an optional backup step first and then writes
 * through a temporary file, so the order is backup, write, commit.
 */
#include "profilefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// The folder that preset references are looked up in, whatever the profile's own file.
const QString presetFolder = QStringLiteral(":/profiles/");

// Surrogates (0xD800 to 0xDFFF) fall inside the accepted range, so the caller has to sort them out
// first. 0xFFFE and 0xFFFF are left out.
bool isXmlChar(char16_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xFFFD);
}

// Attributes read without namespace processing have no namespace URI, so they go out under their
// name as read, prefix included.
void writeAttribute(QXmlStreamWriter& writer, const QXmlStreamAttribute& attribute)
{
    if (attribute.namespaceUri().isEmpty())
        writer.writeAttribute(attribute.qualifiedName().toString(),
                              ProfileFile::xmlText(attribute.value()));
    else
        writer.writeAttribute(attribute.namespaceUri().toString(), attribute.name().toString(),
                              ProfileFile::xmlText(attribute.value()));
}

// Reads the option elements of a group or preset into the map; a later option of the
// same name replaces the earlier one whole. An option's content is not read.
void readOptions(QXmlStreamReader& reader, QMap<QString, QXmlStreamAttributes>& group)
{
    while (reader.readNextStartElement()) {
        group.insert(reader.qualifiedName().toString(), reader.attributes());
        reader.skipCurrentElement();
    }
}

// The result points into the item and lives no longer than it does; null means the name is not one
// of the four groups.
QMap<QString, QXmlStreamAttributes>* groupOf(ProfilesModel::ItemData& item, QStringView name)
{
    if (name == u"info")
        return &item.info;
    if (name == u"audio")
        return &item.audio;
    if (name == u"video")
        return &item.video;
    if (name == u"additional")
        return &item.additional;
    return nullptr;
}

// Keeps the file as it is now beside it, as fileName + ".bak".
bool keepBackup(const QString& fileName)
{
    const QString backupName = fileName + QStringLiteral(".bak");
    QFile original(fileName);
    if (original.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = original.readAll();
        // readAll() returns what it got before a failure, so only the error state tells a short
        // copy from a whole one.
        if (original.error() != QFileDevice::NoError)
            return false;
        // An earlier backup is replaced only by the commit; when the write falls short, it stays
        // as it was.
        QSaveFile backup(backupName);
        return backup.open(QIODevice::WriteOnly) && backup.write(bytes) == bytes.size()
               && backup.commit();
    }
    // What we cannot read we cannot copy: move it aside whole.
    QDir dir;
    if (QFileInfo(backupName).isDir())
        return false;
    // Renaming does not overwrite an existing file, so the old backup has to go first.
    if (QFileInfo::exists(backupName) && !QFile::remove(backupName))
        return false;
    return dir.rename(fileName, backupName);
}

} // namespace

// Copies nothing piecewise until the first dropped character: for "a", 0x01, "b" the prefix "a" is
// taken at index 1 and "b" is appended after it, giving "ab". A surrogate stays only beside its
// partner, and both halves pass the test separately.
QString ProfileFile::xmlText(QStringView text)
{
    QString clean;
    bool bChanged = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        bool bKeep;
        if (c.isHighSurrogate())
            bKeep = i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        else if (c.isLowSurrogate())
            bKeep = i > 0 && text.at(i - 1).isHighSurrogate();
        else
            bKeep = isXmlChar(c.unicode());
        if (bKeep) {
            if (bChanged)
                clean.append(c);
        } else if (!bChanged) {
            bChanged = true;
            clean = text.left(i).toString();
        }
    }
    return bChanged ? clean : text.toString();
}

bool ProfileFile::read(QIODevice* device, const ProfileSink& sink)
{
    QXmlStreamReader reader(device);
    // Names are taken as they are written: every attribute, a namespace declaration too,
    // is kept and written back.
    reader.setNamespaceProcessing(false);
    if (!reader.readNextStartElement() || reader.qualifiedName() != u"profiles")
        return false;

    while (reader.readNextStartElement()) {
        if (reader.qualifiedName() != u"profile") {
            reader.skipCurrentElement();
            continue;
        }
        ProfilesModel::ItemData item;
        // Profiles handed over before an XML error stay with the receiver; the false result at the
        // end tells that the document broke off.
        if (readProfile(reader, item))
            sink(item);
    }
    return !reader.hasError();
}

bool ProfileFile::readProfile(QXmlStreamReader& reader, ProfilesModel::ItemData& item)
{
    item = ProfilesModel::ItemData();
    // The default goes in first, so that a "name" attribute of the element replaces it.
    item.attributes.insert(QStringLiteral("name"), QStringLiteral("Unknown"));
    if (!reader.isStartElement())
        return false;

    const QXmlStreamAttributes attributes = reader.attributes();
    for (const QXmlStreamAttribute& attribute : attributes)
        item.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());

    while (reader.readNextStartElement()) {
        // This view is valid only until the reader moves on, so the comparisons with it come
        // before the calls that read further.
        const QStringView name = reader.qualifiedName();
        if (QMap<QString, QXmlStreamAttributes>* group = groupOf(item, name)) {
            readOptions(reader, *group);
        } else if (name == u"preset") {
            const QXmlStreamAttributes preset = reader.attributes();
            // The options land in "additional" at this point of the document: they replace options
            // read earlier, and an "additional" element further down replaces theirs. The
            // reference itself is not stored, so a saved profile carries the options instead.
            readPreset(presetFolder + preset.value(QLatin1String("file")).toString(),
                       preset.value(QLatin1String("name")).toString(), item);
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    return !reader.hasError();
}

void ProfileFile::readPreset(const QString& fileName, const QString& presetName,
                             ProfilesModel::ItemData& item)
{
    QFile file(fileName);
    // A preset file that cannot be opened leaves the item unchanged and does not fail the profile.
    if (!file.open(QIODevice::ReadOnly))
        return;

    QXmlStreamReader reader(&file);
    reader.setNamespaceProcessing(false);
    // A document has one root; there is nothing to read after it.
    if (!reader.readNextStartElement() || reader.qualifiedName() != u"presets")
        return;
    while (reader.readNextStartElement()) {
        if (reader.qualifiedName() != u"preset"
            || reader.attributes().value(QLatin1String("name")) != presetName) {
            reader.skipCurrentElement();
            continue;
        }
        readOptions(reader, item.additional);
        // Only the first preset of that name counts.
        return;
    }
}

bool ProfileFile::write(QIODevice* device, const QList<ProfilesModel::ItemData>& lstItems)
{
    if (!device || !device->isWritable())
        return false;

    QXmlStreamWriter writer(device);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("profiles"));
    for (const ProfilesModel::ItemData& item : lstItems)
        writeProfile(item, writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return !writer.hasError();
}

void ProfileFile::writeProfile(const ProfilesModel::ItemData& item, QXmlStreamWriter& writer)
{
    writer.writeStartElement(QStringLiteral("profile"));
    // The map gives the attributes in key order, whatever their order in the file read.
    for (auto it = item.attributes.cbegin(); it != item.attributes.cend(); ++it)
        writer.writeAttribute(it.key(), ProfileFile::xmlText(it.value()));
    // An empty group is written too, as an empty element, and reads back as an empty group.
    const std::pair<const char*, const QMap<QString, QXmlStreamAttributes>*> groups[] = {
        {"info", &item.info},
        {"video", &item.video},
        {"audio", &item.audio},
        {"additional", &item.additional}};
    for (const auto& group : groups) {
        writer.writeStartElement(QLatin1String(group.first));
        writeGroup(*group.second, writer);
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

void ProfileFile::writeGroup(const QMap<QString, QXmlStreamAttributes>& group,
                             QXmlStreamWriter& writer)
{
    for (auto it = group.cbegin(); it != group.cend(); ++it) {
        writer.writeStartElement(it.key());
        for (const QXmlStreamAttribute& attribute : it.value())
            writeAttribute(writer, attribute);
        writer.writeEndElement();
    }
}

bool ProfileFile::save(const QString& fileName, const QList<ProfilesModel::ItemData>& lstItems,
                       bool bKeepBackup, QString* strError)
{
    const QFileInfo info(fileName);
    // exists() follows a link and is false when its target is missing; isSymLink() still finds
    // such a link, so it is kept as well.
    if (bKeepBackup && (info.exists() || info.isSymLink()) && !keepBackup(fileName)) {
        if (strError)
            *strError =
                QCoreApplication::translate("ProfileFile", "the file there could not be kept as %1")
                    .arg(fileName + QStringLiteral(".bak"));
        return false;
    }

    // The data goes to a temporary file first; the named file is untouched until commit().
    QSaveFile file(fileName);
    bool bDone = file.open(QIODevice::WriteOnly);
    if (bDone && !write(&file, lstItems)) {
        file.cancelWriting();
        bDone = false;
    }
    // What the disk said of the write, or of the file put in place (a full disk, a
    // folder at the name).
    bDone = bDone && file.commit();
    if (!bDone && strError)
        *strError = file.errorString();
    return bDone;
}
