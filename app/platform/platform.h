#ifndef PLATFORM_H
#define PLATFORM_H

#include <QString>
#include <Qt>

#include <functional>

class QMainWindow;
class QObject;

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
// The same, and when not even the folder could be opened, failed(why) on the receiver's
// thread, unless the receiver is gone by then.
void showInFolder(const QString& strPath, QObject* receiver,
                  std::function<void(const QString& strWhy)> failed);

// The flags that keep a window opened modally over another above it, from the flags asked
// for: modalwindow::flags, whose rule is this system's (modalwindow.h).
Qt::WindowFlags modalWindowFlags(Qt::WindowFlags asked);

// The title bar merged with the toolbar where the system draws it so; elsewhere only
// remembered on the window.
void setUnifiedTitleAndToolBar(QMainWindow* window, bool bUnified);
// The value last given to setUnifiedTitleAndToolBar for the window (false before).
bool unifiedTitleAndToolBar(const QMainWindow* window);

// Where work the exit no longer waits for ("Quit now!": a row's finish or start, a probe or
// a scan on a share) still runs, ends the program at once with the code, its output
// flushed, without the destructors of its statics: that work may use them (TagLib's, the tag
// write's lock). Returns when none runs.
void endIfWorkRuns(int nCode);

} // namespace platform

#endif // PLATFORM_H
