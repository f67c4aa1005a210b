/*
 * Shows what the queue knows about one chosen row at a time. The rows reach the list through a
 * proxy over the queue's model, and both a new current row and changed data of the shown row lead
 * to displayInfo(), which fills every label afresh from the model's roles. The window doesn't own
 * the queue and may outlive it, so the pointer to it is a guarded one. The window's geometry is
 * read from the settings on construction and written back on destruction.
 */
#include "mediainfoframe.h"
#include "settingskeys.h"
#include "ui_MediaInfoFrame.h"

#include "mediafileinfo.h"
#include "statusmodel.h"

#include <QImage>
#include <QItemSelectionModel>
#include <QSettings>

namespace {

const char* const emptyPlaceholder = ":/skin/imagePlaceholder.png";
const char* const videoPlaceholder = ":/skin/imageVideoPlaceholder.png";
const char* const audioPlaceholder = ":/skin/imageAudioPlaceholder.png";

} // namespace

MediaInfoFrame::MediaInfoFrame(QWidget* parent)
    : QFrame(parent)
    , form(new Ui::MediaInfoFrame)
{
    form->setupUi(this);
    form->files->setIndentation(0);
    setPlaceholder(emptyPlaceholder);
    form->image->imageMargin = 9;
    const QByteArray geometry = QSettings().value(settingkeys::mediaInfoGeometry).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    connect(form->buttonBox, &QDialogButtonBox::rejected, this, &MediaInfoFrame::close);
}

MediaInfoFrame::~MediaInfoFrame()
{
    QSettings().setValue(settingkeys::mediaInfoGeometry, saveGeometry());
    delete form;
}

void MediaInfoFrame::init(StatusModel* statusModel, const QList<QModelIndex>& lstRows)
{
    model = statusModel;
    if (!model)
        return;
    // The queue may go first (the main window takes it apart before its child windows):
    // the proxy, and with it the list, lets go of it before it is half gone.
    connect(model, &QObject::destroyed, this, &MediaInfoFrame::modelDestroyed);
    proxy.setRows(lstRows);
    proxy.setSourceModel(model);
    form->files->setModel(&proxy);
    // The view gets a new selection model with setModel(), so this connection can only be made
    // after it.
    connect(form->files->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MediaInfoFrame::displayInfo);
    connect(&proxy, &QAbstractItemModel::dataChanged, this, &MediaInfoFrame::dataChanged);
    // Making the first row current emits currentChanged, which fills the labels; the connection
    // above must therefore stand already.
    form->files->selectionModel()->setCurrentIndex(proxy.index(0, 0),
                                                   QItemSelectionModel::SelectCurrent);
}

void MediaInfoFrame::modelDestroyed()
{
    proxy.setSourceModel(nullptr);
}

void MediaInfoFrame::setPlaceholder(const QString& strPath)
{
    defaultPixmap.load(strPath);
    form->image->setDefaultPixmap(defaultPixmap);
}

void MediaInfoFrame::displayInfo()
{
    // The guarded pointer is null by the time destroyed() is emitted, so a current row that
    // changes while the proxy lets go of the queue ends here.
    if (!model)
        return;
    const QModelIndex indx = form->files->currentIndex();
    const bool bReady = indx.data(QPreparedModel::InfoReadyRole).toBool();
    const MediaFileInfo info =
        qvariant_cast<MediaFileInfo>(indx.data(QPreparedModel::MediaInfoRole));

    // These three are shown even for a row whose media information isn't ready or valid.
    form->lblDescription->setText(indx.data(QPreparedModel::FilePathRole).toString());
    form->lblDuration->setText(indx.data(QPreparedModel::DurationRole).toString());
    form->lblSize->setText(indx.data(QPreparedModel::FileSizeRole).toString());
    // Cleared first, since the branches below leave some of them unset and the previous row's
    // values would stay.
    form->lblAudio->clear();
    form->lblBitrate->clear();
    form->lblChannels->clear();
    form->lblSamplerate->clear();

    if (!bReady || !info.valid) {
        setPlaceholder(emptyPlaceholder);
        form->image->setImage(QPixmap());
        return;
    }

    // The cast gives null for a null pointer as well, so a file without an audio stream takes the
    // first branch.
    const auto* audio = dynamic_cast<const StreamAudioInfo*>(info.findStreamByType(StreamAudio, 0));
    if (!audio) {
        form->lblAudio->setText(tr("no audio"));
    } else {
        form->lblAudio->setText(GetCodecName(audio->codecId, false));
        switch (audio->channels) {
        // A count of zero leaves the label empty.
        case 0:
            break;
        case 1:
            form->lblChannels->setText(tr("mono"));
            break;
        case 2:
            form->lblChannels->setText(tr("stereo"));
            break;
        case 6:
            form->lblChannels->setText(tr("5.1"));
            break;
        case 8:
            form->lblChannels->setText(tr("7.1"));
            break;
        default:
            form->lblChannels->setText(tr("%n channels", "input channels count", audio->channels));
            break;
        }
        if (audio->sampleRate != 0)
            form->lblSamplerate->setText(QString("%1Hz").arg(audio->sampleRate));
        // The division drops the remainder: 128500 shows as 128kbps. Below 1000 it would give
        // 0kbps, so the label stays empty.
        if (audio->bitRate > 999)
            form->lblBitrate->setText(QString("%1kbps").arg(audio->bitRate / 1000));
    }

    // Placeholder and margin come before setImage(), which sizes the picture from the label's
    // height and the margin and doesn't do so again when they change.
    if (info.isVideo()) {
        setPlaceholder(videoPlaceholder);
        form->image->imageMargin = 11;
    } else {
        setPlaceholder(audioPlaceholder);
        form->image->imageMargin = 6;
    }
    // A row without a picture yields a null pixmap here, which leaves the placeholder alone in
    // view.
    form->image->setImage(
        QPixmap::fromImage(qvariant_cast<QImage>(indx.data(QPreparedModel::PictureRole))));
}

void MediaInfoFrame::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // Both sides are rows of the proxy, so they compare directly. Without a current row this is
    // -1, which lies in no changed range.
    const int nRow = form->files->currentIndex().row();
    if (nRow >= topLeft.row() && nRow <= bottomRight.row())
        displayInfo();
}
