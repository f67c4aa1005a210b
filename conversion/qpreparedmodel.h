#ifndef QPREPAREDMODEL_H
#define QPREPAREDMODEL_H

#include "columnrolemodel.h"
#include "mediafileinfo.h"
#include "mediafiletags.h"
#include "mediainfoextractor.h"
#include "profilesmodel.h"
#include "trackinclusion.h"

#include <QAbstractFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QItemSelection>
#include <QList>
#include <QPersistentModelIndex>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

// The batch list: one row per source file with everything known about it before it is
// converted. Windows, panels and the queue read and change rows through the roles below.
// The model also runs the information queue: every row added without information waits
// for its turn, and the extractor works on one file at a time. A file that keeps its job
// waiting for long is set aside: the queue goes on with the next files, and that file's rows
// wait until the job ends, as do the rest of its folder's once two of its jobs were set aside.
class QPreparedModel : public ColumnRoleModel
{
    Q_OBJECT

public:
    // One batch row, a value copied into and out of the model.
    struct ItemData
    {
        QString path;                  // the source file, as added
        QPersistentModelIndex profile; // into the profile model; invalid: no profile
        QString outputFolder;
        MediaFileInfo info;
        bool infoReady = false; // info, picture and tags have been stored
        QImage picture;         // a video frame or the first embedded picture
        QList<int> audioTracks; // positions in info.streams of the audio streams converted
        MediaFileTags tags;
        bool writeTags = true;       // write the tags into the output after converting
        bool toSourceFolder = false; // write the output next to the source
    };

    // Each role one more than the one before.
    enum Roles {
        FileNameRole = Qt::UserRole,
        FilePathRole,
        FormatRole,
        OutputFolderRole,
        ToSourceFolderRole,
        ProfileNameRole,
        ProfileIdRole,
        ProfileFullNameRole,
        MediaInfoRole,
        InfoReadyRole,
        PictureRole,
        FileSizeRole,
        DurationRole,
        TagsRole,
        WriteTagsTextRole,
        WriteTagsRole,
        AudioTracksRole,
        TrackInclusionRole // can only be set
    };

    // Its columns show roles FileNameRole to TrackInclusionRole (insertColumn()): the file's
    // name, its format, the output folder and the profile at first.
    explicit QPreparedModel(QSharedPointer<ProfilesModel> profiles, QObject* parent = nullptr);
    ~QPreparedModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    using ColumnRoleModel::headerData;
    // The column header of a role; invalid for a role that has none.
    QVariant headerData(int role) const;

    // Rows with an empty path and no information, each queued for extraction.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    using QAbstractTableModel::insertRow;
    // A new row for the file at the position.
    virtual bool insertRow(int row, const QString& path);
    // Appends a copy of each row selected in a batch model (this one or another), not
    // queued for extraction; returns the new rows as a selection.
    virtual QItemSelection append(const QItemSelection& selection);
    // Removes the selected rows; false as soon as one removal fails.
    virtual bool remove(const QItemSelection& selection);
    // Erases the rows from the records and from the information queue. Called between
    // beginRemoveRows and endRemoveRows.
    virtual void removeRowsData(int row, int count);

    // The texts of FileSizeRole and DurationRole.
    static QString sizeText(qint64 nBytes);
    static QString durationText(double seconds);

public Q_SLOTS:
    // One extraction result, for the row being extracted.
    void infoExtracted(QString strFile, MediaFileInfo info, QImage image, MediaFileTags tags);

Q_SIGNALS:
    // After rows were inserted and after each extraction result was handled.
    void extractInfoUpdated();

protected:
    // For a derived model: columns that show roles FileNameRole to lastRole, none at first.
    QPreparedModel(QSharedPointer<ProfilesModel> profiles, QObject* parent, int lastRole);

    QVariant roleHeader(int role) const override;

    // For derived models, between their own beginInsertRows and endInsertRows: inserts the
    // record (a row at or past the end appends) and queues it for extraction unless its
    // information is there already. The row joins the queue when the insertion ends, and
    // the extraction starts from the event loop once the caller is done.
    void insertRowData(int row, const QPreparedModel::ItemData& item);
    void appendRowData(const QPreparedModel::ItemData& item);
    // Copies of the records of the rows selected in a batch model, each row once, in list
    // order; empty for a selection of any other model.
    static QList<QPreparedModel::ItemData> selectedRecords(const QItemSelection& selection);
    // Starts the extraction of the next row that needs information, unless one is in
    // progress; a valid preferred row goes before the queue.
    void extractInfo(QPersistentModelIndex preferred);

    QList<QPreparedModel::ItemData> items;
    QAbstractFileIconProvider iconProvider;
    mutable QHash<QString, QIcon> typeIcons; // by the lower-case suffix of the names
    QSharedPointer<ProfilesModel> profiles;
    QList<QPersistentModelIndex> infoQueue; // column 0 of rows waiting, oldest first
    QPersistentModelIndex infoCurrent;      // the row being extracted; invalid when none
    MediaInfoExtractor extractor;

private:
    // A job left to go on alone, and the row it is for.
    struct SetAsideInfo
    {
        QPersistentModelIndex row;
        QString path;
        QString folder;
    };

    // The job for infoCurrent goes on alone, its file held back from the queue.
    void setAsideCurrent();
    void setAsideExtracted(const QString& strFile, const MediaFileInfo& info, const QImage& image,
                           const MediaFileTags& tags);
    // Whether the file waits for a job set aside: its own, or two of its folder's.
    bool folderSetAside(const QString& strPath) const;
    void storeInfo(const QPersistentModelIndex& row, const MediaFileInfo& info, const QImage& image,
                   const MediaFileTags& tags);

    // What InfoReadyRole and FilePathRole give for the row, read in place.
    bool rowInfoReady(int row) const;
    // The icon of the file's type, from its name alone.
    QIcon typeIcon(const QString& strPath) const;
    QString rowFilePath(int row) const;
    void queueInsertedRows();
    void scheduleExtraction();
    void setMediaInfo(ItemData& item, const MediaFileInfo& info);
    void setAudioTracks(ItemData& item, const QList<int>& lstTracks);
    void setTrackInclusion(ItemData& item, const TrackInclusion& inclusion);

    QList<int> pendingRows; // rows inserted but not yet queued, while an insertion runs
    bool extractionScheduled = false;
    QList<SetAsideInfo> infoSetAside;
    QTimer infoWait; // runs out when the job for infoCurrent has waited too long
};

#endif // QPREPAREDMODEL_H
