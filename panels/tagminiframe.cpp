#include "tagminiframe.h"
#include "ui_TagMiniFrame.h"

#include <id3v1genres.h>

#include <QComboBox>
#include <QCompleter>
#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <limits>
#include <utility>

namespace {

// The ID3v1 genres offered, "Blues" to "Jpop"; TagLib knows more names than these.
const int genreCount = 147;

const char* const boldStyle = "font-weight: bold;";
const char* const normalStyle = "font-weight: normal;";

// The tags inside a row's value, read in place; a value of another type reads as empty tags.
const MediaFileTags& tagsIn(const QVariant& value)
{
    static const MediaFileTags empty;
    if (value.metaType() == QMetaType::fromType<MediaFileTags>())
        return *static_cast<const MediaFileTags*>(value.constData());
    return empty;
}

bool infoReadyOf(const QModelIndex& indx)
{
    return indx.data(QPreparedModel::InfoReadyRole).toBool();
}

bool writeTagsOf(const QModelIndex& indx)
{
    return indx.data(QPreparedModel::WriteTagsRole).toBool();
}

void setCaptionStyle(QLabel* caption, const char* style)
{
    // Setting a style sheet polishes the label again: only when it changes.
    if (caption->styleSheet() != QLatin1String(style))
        caption->setStyleSheet(style);
}

} // namespace

const MediaFileTags& TagMiniFrame::ItemData::value() const
{
    return tagsIn(tags);
}

TagMiniFrame::TagMiniFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::TagMiniFrame)
{
    ui->setupUi(this);
    // Apply, shown on an edit, keeps its room too: the columns of the fields stay put.
    QSizePolicy applyPolicy = ui->btnApply->sizePolicy();
    applyPolicy.setRetainSizeWhenHidden(true);
    ui->btnApply->setSizePolicy(applyPolicy);
    ui->btnApply->hide();
    connect(ui->groupBox, &QGroupBox::toggled, this, &TagMiniFrame::enableTags);
    // The panel checks and unchecks the box itself when it shows rows: only the user's
    // click writes the rows' flags.
    connect(ui->groupBox, &QGroupBox::clicked, this, &TagMiniFrame::setWriteTags);

    const QList<QPair<QComboBox*, QPair<QString, QLabel*>>> table{
        {ui->cbTitle, {"title", ui->txtTitle}}, {ui->cbArtist, {"artist", ui->txtArtist}},
        {ui->cbAlbum, {"album", ui->txtAlbum}}, {ui->cbTrack, {"track", ui->txtTrack}},
        {ui->cbYear, {"year", ui->txtYear}},    {ui->cbGenre, {"genre", ui->txtGenre}}};
    for (const auto& entry : table) {
        auto* item = new TagComboItem;
        item->tagKey = entry.second.first;
        item->caption = entry.second.second;
        fields.insert(entry.first, item);
    }
    noteLabel = new QLabel(ui->groupBox);
    noteLabel->setObjectName("lblNote");
    noteLabel->setWordWrap(true);
    noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The note's room is kept while it is hidden, so that a note moves no field.
    QSizePolicy notePolicy = noteLabel->sizePolicy();
    notePolicy.setRetainSizeWhenHidden(true);
    noteLabel->setSizePolicy(notePolicy);
    noteLabel->hide();
    ui->gridLayout->addWidget(noteLabel, ui->gridLayout->rowCount(), 0, 1,
                              ui->gridLayout->columnCount());
    keepRoom();
    for (QComboBox* box : fields.keys()) {
        // A field shows a tag whole, whatever its length; and only the user's edit makes it
        // changed, so a text the box shows otherwise than the row holds it is never written.
        box->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
        TagComboItem* field = fields.value(box);
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [field] { field->bEdited = true; });
        connect(box, &QComboBox::activated, this, [field] { field->bEdited = true; });
        // A new edit: what the last Apply refused is no longer the question.
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [this] { refusedNotes.clear(); });
        connect(box, &QComboBox::currentIndexChanged, this, &TagMiniFrame::tagsEdited);
        connect(box, &QComboBox::activated, this, &TagMiniFrame::tagsEdited);
        connect(box->lineEdit(), &QLineEdit::textEdited, this, &TagMiniFrame::tagsEdited);
        // "Rock" and "rock" are different tags: Return must not pick one for the other.
        if (box->completer())
            box->completer()->setCaseSensitivity(Qt::CaseSensitive);
    }

    for (int i = 0; i < genreCount; ++i)
        genres << MediaFileTags::toQString(TagLib::ID3v1::genre(i));

    clear(false);
    tagsEdited();
    connect(ui->btnApply, &QPushButton::clicked, this, &TagMiniFrame::saveTags);
}

