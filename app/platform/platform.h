#ifndef PLATFORM_H
#define PLATFORM_H

#include <QList>
#include <QString>
#include <Qt>

#include <functional>

class QMainWindow;

// What differs between the systems the program runs on. Nothing outside this layer asks
// which system it is.
namespace platform {

// The child element of "url", "special" and "signature" in the update-information
// document that names this system's download ("linux" here, "mac" on macOS).
QString updateElementName();

// Hands a file to the desktop's default application, detached; false when that could
// not be started.
bool openFile(const QString& strPath);

// Starts a detached shell that waits until the process nPid has ended and then runs
// strExecutable; false when the shell could not be started.
bool restartWhenEnded(qint64 nPid, const QString& strExecutable);

// The badge of the program's launcher icon: a number, or the empty text for none. Sent
// only when the text changes; without a session bus nothing is shown and nothing fails.
void setBadgeLabel(const QString& strText);
// The text last given to setBadgeLabel (empty before the first call).
QString badgeLabel();

// Shows the file selected in the desktop's file manager, or opens the folder that holds
// it (the nearest folder that still exists) when the file is gone or no file manager
// answers. Returns at once: the file manager's answer arrives later.
void showInFolder(const QString& strPath);

// One step of showInFolder, as recorded for tests: the path asked for, the file handed to
// the file manager, the folder opened in its place.
struct RevealRecord
{
    enum Kind { Asked, ShowItems, OpenFolder };
    Kind kind;
    QString strPath;
    bool operator==(const RevealRecord& other) const
    {
        return kind == other.kind && strPath == other.strPath;
    }
};
// The last steps of showInFolder, oldest first.
QList<RevealRecord> revealRecords();
void clearRevealRecords();
// What opens a folder when the file manager cannot show the file; an empty function
// restores the default, the desktop's handler for the folder's URL.
void setFolderOpener(std::function<bool(const QString&)> opener);

// The flags that keep a window opened modally over another above it, from the flags asked
// for. X11 window managers take the transient parent (WM_TRANSIENT_FOR) only from a
// dialog-type window, so Qt::Window becomes Qt::Dialog with the same hints; macOS shows a
// window-modal Qt::Window as a sheet, so there it stays.
Qt::WindowFlags modalWindowFlags(Qt::WindowFlags asked);

// The title bar merged with the toolbar where the system draws it so; elsewhere only
// remembered on the window.
void setUnifiedTitleAndToolBar(QMainWindow* window, bool bUnified);
// The value last given to setUnifiedTitleAndToolBar for the window (false before).
bool unifiedTitleAndToolBar(const QMainWindow* window);

} // namespace platform

#endif // PLATFORM_H
