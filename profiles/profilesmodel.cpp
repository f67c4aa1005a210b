/*
 * Holds the profiles as table rows, built-in ones first, and serves their attributes and options
 * by role. A cell's display text is the data of its column's role, and other roles reach the same
 * function directly. Profiles come in through the file reader and insertRow(), which also records
 * the first row of each id in an index that removal keeps up. Reading a file notes whether it was
 * read whole; saving the custom profiles to that path uses the note to decide on a backup.
 */
#include "profilesmodel.h"

#include "profilefile.h"

#include <QColor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// The roles' numbers are the profile model's interface.
static_assert(ProfilesModel::ItemDataRole == Qt::UserRole + 23);

namespace {

// ffmpeg no longer has libfaac; its own "aac" encoder takes the same options. Profiles
// and settings keep the stored name.
const QString storedAacCodec = QStringLiteral("libfaac");
const QString aacCodec = QStringLiteral("aac");

// A missing option and one without a value both give an empty string; callers cannot tell them
// apart here.
QString optionValue(const QMap<QString, QXmlStreamAttributes>& group, const QString& option)
{
    return group.value(option).value(QLatin1String("value")).toString();
}

// The off option counts by its presence, whatever its value. A group without options counts as off
// too.
bool groupEnabled(const QMap<QString, QXmlStreamAttributes>& group, const QString& offOption)
{
    return !group.isEmpty() && !group.contains(offOption);
}

// The columns' headers; the other roles have none.
const ColumnRoleModel::RoleHeader headers[] = {
    {ProfilesModel::DeviceRole, "Device"},
    {ProfilesModel::NameRole, "Name"},
    {ProfilesModel::FullNameRole, "Full name"},
    {ProfilesModel::ExtensionRole, "Extension"},
    {ProfilesModel::AudioEnabledRole, "Audio enabled"},
    {ProfilesModel::AudioCodecRole, "Audio codec"},
    {ProfilesModel::AudioBitrateRole, "Audio bitrate"},
    {ProfilesModel::SampleRateRole, "Audio samplerate"},
    {ProfilesModel::ChannelsRole, "Audio channels"},
    {ProfilesModel::VideoEnabledRole, "Video enabled"},
    {ProfilesModel::VideoCodecRole, "Video codec"},
    {ProfilesModel::VideoBitrateRole, "Video bitrate"},
    {ProfilesModel::FrameSizeRole, "Frame size"},
    {ProfilesModel::FrameRateRole, "Frame rate"},
    {ProfilesModel::AspectRole, "Aspect ratio"},
};

// Width and height of a frame size written as width "x" height; 0 and 0 unless the whole
// text has that form.
QPair<int, int> frameSize(const QString& text)
{
    // Compiled once and shared. "720x576" gives 720 and 576; "x576" matches as well and gives 0
    // and 576, since no digits convert to 0; "720" has no "x" and gives 0 and 0.
    static const QRegularExpression sizeExpression(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d*)x(\\d*)")));
    const QRegularExpressionMatch match = sizeExpression.match(text);
    if (!match.hasMatch())
        return {0, 0};
    return {match.captured(1).toInt(), match.captured(2).toInt()};
}

const QString builtinFolder = QStringLiteral(":/profiles");
const QString argsInfoFile = QStringLiteral(":/profiles/args.xml");

} // namespace

// A stored "id" wins even when empty. Without one, device "WAV" and name "CD" give "wav-cd".
QString ProfilesModel::ItemData::id() const
{
    const auto it = attributes.constFind(QStringLiteral("id"));
    if (it != attributes.constEnd())
        return *it;
    return attributes.value(QStringLiteral("device")).toLower() + QLatin1Char('-')
           + attributes.value(QStringLiteral("name")).toLower();
}

// Compares each part of a profile, down to the order of an option's attributes, so that a list
// comparison shows any edit.
bool ProfilesModel::ItemData::operator==(const ItemData& other) const
{
    return attributes == other.attributes && info == other.info && audio == other.audio
           && video == other.video && additional == other.additional;
}

