/*
 * Builds a custom audio profile from four boxes and hands its id back. init() has to run first,
 * since saveFormat() does nothing without a model. formatChanged() hides the bit rate row for
 * lossless formats, and saveFormat() reads that hidden state to leave the bit rate out. OK leads
 * to saveFormat(), which reuses the profile with the same id or inserts a new row, then emits
 * select(); Cancel emits cancel(). bAnswered tells closeEvent() whether one of the two has been
 * sent.
 */
#include "audioprofilecustomframe.h"
#include "outputkinds.h"
#include "ui_AudioProfileCustomFrame.h"

#include <QCloseEvent>
#include <QFile>
#include <QIcon>

AudioProfileCustomFrame::AudioProfileCustomFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::AudioProfileCustomFrame)
{
    ui->setupUi(this);
    losslessFormats = outputkinds::losslessFormats();
    bitrateValidator.setTop(320);
    bitrateValidator.setBottom(64);
    ui->cbBitrate->setValidator(&bitrateValidator);

    connect(ui->cbFormat, &QComboBox::currentIndexChanged, this,
            &AudioProfileCustomFrame::formatChanged);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &AudioProfileCustomFrame::saveFormat);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this,
            &AudioProfileCustomFrame::cancelCustomize);
}

AudioProfileCustomFrame::~AudioProfileCustomFrame()
{
    // The combo box keeps a pointer to the validator, which dies before it.
    ui->cbBitrate->setValidator(nullptr);
    delete ui;
}

void AudioProfileCustomFrame::init(ProfilesModel* profilesModel, QStringList lstFormats,
                                   QString strFormat, bool bFixed)
{
    model = profilesModel;
    if (!model)
        return;

    ui->cbFormat->clear();
    for (const QString& strName : std::as_const(lstFormats)) {
        // The text keeps the caller's spelling while the data is lower case, so "AAC" is stored as
        // "aac"; findData() and saveFormat() compare the lower-case form.
        const QString strKey = strName.toLower();
        const QString strIcon = QStringLiteral(":/devices/%1.png").arg(strKey);
        ui->cbFormat->addItem(QFile::exists(strIcon) ? QIcon(strIcon) : QIcon(), strName, strKey);
    }
    const QString strFormatKey = strFormat.toLower();
    // An empty format leaves the first entry current; one that is not in the list gives index -1,
    // so no entry is current.
    if (!strFormat.isEmpty())
        ui->cbFormat->setCurrentIndex(ui->cbFormat->findData(strFormatKey));
    ui->cbFormat->setEnabled(!bFixed);

    ui->cbChannels->clear();
    // The empty data behind "original" makes saveFormat() write no option for it; index 0 likewise
    // adds nothing to the name or id.
    ui->cbChannels->addItem(tr("original"), QString());
    ui->cbChannels->addItem(tr("mono"), QStringLiteral("1"));
    ui->cbChannels->addItem(tr("stereo"), QStringLiteral("2"));
    ui->cbChannels->addItem(QStringLiteral("5.1"), QStringLiteral("6"));
    ui->cbChannels->setCurrentIndex(0);

    ui->cbSamplerate->clear();
    ui->cbSamplerate->addItem(tr("original"), QString());
    for (const char* rate : {"8000", "22050", "32000", "44100", "48000", "96000"})
        ui->cbSamplerate->addItem(QLatin1String(rate) + QStringLiteral("Hz"), QLatin1String(rate));
    ui->cbSamplerate->setCurrentIndex(0);

    ui->cbBitrate->clear();
    if (strFormatKey != QLatin1String("ac-3"))
        ui->cbBitrate->addItems({QStringLiteral("64"), QStringLiteral("96")});
    ui->cbBitrate->addItem(QStringLiteral("128"));
    if (strFormatKey == QLatin1String("aac"))
        ui->cbBitrate->addItem(QStringLiteral("152"));
    else
        ui->cbBitrate->addItems(
            {QStringLiteral("192"), QStringLiteral("256"), QStringLiteral("320")});
    // Entry 3 depends on the lists above: 152 for aac, 320 for ac-3, whose list starts at 128, and
    // 192 for the rest. The higher ac-3 rates are appended afterwards, so they do not shift it.
    ui->cbBitrate->setCurrentIndex(3);
    if (strFormatKey == QLatin1String("aac"))
        bitrateValidator.setTop(152);
    if (strFormatKey == QLatin1String("ac-3")) {
        ui->cbBitrate->addItems(
            {QStringLiteral("384"), QStringLiteral("448"), QStringLiteral("512")});
        bitrateValidator.setTop(512);
    }
}

void AudioProfileCustomFrame::show()
{
    static bool bFirst = true;
    if (bFirst) {
        bFirst = false;
        adjustSize();
    }
    QFrame::show();
}

void AudioProfileCustomFrame::formatChanged()
{
    // clear() in init() sets the index to -1 and can bring us here with no format to look up.
    if (ui->cbFormat->currentIndex() < 0)
        return;
    const bool bLossless =
        losslessFormats.contains(ui->cbFormat->currentData().toString().toLower());
    ui->txtBitrate->setHidden(bLossless);
    ui->cbBitrate->setHidden(bLossless);
    ui->lblBitrate->setHidden(bLossless);
}

