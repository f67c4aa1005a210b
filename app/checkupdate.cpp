/*
 * Drives the update window from the states of its UpdateChecker. Showing the idle window starts
 * the check; the checker's state changes come in through checkerStateChanged(), and setState()
 * turns them into texts, visible widgets and buttons. The buttons lead back through accepted() and
 * rejected(), which pick the next step from the state last shown. The interval, the date of the
 * last check and the ignored version are kept in properties of the application object, under names
 * the owner must set before showing the window.
 */
#include "checkupdate.h"
#include "settingskeys.h"
#include "ui_CheckUpdate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QSettings>

#include <climits>

namespace {

// With an empty name nothing is written, so a window whose key was not set leaves the application
// object as it is.
void setAppProperty(const QString& strKey, const QVariant& value)
{
    if (!strKey.isEmpty())
        QCoreApplication::instance()->setProperty(strKey.toUtf8().constData(), value);
}

// An unnamed and an unset property both give an invalid QVariant, which the callers see as an
// empty string or a failed number conversion.
QVariant appProperty(const QString& strKey)
{
    if (strKey.isEmpty())
        return QVariant();
    return QCoreApplication::instance()->property(strKey.toUtf8().constData());
}

} // namespace

QString updateDocumentAddress()
{
    QString strServer = QSettings().value(settingkeys::updateServer).toString().trimmed();
    // Every trailing slash goes: "server//" and "server" give the same address, and a value of
    // slashes alone counts as no server.
    while (strServer.endsWith('/'))
        strServer.chop(1);
    if (strServer.isEmpty())
        return QString();
    return strServer + QStringLiteral("/files/Sonqa.xml");
}

QString updatePublicKey()
{
    return QSettings().value(settingkeys::updatePublicKey).toString().trimmed();
}

CheckUpdate::CheckUpdate(QWidget* parent, QString strUrl, bool bAutomatic)
    : QWidget(parent)
    , ui(new Ui::CheckUpdate)
    , updateChecker(new UpdateChecker(this))
    , strAddress(std::move(strUrl))
    , bAutomatic(bAutomatic)
{
    ui->setupUi(this);
    // A reason or a path longer than the window wraps, and can be copied out.
    ui->lblStatus->setWordWrap(true);
    ui->lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse
                                           | Qt::TextSelectableByKeyboard);
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &CheckUpdate::accepted);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &CheckUpdate::rejected);
    connect(ui->btnIgnore, &QPushButton::clicked, this, &CheckUpdate::ignore);
    // The checker is only listened to here; the check itself waits for showEvent(), when the owner
    // has had time to set the keys.
    connect(updateChecker, &UpdateChecker::stateChanged, this, &CheckUpdate::checkerStateChanged);
    connect(updateChecker, &UpdateChecker::progress, this, &CheckUpdate::httpProgress);
    connect(updateChecker, &UpdateChecker::showSpecial, this, &CheckUpdate::showSpecial);
}

CheckUpdate::~CheckUpdate()
{
    // The checker goes first: what it still does must not reach a half-destroyed window.
    delete updateChecker;
    delete ui;
}

QString CheckUpdate::getHttpUserAgent()
{
    return UpdateChecker::userAgent();
}

void CheckUpdate::showEvent(QShowEvent* event)
{
    // A window shown again after the state has left Idle keeps what it shows instead of checking
    // anew.
    if (currentState == Idle) {
        // This sets the box to the value already stored, so its change handler finds no difference
        // and writes nothing back.
        ui->comboBox->setCurrentIndex(storedInterval());
        start();
    }
    QWidget::showEvent(event);
}

void CheckUpdate::closeEvent(QCloseEvent* event)
{
    updateChecker->stop();
    QWidget::closeEvent(event);
}

void CheckUpdate::start()
{
    updateChecker->check(strAddress, appProperty(ignoreKey).toString());
}

void CheckUpdate::checkerStateChanged(UpdateChecker::State state)
{
    switch (state) {
    // HandedOver has no counterpart in the window's State, so this case must return before the
    // cast below.
    case UpdateChecker::HandedOver:
        saveUpdateDate();
        emit exitProgram();
        close();
        return;
    case UpdateChecker::RestartFailed:
        // The new version is in place: the check is done.
        saveUpdateDate();
        break;
    default:
        break;
    }
    // The cast holds because the window's enumerators take their values from the checker's.
    setState(State(state));
    // An automatic check without news closes the window by itself; setState() has stored the date
    // by then.
    if (state == UpdateChecker::UpToDate && bAutomatic)
        close();
}

void CheckUpdate::httpProgress(qint64 nReceived, qint64 nTotal)
{
    // Without a positive total there is no fraction to show, and a report that arrives in another
    // state is dropped as well.
    if (currentState != Downloading || nTotal <= 0)
        return;
    // QProgressBar counts in int, so a larger total is shown in thousandths: 1500000000 of
    // 3000000000 gives 1500000000 * 1000 / 3000000000 = 500.
    if (nTotal > INT_MAX) {
        ui->progress->setMaximum(1000);
        ui->progress->setValue(static_cast<int>(nReceived * 1000 / nTotal));
    } else {
        ui->progress->setMaximum(static_cast<int>(nTotal));
        // Capped at the total, since QProgressBar ignores a value outside its range.
        ui->progress->setValue(static_cast<int>(qMin(nReceived, nTotal)));
    }
}

QString CheckUpdate::withDetail(const QString& strStatus) const
{
    // The status carries markup while the detail is plain text, so the detail alone is escaped.
    // Its newlines stay, and the callers that expect several lines replace them.
    const QString strDetail = updateChecker->detail();
    if (strDetail.isEmpty())
        return strStatus;
    return strStatus + QStringLiteral("<br>") + strDetail.toHtmlEscaped();
}