ProfilesModel::ProfilesModel(QObject* parent)
    : ColumnRoleModel(DeviceRole, ItemDataRole, parent)
{
    qRegisterMetaType<ProfilesModel::ItemData>("ProfilesModel::ItemData");

    emptyValueText = tr("");
    // The order here is the order of the columns; the full name comes first, and column 0 is also
    // the one with the device picture.
    const int roles[] = {FullNameRole,     NameRole,         BaseTemplateRole, ExtensionRole,
                         AudioEnabledRole, AudioCodecRole,   AudioBitrateRole, SampleRateRole,
                         ChannelsRole,     VideoEnabledRole, VideoCodecRole,   VideoBitrateRole,
                         FrameSizeRole,    FrameRateRole,    AspectRole};
    for (int role : roles)
        insertColumn(columnRoles.count(), role);
    // Keeps the frame size out of the argument lists; FrameSizeRole and the tooltip still show it.
    excludedArgs << QStringLiteral("s");

    // The sorted order fixes the rows of the built-in profiles and, when two share an id, which of
    // them the id index refers to.
    const QStringList lstFiles =
        QDir(builtinFolder)
            .entryList({QStringLiteral("*.pf")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& fileName : lstFiles)
        readFromFile(builtinFolder + QLatin1Char('/') + fileName);

    // When this file cannot be opened the model still works: tooltips then show the raw option
    // values.
    argsInfo.parse(argsInfoFile);
}

ProfilesModel::~ProfilesModel() = default;

// The rows of a table have no children, so a valid parent has none.
int ProfilesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items.size());
}

QVariant ProfilesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= items.size())
        return QVariant();
    const ItemData& item = items.at(index.row());

    switch (role) {
    case Qt::DisplayRole:
        // A column without a role gives a negative number here and shows nothing.
        if (columnRoles.roleAt(index.column()) < 0)
            return QVariant();
        return roleData(item, columnRoles.roleAt(index.column()));
    case Qt::DecorationRole:
        // A pixmap needs the GUI; a headless user of the model gets no picture.
        if (index.column() != 0 || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return QVariant();
        // Device " MP3" gives ":/devices/mp3.png"; a device without such a picture gets a null
        // pixmap.
        return QPixmap(QStringLiteral(":/devices/")
                       + item.attributes.value(QStringLiteral("device")).toLower().trimmed()
                       + QStringLiteral(".png"));
    case Qt::ToolTipRole:
        return toolTip(item);
    case Qt::ForegroundRole:
        // Blue text marks a custom profile, one that names a base template.
        if (!item.attributes.value(QStringLiteral("base-template")).isEmpty())
            return QColor(0, 0, 255, 255);
        return QVariant();
    default:
        // The column plays no part for these roles, so any valid index of a row, such as column 0,
        // gives the whole row's data.
        return roleData(item, role);
    }
}