TagMiniFrame::~TagMiniFrame()
{
    qDeleteAll(fields);
    delete ui;
}

void TagMiniFrame::setModel(StatusModel* statusModel)
{
    if (model)
        disconnect(model, nullptr, this, nullptr);
    model = statusModel;
    if (model)
        connect(model, &QAbstractItemModel::dataChanged, this, &TagMiniFrame::dataChanged);
}

void TagMiniFrame::setSelectionModel(QItemSelectionModel* selectionModel)
{
    if (selection)
        disconnect(selection, nullptr, this, nullptr);
    selection = selectionModel;
    if (selection)
        connect(selection, &QItemSelectionModel::selectionChanged, this,
                &TagMiniFrame::selectionChanged);
}

void TagMiniFrame::keepRoom()
{
    // A line for the track's note and one for the year's, in the font the label shows.
    noteLabel->ensurePolished();
    noteLabel->setMinimumHeight(2 * noteLabel->fontMetrics().lineSpacing());
    // A caption is as wide as when it is bold, so that marking it moves no field.
    for (const TagComboItem* field : std::as_const(fields)) {
        field->caption->ensurePolished();
        QFont bold = field->caption->font();
        bold.setBold(true);
        field->caption->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(field->caption->text())
                                        + 1);
    }
}

void TagMiniFrame::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        keepRoom();
    if (event->type() == QEvent::EnabledChange && isEnabled() && bSelectionPending)
        selectionChanged(QItemSelection(), QItemSelection());
}

void TagMiniFrame::selectionChanged(QItemSelection, QItemSelection)
{
    // While a batch converts the panel is disabled, and converted rows may leave the list
    // one by one: each is a selection change, and refilling the fields for every one of
    // them would cost the whole selection each time. The panel shows the rows when enabled.
    const bool bWasPending = bSelectionPending;
    bSelectionPending = !isEnabled();
    if (bSelectionPending) {
        if (bWasPending)
            return;
        selectedRows.clear();
        rowCopies.clear();
        rowPositions.clear();
        unreadyCount = 0;
        clear(false);
        return;
    }
    const QModelIndexList lstRows = selection ? selection->selectedRows(0) : QModelIndexList();
    // A row that stays selected keeps its tags copy: the model reports every change of a
    // row, so the copy is current, and a big selection that loses rows one by one (converted
    // rows leaving the list) copies no tags again. The old indexes live until looked up.
    refusedNotes.clear();
    const QList<QPersistentModelIndex> lastRows = std::exchange(selectedRows, {});
    const QList<ItemData> lastCopies = std::exchange(rowCopies, {});
    const QHash<QPersistentModelIndex, int> lastPositions = std::exchange(rowPositions, {});
    unreadyCount = 0;
    clear(false);
    if (lstRows.isEmpty())
        return;

    selectedRows.reserve(lstRows.size());
    rowCopies.reserve(lstRows.size());
    rowPositions.reserve(lstRows.size());
    for (const QModelIndex& indx : lstRows) {
        const QPersistentModelIndex persistent(indx);
        rowPositions.insert(persistent, int(selectedRows.size()));
        selectedRows.append(persistent);
        ItemData& copy = rowCopies.emplaceBack();
        copy.infoReady = infoReadyOf(indx);
        copy.writeTags = writeTagsOf(indx);
        const auto last = lastPositions.constFind(persistent);
        copy.tags = last != lastPositions.cend() ? lastCopies.at(last.value()).tags
                                                 : indx.data(QPreparedModel::TagsRole);
        if (!copy.infoReady)
            ++unreadyCount;
    }
    ui->groupBox->setEnabled(true);
    displayTags();
}

void TagMiniFrame::displayTags()
{
    if (selectedRows.isEmpty())
        return;

    bool bAllWrite = true;
    for (int i = 0; i < selectedRows.size(); ++i) {
        if (!selectedRows.at(i).isValid())
            continue;
        const ItemData& copy = rowCopies.at(i);
        if (!copy.infoReady) {
            clear(false);
            return;
        }
        if (!copy.writeTags)
            bAllWrite = false;
        for (TagComboItem* field : std::as_const(fields)) {
            const QString strValue = shownValue(copy.value(), field->tagKey);
            if (field->known.contains(strValue))
                continue;
            field->known.insert(strValue);
            if (strValue.isEmpty())
                field->values.prepend(strValue);
            else
                field->values.append(strValue);
        }
    }

    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QComboBox* box = it.key();
        TagComboItem* field = it.value();
        if (field->values.size() > 1 && !field->known.contains(QString())) {
            field->known.insert(QString());
            field->values.prepend(QString());
        }
        box->insertItems(0, field->values);
        if (field->values.size() == 1)
            box->setCurrentIndex(0);
        else
            box->setEditText(QString());
        box->lineEdit()->setCursorPosition(0);
    }

    if (bAllWrite)
        ui->groupBox->setChecked(true);
    ui->btnApply->hide();
    tagsEdited();
}

