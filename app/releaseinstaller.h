#ifndef RELEASEINSTALLER_H
#define RELEASEINSTALLER_H

#include "releasearchive.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// Installs a release archive in place of a program folder, whole or not at all. The new
// folder is built beside the old one, on the same file system: a copy of the old folder
// with the release unpacked over it, so that what the release does not name stays (the
// converter's link beside the program, files the user put there). Only when it is whole do
// two renames put it in the old one's place; every failure leaves the program folder as it
// was, and what the attempt made is removed.
namespace releaseinstaller {

struct Job
{
    // The archive, read from its start; the caller keeps it open until run() returns.
    int nArchiveFd = -1;
    // The program folder (absolute, links resolved) and the executable's name in it.
    QByteArray baProgramFolder;
    QByteArray baExecutable;
    // The free space of the folder's file system lowers maxUnpackedBytes further.
    ReleaseArchive::Limits limits;
};

enum class Step { Replacing, Cleaning };

struct Result
{
    bool bInstalled = false;
    // Why it was not installed, or what could not be cleaned up after it was.
    QString strRefusal;
};

// Runs the installation on the calling thread, reporting each step through onStep before
// it begins. A set bCancel ends it, as a failure, before the folders are swapped.
Result run(const Job& job, const std::function<void(Step)>& onStep,
           const std::atomic_bool& bCancel);

} // namespace releaseinstaller

#endif // RELEASEINSTALLER_H