QVariant ProfilesModel::roleData(const ItemData& item, int role) const
{
    const QString device = item.attributes.value(QStringLiteral("device"));
    const QString name = item.attributes.value(QStringLiteral("name"));
    const bool bAudio = groupEnabled(item.audio, QStringLiteral("an"));
    const bool bVideo = groupEnabled(item.video, QStringLiteral("vn"));
    // Puts the placeholder text in place of a value that is missing or empty, for groups that are
    // on.
    auto shown = [this](const QString& value) { return value.isEmpty() ? emptyValueText : value; };

    switch (role) {
    case DeviceRole:
        return device;
    case NameRole:
        return name;
    case FullNameRole:
        // Without a device the name stands alone; with a device but no name the result is empty.
        return device.isEmpty() ? name : generateFullName(device, name);
    case ExtensionRole:
        return item.attributes.value(QStringLiteral("ext"));
    case AudioEnabledRole:
        return bAudio;
    case AudioCodecRole:
        // With audio off the codec is an empty string, while bitrate, sample rate and channels are
        // invalid variants. The video roles follow the same pattern.
        return bAudio ? optionValue(item.audio, QStringLiteral("acodec")) : QString();
    case AudioBitrateRole:
        return bAudio ? QVariant(shown(optionValue(item.audio, QStringLiteral("ab")))) : QVariant();
    case SampleRateRole:
        return bAudio ? QVariant(shown(optionValue(item.audio, QStringLiteral("ar")))) : QVariant();
    case ChannelsRole: {
        if (!bAudio)
            return QVariant();
        const QString channels = optionValue(item.audio, QStringLiteral("ac"));
        // "1" and "2" become words; another count, such as "6", is shown as stored.
        if (channels == QLatin1String("1"))
            return tr("Mono");
        if (channels == QLatin1String("2"))
            return tr("Stereo");
        return shown(channels);
    }
    case VideoEnabledRole:
        return bVideo;
    case VideoCodecRole:
        return bVideo ? optionValue(item.video, QStringLiteral("vcodec")) : QString();
    case VideoBitrateRole:
        return bVideo ? QVariant(shown(optionValue(item.video, QStringLiteral("vb")))) : QVariant();
    case FrameSizeRole:
        return bVideo ? QVariant(shown(optionValue(item.video, QStringLiteral("s")))) : QVariant();
    case FrameHeightRole:
        // With video off the size role yields an invalid variant, whose empty text has no "x", so
        // the result is 0.
        return frameSize(roleData(item, FrameSizeRole).toString()).second;
    case FrameWidthRole:
        return frameSize(roleData(item, FrameSizeRole).toString()).first;
    case FrameRateRole:
        return bVideo ? QVariant(shown(optionValue(item.video, QStringLiteral("r")))) : QVariant();
    case AspectRole:
        return bVideo ? QVariant(shown(optionValue(item.video, QStringLiteral("aspect"))))
                      : QVariant();
    case ProfileIdRole:
        return item.id();
    case AudioArgsRole:
        return argsList(item.audio);
    case VideoArgsRole:
        return argsList(item.video);
    case AdditionalArgsRole:
        return argsList(item.additional);
    case BaseTemplateRole:
        return item.attributes.value(QStringLiteral("base-template"));
    case IsCustomRole:
        // The same test as in customItems(), so the rows reported as custom are the ones that get
        // saved.
        return !item.attributes.value(QStringLiteral("base-template")).isEmpty();
    case ItemDataRole:
        return QVariant::fromValue(item);
    default:
        return QVariant();
    }
}

// "-" and the option name, then its value as an entry of its own. An option with an empty
// value gives its flag alone: ffmpeg takes an empty entry for an output file name.
QStringList ProfilesModel::argsList(const QMap<QString, QXmlStreamAttributes>& group) const
{
    // Options come in key order, not in file order. "ab" with "192000" and "ac" without a value
    // give "-ab", "192000", "-ac".
    QStringList lstArgs;
    for (auto it = group.cbegin(); it != group.cend(); ++it) {
        if (excludedArgs.contains(it.key()))
            continue;
        lstArgs << QLatin1Char('-') + it.key();
        QString value = it.value().value(QLatin1String("value")).toString();
        if (value.isEmpty())
            continue;
        // Only the command line gets the replacement; AudioCodecRole and saved files keep the
        // stored name.
        if (it.key() == QLatin1String("acodec") && value == storedAacCodec)
            value = aacCodec;
        lstArgs << value;
    }
    return lstArgs;
}