bool TagMiniFrame::isChanged(QComboBox* box) const
{
    if (!box || selectedRows.isEmpty())
        return false;
    const TagComboItem* field = fields.value(box);
    if (!field || !field->bEdited)
        return false;
    if (field->values.size() == 1)
        return box->currentText() != field->values.first();
    return !box->currentText().isEmpty();
}

QString TagMiniFrame::shownValue(const MediaFileTags& tags, const QString& key)
{
    const QString value = tags.getStringTag(key);
    const QString total = key == "track" ? tags.getStringTag("tracktotal") : QString();
    return total.isEmpty() || value.isEmpty() ? value : value + "/" + total;
}

void TagMiniFrame::showNotes(const QStringList& lstNotes)
{
    const QString text = lstNotes.join('\n');
    if (noteLabel->text() != text)
        noteLabel->setText(text);
    noteLabel->setVisible(!text.isEmpty());
}

void TagMiniFrame::tagsEdited()
{
    bool bChanged = false;
    QStringList lstRefusals;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const bool bField = isChanged(it.key());
        setCaptionStyle(it.value()->caption, bField ? boldStyle : normalStyle);
        bChanged = bChanged || bField;
        const QString strWhy =
            bField ? MediaFileTags::refusalOf(it.value()->tagKey, it.key()->currentText())
                   : QString();
        if (!strWhy.isEmpty())
            lstRefusals << strWhy;
    }
    ui->btnApply->setVisible(bChanged);
    showNotes(lstRefusals.isEmpty() ? refusedNotes : lstRefusals);
}

void TagMiniFrame::enableTags(bool bEnable)
{
    for (QComboBox* box : fields.keys())
        box->setEnabled(bEnable);
    ui->btnApply->setEnabled(bEnable);
}

void TagMiniFrame::setWriteTags(bool bEnable)
{
    if (!model)
        return;
    bWriting = true;
    for (const QPersistentModelIndex& indx : std::as_const(selectedRows))
        if (indx.isValid() && writeTagsOf(indx) != bEnable)
            model->setData(indx, bEnable, QPreparedModel::WriteTagsRole);
    bWriting = false;
    refreshAll(false);
}

void TagMiniFrame::saveTags()
{
    if (!model)
        return;
    // Every selected row receives the same text in each changed field.
    // A value the rows cannot hold is not given them: they keep theirs, and the panel says why.
    QList<QPair<QString, QString>> lstEdits;
    QStringList lstRefused;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (!isChanged(it.key()))
            continue;
        const QString strWhy =
            MediaFileTags::refusalOf(it.value()->tagKey, it.key()->currentText());
        if (strWhy.isEmpty())
            lstEdits.append({it.value()->tagKey, it.key()->currentText()});
        else
            lstRefused << strWhy;
    }

    QList<QVariant> lstTags;
    lstTags.reserve(selectedRows.size());
    for (const QPersistentModelIndex& indx : std::as_const(selectedRows)) {
        QVariant& value = lstTags.emplaceBack();
        if (!indx.isValid() || !infoReadyOf(indx))
            continue;
        // The row's own tags, not the panel's copy: comment, rating and pictures stay.
        value = indx.data(QPreparedModel::TagsRole);
        if (value.metaType() != QMetaType::fromType<MediaFileTags>())
            value = QVariant::fromValue(MediaFileTags());
        // The model handed out a value of its own: editing it in place copies nothing.
        auto* tags = static_cast<MediaFileTags*>(value.data());
        for (const auto& edit : std::as_const(lstEdits)) {
            tags->setTag(edit.first, edit.second);
            qDebug().noquote() << "setting tag " << edit.first << "to (" << edit.second << ")"
                               << "result :" << shownValue(*tags, edit.first);
        }
    }

    bWriting = true;
    for (int i = 0; i < selectedRows.size() && model; ++i) {
        const QPersistentModelIndex& indx = selectedRows.at(i);
        if (indx.isValid() && infoReadyOf(indx))
            model->setData(indx, lstTags.at(i), QPreparedModel::TagsRole);
    }
    bWriting = false;
    refusedNotes = lstRefused;
    refreshAll(true);
    // The note stays with the fields, which keep what was typed while no row changed.
    tagsEdited();
}

