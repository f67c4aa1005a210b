#ifndef FOLDERTOOLS_H
#define FOLDERTOOLS_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QFileDialog;
class QWidget;

// A folder list kept as a setting or an application property. Read back from the
// preferences a list of one folder is a plain text and an empty list is no value at all;
// empty entries name no folder and are left out.
QStringList folderListFromValue(const QVariant& value);

// The folder itself when it exists, otherwise its nearest existing parent (the music
// folder, for one, may not exist yet); an empty text when nothing of it exists.
QString nearestExistingFolder(const QString& strFolder);

// nearestExistingFolder() found off the window's thread (the folder may lie on a share that
// stopped answering), then handed to the call on the receiver's thread whenever it answers.
// Nothing reaches a receiver that is gone.
void lookForNearestExistingFolder(QObject* receiver, const QString& strFolder,
                                  std::function<void(const QString& strFound)> call);

// The same, for a folder dialog about to open: the home folder when no answer came within
// two seconds, and nothing more afterwards.
void withNearestExistingFolder(QObject* receiver, const QString& strFolder,
                               std::function<void(const QString& strStart)> call);

// The folder a folder dialog was accepted with, clean: the one typed in its name field when
// that names a folder, else its first selected one. Qt's dialog also hands back the folder it
// shows, and first, when a folder inside it is typed in full.
QString acceptedFolder(const QFileDialog& dialog);

// A folder chosen in a modal folder dialog that opens at strStart, as acceptedFolder() reads
// it; empty when cancelled.
QString chooseExistingFolder(QWidget* parent, const QString& strCaption, const QString& strStart);

#endif // FOLDERTOOLS_H