void CheckUpdate::setState(State state)
{
    if (state == Idle) {
        currentState = state;
        return;
    }
    QString strStatus;
    bool bProgress = false;
    bool bChanges = false;
    bool bComboBox = false;
    bool bIgnore = false;
    QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::Close;
    const QString strShownVersion = updateChecker->version().toHtmlEscaped();

    switch (state) {
    case Idle:
        break;
    case Checking:
        strStatus = tr("Checking for update...");
        bProgress = true;
        // A range of 0 to 0 makes QProgressBar show a busy indicator until httpProgress() sets a
        // real maximum.
        ui->progress->setRange(0, 0);
        buttons = QDialogButtonBox::Cancel;
        break;
    case CheckFailed:
        strStatus = withDetail(tr("Failed to check updates."));
        bComboBox = true;
        break;
    case UpToDate:
        saveUpdateDate();
        strStatus = tr("There is no update. Your version is current.");
        bComboBox = true;
        break;
    case UpdateAvailable: {
        show();
        strStatus = tr("Newer version <b>%1</b> is available for download.<br>"
                       "Would you like to download it?")
                        .arg(strShownVersion);
        const QString strChanges = updateChecker->changes();
        if (!strChanges.isEmpty()) {
            // The changes are the server's text: shown as text, one line per line.
            ui->changes->setHtml(
                tr("Changes of version <b>%1</b>:<br>").arg(strShownVersion)
                + strChanges.toHtmlEscaped().replace('\n', QStringLiteral("<br>")));
            bChanges = true;
        }
        bComboBox = true;
        bIgnore = true;
        buttons = QDialogButtonBox::Yes | QDialogButtonBox::No;
        break;
    }
    case Downloading:
        strStatus = tr("Downloading new version...");
        bProgress = true;
        buttons = QDialogButtonBox::Cancel;
        break;
    case DownloadFailed:
        // The folder and why it cannot hold the download, one line each.
        strStatus = withDetail(tr("Failed to download new version."))
                        .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        break;
    case ReadyToInstall:
        strStatus = tr("New version <b>%1</b> is downloaded and ready to install.<br>"
                       "Would you like to close program and install it?")
                        .arg(strShownVersion);
        buttons = QDialogButtonBox::Yes | QDialogButtonBox::No;
        break;
    case InstallFailed:
        // The reason and the release's place, one line each.
        strStatus = withDetail(tr("Failed to install new version."))
                        .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        // Open has the accept role and arrives in accepted(), which asks manualInstallOffered()
        // again; Close arrives in rejected().
        if (updateChecker->manualInstallOffered())
            buttons |= QDialogButtonBox::Open;
        ui->buttons->show();
        break;
    case Installing:
        strStatus = tr("Installing... ") + updateChecker->detail();
        // No button can be pressed during the installation. The states that may follow it,
        // InstallFailed and RestartFailed, have to show the box again.
        ui->buttons->hide();
        break;
    case RestartFailed:
        strStatus = withDetail(tr("Application is installed. But failed to restart "
                                  "automatically.<br>Restart it manually."));
        ui->buttons->show();
        break;
    }

    ui->lblStatus->setText(strStatus);
    ui->progress->setVisible(bProgress);
    ui->changes->setVisible(bChanges);
    ui->comboBox->setVisible(bComboBox);
    ui->btnIgnore->setVisible(bIgnore);
    if (state != Installing) {
        ui->buttons->clear();
        ui->buttons->setStandardButtons(buttons);
    }
    adjustSize();
    // Show each step at once.
    if (state == Installing)
        repaint();
    currentState = state;
}

// Gives -1 for a missing, non-numeric or out-of-range value: with four items, 3 is kept while 4
// becomes -1, which leaves the combo box without a choice.
int CheckUpdate::storedInterval() const
{
    bool bOk = false;
    const int nInterval = appProperty(intervalKey).toInt(&bOk);
    return bOk && nInterval >= 0 && nInterval < ui->comboBox->count() ? nInterval : -1;
}

// setupUi() connects this slot by its name, so renaming it or the combo box would cut the link.
void CheckUpdate::on_comboBox_currentIndexChanged(int index)
{
    // No item chosen (a stored value that is no item) writes nothing.
    if (intervalKey.isEmpty() || index < 0)
        return;
    if (storedInterval() != index)
        setAppProperty(intervalKey, index);
}

// start() hands the version stored here to the checker at the next check.
void CheckUpdate::ignore()
{
    setAppProperty(ignoreKey, updateChecker->version());
    close();
}

void CheckUpdate::saveUpdateDate()
{
    setAppProperty(dateKey, QDate::currentDate());
}

void CheckUpdate::rejected()
{
    // Taken before stop(), which may change currentState while the decisions below still need the
    // state the user answered.
    const State state = currentState;
    updateChecker->stop();
    // After a failed installation the message names the image the user may install by hand.
    if (state != InstallFailed)
        updateChecker->removeDownload();
    // Declining an offer counts as a finished check, so the next automatic one waits for its
    // interval.
    if (state == UpdateAvailable)
        saveUpdateDate();
    // The new version is in place; the user has read that it must be started by hand.
    if (state == RestartFailed)
        emit exitProgram();
    close();
}

void CheckUpdate::accepted()
{
    switch (currentState) {
    case UpdateAvailable:
        updateChecker->download();
        break;
    case ReadyToInstall:
        // The key is read at this moment, so the owner must have set publicKey before the user
        // agrees to install.
        updateChecker->install(publicKey);
        break;
    case InstallFailed:
        if (updateChecker->manualInstallOffered()) {
            updateChecker->installManually();
            break;
        }
        close();
        break;
    default:
        close();
        break;
    }
}