// The description of the "info" group replaces the default first line. The video and audio parts
// appear only for groups that are on, and a detail without text loses its whole line.
QString ProfilesModel::toolTip(const ItemData& item) const
{
    QStringList lstLines;
    const QString description = getTipText(QStringLiteral("description"), item.info);
    lstLines << (description.isEmpty() ? tr("This profile is optimized for ")
                                             + item.attributes.value(QStringLiteral("device"))
                                       : description);
    lstLines << QStringLiteral("File format : ")
                    + item.attributes.value(QStringLiteral("ext")).toUpper();

    auto addLine = [&lstLines](const QString& label, const QString& text) {
        if (!text.isEmpty())
            lstLines << label + text;
    };
    if (groupEnabled(item.video, QStringLiteral("vn"))) {
        lstLines << tr("Video format : ") + getTipText(QStringLiteral("vcodec"), item.video);
        addLine(tr(" Bitrate: "), getTipText(QStringLiteral("vb"), item.video));
        addLine(tr(" Size: "), getTipText(QStringLiteral("s"), item.video));
    }
    if (groupEnabled(item.audio, QStringLiteral("an"))) {
        lstLines << tr("Audio format : ") + getTipText(QStringLiteral("acodec"), item.audio);
        addLine(tr(" Bitrate: "), getTipText(QStringLiteral("ab"), item.audio));
        addLine(tr(" Samplerate: "), getTipText(QStringLiteral("ar"), item.audio));
        addLine(tr(" Channels: "), getTipText(QStringLiteral("ac"), item.audio));
    }
    return lstLines.join(QLatin1Char('\n'));
}

// Tries three sources in turn: the option's own "display" text, even an empty one, then the
// display text described for its value, then the raw value. An option with neither attribute gives
// an empty string.
QString ProfilesModel::getTipText(const QString& option,
                                  const QMap<QString, QXmlStreamAttributes>& group) const
{
    const QXmlStreamAttributes attributes = group.value(option);
    if (attributes.hasAttribute(QLatin1String("display")))
        return attributes.value(QLatin1String("display")).toString();
    if (!attributes.hasAttribute(QLatin1String("value")))
        return QString();
    return argsInfo.valueDisplay(option, attributes.value(QLatin1String("value")).toString());
}

QString ProfilesModel::generateFullName(const QString& device, const QString& name) const
{
    if (device.isEmpty() || name.isEmpty())
        return QString();
    return device + QStringLiteral(" - ") + name;
}

bool ProfilesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= items.size())
        return false;
    ItemData& item = items[index.row()];

    switch (role) {
    case NameRole:
        item.attributes.insert(QStringLiteral("name"), value.toString());
        break;
    case DeviceRole:
        item.attributes.insert(QStringLiteral("device"), value.toString());
        break;
    case ItemDataRole: {
        // A variant of another type could otherwise turn into an empty item and wipe the profile.
        if (value.metaType() != QMetaType::fromType<ItemData>())
            return false;
        const ItemData other = value.value<ItemData>();
        // The id index is keyed by id and is not touched here, so a whole replacement must keep
        // the id.
        if (other.id() != item.id())
            return false;
        item = other;
        break;
    }
    default:
        return false;
    }
    // The whole row is announced, because one attribute feeds several cells: a new device changes
    // the full name as well.
    emit dataChanged(this->index(index.row(), 0),
                     this->index(index.row(), qMax(0, columnCount() - 1)));
    return true;
}

QVariant ProfilesModel::roleHeader(int role) const
{
    return headerFrom(headers, role);
}

Qt::ItemFlags ProfilesModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid())
        flags |= Qt::ItemIsEditable;
    return flags;
}

// A row equal to the current count appends.
bool ProfilesModel::insertRow(int row, ProfilesModel::ItemData item)
{
    if (row < 0 || row > items.size())
        return false;

    beginInsertRows(QModelIndex(), row, row);
    items.insert(row, item);
    endInsertRows();

    // Made only after the insertion, when the row exists. Being persistent, it follows the profile
    // as rows above it come and go, so the id index needs no renumbering.
    const QPersistentModelIndex indx(index(row, 0));
    const QString id = data(indx, ProfileIdRole).toString();
    // The first profile with an id keeps the entry; a later one is still added as a row, but the
    // index does not lead to it.
    if (!idIndex.contains(id))
        idIndex.insert(id, indx);
    else
        qDebug() << "ProfilesModel::insertRow : Added not unique index [" << id << "]";
    return true;
}

// Refuses blank rows: a profile enters with its data, through insertRow().
bool ProfilesModel::insertRows(int, int, const QModelIndex&)
{
    return false;
}

