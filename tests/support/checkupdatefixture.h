#ifndef CHECKUPDATEFIXTURE_H
#define CHECKUPDATEFIXTURE_H

// What the update tests share: a window set up as the main window sets it up, the
// properties it works on, and a look at its controls.

#include "checkupdate.h"
#include "httpserver.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

namespace updatefixture {

inline const char* const intervalKey = "settings/checkUpdate";
inline const char* const dateKey = "settings/lastCheckUpdate";
inline const char* const ignoreKey = "settings/versionToIgnore";

// The properties as the main window loads them at start-up.
inline void resetProperties()
{
    qApp->setProperty(intervalKey, 0);
    qApp->setProperty(dateKey, QDate());
    qApp->setProperty(ignoreKey, QString());
}

inline QDate storedDate()
{
    return qApp->property(dateKey).toDate();
}

// A window for the address, with the keys assigned and deleted on close; not shown yet.
inline CheckUpdate* makeWindow(const QString& address, bool bAutomatic = false)
{
    auto* window = new CheckUpdate(nullptr, address, bAutomatic);
    window->intervalKey = intervalKey;
    window->dateKey = dateKey;
    window->ignoreKey = ignoreKey;
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

// Waits until the window has left the given state (or is gone); false on a timeout.
inline bool waitWhile(const QPointer<CheckUpdate>& window, CheckUpdate::State state,
                      int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return !window || window->state() != state; }, timeoutMs);
}

// Runs what the event loop holds already, the deletion of a closed window included: a
// window that closes itself on a state it shows is gone afterwards.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Waits until the window is deleted (a closed window is deleted later).
inline bool waitGone(const QPointer<CheckUpdate>& window, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return window.isNull(); }, timeoutMs);
}

template <typename T>
T* control(CheckUpdate* window, const char* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

inline QString statusText(CheckUpdate* window)
{
    return control<QLabel>(window, "lblStatus")->text();
}

inline QDialogButtonBox* buttons(CheckUpdate* window)
{
    return control<QDialogButtonBox>(window, "buttons");
}

inline void click(CheckUpdate* window, QDialogButtonBox::StandardButton which)
{
    QPushButton* button = buttons(window)->button(which);
    QVERIFY2(button, "the button is not offered");
    button->click();
}

// The replies the window holds now, to see later that none outlived it.
inline QList<QPointer<QNetworkReply>> replies(CheckUpdate* window)
{
    QList<QPointer<QNetworkReply>> lstReplies;
    for (QNetworkReply* reply : window->findChildren<QNetworkReply*>())
        lstReplies << reply;
    return lstReplies;
}

inline bool allGone(const QList<QPointer<QNetworkReply>>& lstReplies)
{
    for (const auto& reply : lstReplies) {
        if (reply)
            return false;
    }
    return true;
}

// Which controls a state shows.
struct Controls
{
    QDialogButtonBox::StandardButtons buttons;
    bool progress = false;
    bool changes = false;
    bool comboBox = false;
    bool ignore = false;
};

inline Controls controlsOf(CheckUpdate* window)
{
    Controls shown;
    shown.buttons = buttons(window)->standardButtons();
    shown.progress = control<QProgressBar>(window, "progress")->isVisible();
    shown.changes = control<QTextBrowser>(window, "changes")->isVisible();
    shown.comboBox = control<QComboBox>(window, "comboBox")->isVisible();
    shown.ignore = control<QPushButton>(window, "btnIgnore")->isVisible();
    return shown;
}

// The controls the states of the check show.
inline Controls expectedControls(CheckUpdate::State state, bool bChanges = false)
{
    Controls shown;
    switch (state) {
    case CheckUpdate::Checking:
    case CheckUpdate::Downloading:
        shown.buttons = QDialogButtonBox::Cancel;
        shown.progress = true;
        break;
    case CheckUpdate::CheckFailed:
    case CheckUpdate::UpToDate:
        shown.buttons = QDialogButtonBox::Close;
        shown.comboBox = true;
        break;
    case CheckUpdate::UpdateAvailable:
        shown.buttons = QDialogButtonBox::Yes | QDialogButtonBox::No;
        shown.changes = bChanges;
        shown.comboBox = true;
        shown.ignore = true;
        break;
    case CheckUpdate::ReadyToInstall:
        shown.buttons = QDialogButtonBox::Yes | QDialogButtonBox::No;
        break;
    default:
        shown.buttons = QDialogButtonBox::Close;
        break;
    }
    return shown;
}

#define COMPARE_CONTROLS(window, expected)                                                         \
    do {                                                                                           \
        const updatefixture::Controls shownNow = updatefixture::controlsOf(window);                \
        const updatefixture::Controls wanted = (expected);                                         \
        QCOMPARE(shownNow.buttons, wanted.buttons);                                                \
        QCOMPARE(shownNow.progress, wanted.progress);                                              \
        QCOMPARE(shownNow.changes, wanted.changes);                                                \
        QCOMPARE(shownNow.comboBox, wanted.comboBox);                                              \
        QCOMPARE(shownNow.ignore, wanted.ignore);                                                  \
    } while (false)

inline const QString parseFailure =
    QStringLiteral("Failed to check updates.<br>\nFailed to parse version information data.");

inline QString offerText(const QString& version)
{
    return QStringLiteral("Newer version <b>%1</b> is available for download.<br>"
                          "Would you like to download it?")
        .arg(version);
}

} // namespace updatefixture

#endif // CHECKUPDATEFIXTURE_H
