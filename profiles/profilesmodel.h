#ifndef PROFILESMODEL_H
#define PROFILESMODEL_H

#include "columnrolemodel.h"
#include "converterargsinfo.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamAttributes>

class QIODevice;
class QXmlStreamReader;
class QXmlStreamWriter;

// The table of all conversion profiles: the built-in ones first, then the custom ones.
// Each profile answers its data under the roles below, whatever the column.
class ProfilesModel : public ColumnRoleModel
{
    Q_OBJECT

public:
    // One profile: the attributes of its element and its four groups of converter options,
    // each option its element name with all its attributes in their stored order.
    struct ItemData
    {
        QMap<QString, QString> attributes;
        QMap<QString, QXmlStreamAttributes> info;
        QMap<QString, QXmlStreamAttributes> audio;
        QMap<QString, QXmlStreamAttributes> video;
        QMap<QString, QXmlStreamAttributes> additional;

        // The "id" attribute when there is one (also an empty one), otherwise the device
        // and the name in lower case joined by "-".
        QString id() const;

        bool operator==(const ItemData& other) const;
        bool operator!=(const ItemData& other) const { return !(*this == other); }
    };

    // Each role one more than the one before.
    enum Roles {
        DeviceRole = Qt::UserRole,
        NameRole,
        FullNameRole,
        ExtensionRole,
        AudioEnabledRole,
        AudioCodecRole,
        AudioBitrateRole,
        SampleRateRole,
        ChannelsRole,
        VideoEnabledRole,
        VideoCodecRole,
        VideoBitrateRole,
        FrameSizeRole,
        FrameHeightRole,
        FrameWidthRole,
        FrameRateRole,
        AspectRole,
        ProfileIdRole,
        AudioArgsRole,
        VideoArgsRole,
        AdditionalArgsRole,
        BaseTemplateRole,
        IsCustomRole,
        ItemDataRole
    };

    // Builds the columns and reads the built-in profiles and the option descriptions.
    explicit ProfilesModel(QObject* parent = nullptr);
    ~ProfilesModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Profiles enter the model only here; the id of the first row inserted with it is
    // recorded in idIndex.
    bool insertRow(int row, ProfilesModel::ItemData item);
    // Always false: the model takes no empty rows.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    QString generateFullName(const QString& device, const QString& name) const;
    QString getTipText(const QString& option,
                       const QMap<QString, QXmlStreamAttributes>& group) const;

    // Reads a profile document from an open device and appends its profiles; false when it
    // was not read whole (an XML error, or a root other than "profiles").
    bool readXML(QIODevice* device);
    // With the reader on a "profile" element: reads it and appends it unless the reader
    // reports an error.
    void readProfile(QXmlStreamReader& reader);
    // Merges the options of the named preset of a presets document into item's
    // "additional" group.
    void readPreset(const QString& fileName, const QString& presetName,
                    ProfilesModel::ItemData& item);

    // Writes the custom profiles (non-empty "base-template") over the named file, never
    // leaving it half written. When the last read of that file was not clean, the old file
    // is first kept as fileName + ".bak". False when nothing could be written.
    bool saveCustomProfiles(const QString& fileName);
    // The same, with why it failed in *strError.
    bool saveCustomProfiles(const QString& fileName, QString* strError);
    // Writes the document of all custom profiles; false when the device is missing, not
    // writable, or the writing failed.
    bool saveCustomProfiles(QIODevice* device);
    bool saveItemToXml(const ProfilesModel::ItemData& item, QXmlStreamWriter& writer);
    void saveItemArgsToXml(const QMap<QString, QXmlStreamAttributes>& group,
                           QXmlStreamWriter& writer);

    // False when the last read of that file stopped early: it could not be opened although
    // it exists, it held an XML error, or its root was not "profiles". Writing such a file
    // back would lose what was not read. A file never read, or missing, counts as clean.
    bool isReadClean(const QString& strFilename) const;

    // Profile id to column 0 of the first row inserted with it.
    QHash<QString, QPersistentModelIndex> idIndex;

public Q_SLOTS:
    // Appends every profile of the named file; a file that cannot be opened changes nothing.
    void readFromFile(QString strFilename);

protected:
    QVariant roleHeader(int role) const override;

private:
    QVariant roleData(const ItemData& item, int role) const;
    QStringList argsList(const QMap<QString, QXmlStreamAttributes>& group) const;
    QString toolTip(const ItemData& item) const;
    QList<ItemData> customItems() const;

    QStringList excludedArgs;
    QList<ItemData> items;
    QString emptyValueText;
    ConverterArgsInfo argsInfo;
    QSet<QString> uncleanReads;
};

Q_DECLARE_METATYPE(ProfilesModel::ItemData)

#endif // PROFILESMODEL_H