bool ProfilesModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || count < 0 || row < 0 || row + count > items.size())
        return false;
    if (count == 0)
        return true;

    // Has to run before the removal, while the items still hold their ids and the persistent
    // indexes are valid. With one id in rows 2 and 5, removing row 5 finds the entry at row 2 and
    // leaves it.
    for (int i = row; i < row + count; ++i) {
        const QString id = items.at(i).id();
        // A later row with an id already taken does not own the entry: removing it must
        // not lose the first one.
        const auto it = idIndex.constFind(id);
        if (it != idIndex.constEnd() && it->row() >= row && it->row() < row + count)
            idIndex.remove(id);
    }
    // The last row is inclusive: row 3 and count 2 announce rows 3 to 4.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    items.remove(row, count);
    endRemoveRows();
    return true;
}

void ProfilesModel::readFromFile(QString strFilename)
{
    // The absolute path is the key, so that a later save finds the note even if the file was named
    // by a relative path.
    const QString key = QFileInfo(strFilename).absoluteFilePath();
    QFile file(strFilename);
    bool bClean;
    // A missing file has nothing to lose and needs no backup later; one that exists but cannot be
    // opened is noted, like one with broken XML.
    if (!file.open(QIODevice::ReadOnly))
        bClean = !file.exists();
    else
        bClean = readXML(&file);
    if (bClean)
        uncleanReads.remove(key);
    else
        uncleanReads.insert(key);
}

// Profiles completed before an error stay in the model even though the result is false.
bool ProfilesModel::readXML(QIODevice* device)
{
    return ProfileFile::read(device, [this](const ItemData& item) { insertRow(rowCount(), item); });
}

void ProfilesModel::readProfile(QXmlStreamReader& reader)
{
    ItemData item;
    if (ProfileFile::readProfile(reader, item))
        insertRow(rowCount(), item);
}

void ProfilesModel::readPreset(const QString& fileName, const QString& presetName, ItemData& item)
{
    ProfileFile::readPreset(fileName, presetName, item);
}

// Keeps the row order, so profiles are saved in the order the model shows them.
QList<ProfilesModel::ItemData> ProfilesModel::customItems() const
{
    QList<ItemData> lstCustom;
    for (const ItemData& item : items)
        if (!item.attributes.value(QStringLiteral("base-template")).isEmpty())
            lstCustom << item;
    return lstCustom;
}

bool ProfilesModel::saveCustomProfiles(const QString& fileName)
{
    return saveCustomProfiles(fileName, nullptr);
}

bool ProfilesModel::saveCustomProfiles(const QString& fileName, QString* strError)
{
    const QString key = QFileInfo(fileName).absoluteFilePath();
    // A path noted as not read whole gets a backup before it is replaced. On failure the note
    // stays, so the next attempt asks for the backup again.
    if (!ProfileFile::save(fileName, customItems(), uncleanReads.contains(key), strError))
        return false;
    // The file now holds what the model holds; the backup, if any, keeps the old one.
    uncleanReads.remove(key);
    return true;
}

// Writes straight to the device: no backup is made and the notes about earlier reads stay as they
// are.
bool ProfilesModel::saveCustomProfiles(QIODevice* device)
{
    return ProfileFile::write(device, customItems());
}

// The result is true in any case; a failed write shows in the writer's hasError().
bool ProfilesModel::saveItemToXml(const ItemData& item, QXmlStreamWriter& writer)
{
    ProfileFile::writeProfile(item, writer);
    return true;
}

void ProfilesModel::saveItemArgsToXml(const QMap<QString, QXmlStreamAttributes>& group,
                                      QXmlStreamWriter& writer)
{
    ProfileFile::writeGroup(group, writer);
}

// Also true for a path that was not read at all, since only failed reads are noted.
bool ProfilesModel::isReadClean(const QString& strFilename) const
{
    return !uncleanReads.contains(QFileInfo(strFilename).absoluteFilePath());
}