void TagMiniFrame::dataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    if (bWriting || selectedRows.isEmpty() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    const QAbstractItemModel* source = topLeft.model();
    const int nFirst = topLeft.row();
    const int nLast = bottomRight.row();
    bool bRebuild = false;
    bool bFlags = false;
    if (nLast - nFirst < selectedRows.size()) {
        // A row or a few: each found through its persistent index.
        for (int row = nFirst; row <= nLast; ++row) {
            const auto it = rowPositions.constFind(QPersistentModelIndex(source->index(row, 0)));
            if (it != rowPositions.cend())
                refreshCopy(it.value(), true, &bRebuild, &bFlags);
        }
    } else {
        for (int i = 0; i < selectedRows.size(); ++i) {
            const QPersistentModelIndex& indx = selectedRows.at(i);
            if (indx.isValid() && indx.model() == source && indx.row() >= nFirst
                && indx.row() <= nLast)
                refreshCopy(i, true, &bRebuild, &bFlags);
        }
    }
    if (bRebuild)
        rebuildFields();
    else if (bFlags)
        updateSwitch();
}

void TagMiniFrame::refreshCopy(int nPos, bool bTags, bool* bRebuild, bool* bFlags)
{
    const QPersistentModelIndex& indx = selectedRows.at(nPos);
    if (!indx.isValid())
        return;
    ItemData& copy = rowCopies[nPos];
    const bool bWasShowing = unreadyCount == 0;

    const bool bReady = infoReadyOf(indx);
    bool bChanged = false;
    if (bReady != copy.infoReady) {
        copy.infoReady = bReady;
        unreadyCount += bReady ? -1 : 1;
        bChanged = true;
    }
    if (bTags) {
        const QVariant value = indx.data(QPreparedModel::TagsRole);
        if (isTagChanged(tagsIn(value), copy.value())) {
            copy.tags = value;
            bChanged = true;
        }
    }
    const bool bWrite = writeTagsOf(indx);
    if (bWrite != copy.writeTags) {
        copy.writeTags = bWrite;
        *bFlags = true;
    }
    // While a selected row still waits for its information the panel shows nothing, so
    // only the last of them to arrive, or a change of a shown row, fills the fields again.
    if (bChanged && (bWasShowing || unreadyCount == 0))
        *bRebuild = true;
}

void TagMiniFrame::refreshAll(bool bTags)
{
    bool bRebuild = false;
    bool bFlags = false;
    for (int i = 0; i < selectedRows.size(); ++i)
        refreshCopy(i, bTags, &bRebuild, &bFlags);
    if (bRebuild)
        rebuildFields();
    else if (bFlags)
        updateSwitch();
}

void TagMiniFrame::rebuildFields()
{
    clear(false);
    if (selectedRows.isEmpty())
        return;
    ui->groupBox->setEnabled(true);
    displayTags();
}

bool TagMiniFrame::isShowing() const
{
    return !selectedRows.isEmpty() && unreadyCount == 0;
}

void TagMiniFrame::updateSwitch()
{
    if (!isShowing())
        return;
    bool bAllWrite = true;
    for (int i = 0; i < selectedRows.size() && bAllWrite; ++i)
        if (selectedRows.at(i).isValid() && !rowCopies.at(i).writeTags)
            bAllWrite = false;
    ui->groupBox->setChecked(bAllWrite);
}

void TagMiniFrame::clear(bool bKeepSwitch)
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QComboBox* box = it.key();
        it.value()->values.clear();
        it.value()->known.clear();
        it.value()->bEdited = false;
        const QSignalBlocker blocker(box);
        if (box == ui->cbGenre) {
            // Whatever stands above or below them goes: the box holds exactly the genres.
            box->addItems(genres);
            box->model()->removeRows(0, box->count() - int(genres.size()));
            box->setEditText(QString());
        } else {
            box->clear();
        }
    }
    if (!bKeepSwitch) {
        ui->btnApply->hide();
        ui->groupBox->setChecked(false);
        ui->groupBox->setEnabled(false);
    }
    // The boxes changed without their signals: the captions follow the empty fields.
    tagsEdited();
}

bool TagMiniFrame::isTagChanged(const MediaFileTags& a, const MediaFileTags& b) const
{
    for (const TagComboItem* field : fields)
        if (shownValue(a, field->tagKey) != shownValue(b, field->tagKey))
            return true;
    return false;
}
