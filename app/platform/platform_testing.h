#ifndef PLATFORM_TESTING_H
#define PLATFORM_TESTING_H

#include <QList>
#include <QString>

#include <functional>

// For tests only, and included by nothing of the program but platform.cpp: what showInFolder
// did, and what opens a folder in its place.
namespace platform {

// One step of showInFolder: the path asked for, the file handed to the file manager, the
// folder opened in its place.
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
// What opens a folder when the file manager cannot show the file, false when it could not;
// an empty function restores the default, xdg-open.
void setFolderOpener(std::function<bool(const QString&)> opener);

} // namespace platform

#endif // PLATFORM_TESTING_H