void AudioProfileCustomFrame::saveFormat()
{
    if (!model)
        return;

    const QString strFormatKey = ui->cbFormat->currentData().toString();
    QString id = strFormatKey;

    QString strCodec;
    QString strExtension;
    // Borrows codec and extension from the first profile of this format that has both; a row with
    // only one of them is passed over.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex indx = model->index(row, 0);
        if (indx.data(ProfilesModel::DeviceRole).toString().toLower() != strFormatKey)
            continue;
        const QString strRowCodec = indx.data(ProfilesModel::AudioCodecRole).toString();
        const QString strRowExtension = indx.data(ProfilesModel::ExtensionRole).toString();
        if (!strRowCodec.isEmpty() && !strRowExtension.isEmpty()) {
            strCodec = strRowCodec;
            strExtension = strRowExtension;
            break;
        }
    }
    if (strCodec.isEmpty())
        return;

    // The parts go in a fixed order, so equal choices give equal ids: mp3, stereo, 44100Hz and 192
    // make the id "mp3-2-44100-192" and the name "stereo, 44100Hz, 192kbps".
    QStringList lstName;
    QString strChannels;
    QString strSamplerate;
    QString strBitrate;
    if (!ui->cbChannels->isHidden()) {
        if (ui->cbChannels->currentIndex() > 0) {
            lstName << ui->cbChannels->currentText();
            id += QLatin1Char('-') + ui->cbChannels->currentData().toString();
        }
        strChannels = ui->cbChannels->currentData().toString();
    }
    if (!ui->cbSamplerate->isHidden()) {
        if (ui->cbSamplerate->currentIndex() > 0) {
            lstName << ui->cbSamplerate->currentText();
            id += QLatin1Char('-') + ui->cbSamplerate->currentData().toString();
        }
        strSamplerate = ui->cbSamplerate->currentData().toString();
    }
    // Hidden by formatChanged() for a lossless format, which then gets no bit rate in its name, id
    // or options.
    if (!ui->cbBitrate->isHidden()) {
        QString strText = ui->cbBitrate->currentText();
        int nPos = 0;
        // An empty text gives "K", on which ffmpeg stops; the encoder would clamp a value
        // outside the offered range without a word.
        if (bitrateValidator.validate(strText, nPos) != QValidator::Acceptable) {
            ui->cbBitrate->setFocus();
            return;
        }
        lstName << strText + QStringLiteral("kbps");
        id += QLatin1Char('-') + strText;
        strBitrate = strText + QLatin1Char('K');
    }

    // An unknown id, or one whose row is gone, yields an invalid index, and then a new profile is
    // built.
    const QPersistentModelIndex existing = model->idIndex.value(id);
    if (existing.isValid()) {
        // Set before close(), which runs closeEvent() and would otherwise send cancel() after
        // select().
        bAnswered = true;
        emit select(id);
        close();
        return;
    }

    ProfilesModel::ItemData item;
    const QString strDevice = ui->cbFormat->currentText();
    item.attributes.insert(QStringLiteral("name"), lstName.join(QStringLiteral(", ")));
    item.attributes.insert(QStringLiteral("device"), strDevice);
    item.attributes.insert(QStringLiteral("base-template"),
                           strDevice.toLower() + QStringLiteral("-based"));
    item.attributes.insert(QStringLiteral("id"), id);
    item.attributes.insert(QStringLiteral("ext"), strExtension);

    // Drops empty values, so "original" or a lossless format leaves its option out rather than
    // setting it to nothing.
    auto addOption = [&item](const QString& strOption, const QString& strValue) {
        if (strValue.isEmpty())
            return;
        QXmlStreamAttributes attributes;
        attributes.append(QStringLiteral("value"), strValue);
        item.audio.insert(strOption, attributes);
    };
    addOption(QStringLiteral("acodec"), strCodec);
    addOption(QStringLiteral("ac"), strChannels);
    addOption(QStringLiteral("ar"), strSamplerate);
    addOption(QStringLiteral("ab"), strBitrate);
    // vn takes no value, so it bypasses addOption(), which would drop it; it tells ffmpeg to leave
    // out video.
    item.video.insert(QStringLiteral("vn"), QXmlStreamAttributes());

    // On failure the window stays open with bAnswered still false, so closing it by hand still
    // sends cancel().
    if (!model->insertRow(model->rowCount(), item))
        return;
    bAnswered = true;
    emit select(id);
    close();
}

void AudioProfileCustomFrame::cancelCustomize()
{
    bAnswered = true;
    emit cancel();
    close();
}

void AudioProfileCustomFrame::closeEvent(QCloseEvent* event)
{
    // A window manager may close us despite the missing close button; the chooser must
    // still learn that nothing was chosen.
    if (!bAnswered) {
        bAnswered = true;
        emit cancel();
    }
    QFrame::closeEvent(event);
}
