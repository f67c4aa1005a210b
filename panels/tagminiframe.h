#ifndef TAGMINIFRAME_H
#define TAGMINIFRAME_H

#include "mediafiletags.h"
#include "statusmodel.h"

#include <QFrame>
#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class QComboBox;
class QItemSelectionModel;
class QLabel;

namespace Ui {
class TagMiniFrame;
}

// The tag panel under the batch list: six tags of the rows selected in the batch view,
// edited for all of them at once, and the switch of their write-tags flag. It never
// touches files: it reads and writes the rows' tags and flags through the queue model.
class TagMiniFrame : public QFrame
{
    Q_OBJECT

public:
    // One of the six fields.
    struct TagComboItem
    {
        QString tagKey;            // the MediaFileTags key
        QLabel* caption = nullptr; // bold while the field is changed
        QStringList values;        // the distinct values among the selected rows, as listed
        QSet<QString> known;       // the same values, to find them at once
        bool bEdited = false;      // the user typed in it or chose from its list
    };

    // The panel's copy of one selected row.
    struct ItemData
    {
        // The row's tags value as the model gave it, a MediaFileTags shared with that
        // value until either changes: a big selection costs one tag copy per row, not two.
        QVariant tags;
        bool writeTags = false;
        bool infoReady = false;

        // The tags; empty tags for a value of another type.
        const MediaFileTags& value() const;
    };

    explicit TagMiniFrame(QWidget* parent = nullptr);
    ~TagMiniFrame() override;

    // The queue whose rows the panel edits; the panel follows its row changes.
    void setModel(StatusModel* model);
    // The batch view's selection, in place of one given before.
    void setSelectionModel(QItemSelectionModel* model);

protected:
    // A selection change met while disabled is shown once the panel is enabled again.
    void changeEvent(QEvent* event) override;

private Q_SLOTS:
    void selectionChanged(QItemSelection selected, QItemSelection deselected);
    // Follows the state of "Write tags": the fields can be edited only while it is checked.
    void enableTags(bool bEnable);
    void tagsEdited();
    void saveTags();
    void dataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    // The user's click on "Write tags": every selected row takes the flag.
    void setWriteTags(bool bEnable);

private:
    void displayTags();
    void clear(bool bKeepSwitch);
    bool isTagChanged(const MediaFileTags& a, const MediaFileTags& b) const;
    bool isChanged(QComboBox* box) const;

    // Brings the copy of the selected row at the position up to date; tells whether the
    // fields must be rebuilt and whether a write-tags flag changed.
    void refreshCopy(int nPos, bool bTags, bool* bRebuild, bool* bFlags);
    // After the panel's own writes: every copy at once, then one rebuild or box update.
    void refreshAll(bool bTags);
    // Empties the fields and fills them again from the copies, as a selection change does.
    void rebuildFields();
    // "Write tags" checked exactly when every selected row writes its tags.
    void updateSwitch();
    bool isShowing() const;
    // The text a field shows of a row's tags: a track with the total typed with it.
    static QString shownValue(const MediaFileTags& tags, const QString& key);
    // Keeps room under the fields for the notes, whether one is shown or not, and each
    // caption as wide as it is bold: neither a note nor a mark moves a field.
    void keepRoom();
    // Shows why a typed value cannot be held, or hides the note.
    void showNotes(const QStringList& lstNotes);

    Ui::TagMiniFrame* ui;
    QPointer<QItemSelectionModel> selection;
    QList<QPersistentModelIndex> selectedRows;
    QList<TagMiniFrame::ItemData> rowCopies;
    QPointer<StatusModel> model;
    QMap<QComboBox*, TagMiniFrame::TagComboItem*> fields;
    QStringList genres;
    // Under the fields: why a typed value is not taken.
    QLabel* noteLabel = nullptr;
    // What the last Apply left untaken, shown until the next edit or selection.
    QStringList refusedNotes;

    // The position of each selected row, so that a row change finds its copy at once.
    QHash<QPersistentModelIndex, int> rowPositions;
    int unreadyCount = 0;           // selected rows whose information has not arrived
    bool bWriting = false;          // the panel is writing rows: their changes are its own
    bool bSelectionPending = false; // the selection changed while the panel was disabled
};

#endif // TAGMINIFRAME_H
