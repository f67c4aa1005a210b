/*
 * Reads the settings file through to its end to see whether it can be read at all. A file that
 * cannot is renamed to a ".bak" beside it, and the returned text tells the user whether that
 * worked.
 */
#include "unreadsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString keepUnreadSettings()
{
    const QString path = QSettings().fileName();
    // Only a file: what else stands at its name (a folder) QSettings cannot write over either.
    if (!QFileInfo(path).isFile())
        return QString();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // A read error may show only while bytes are fetched, so a successful open is not enough.
        file.readAll();
        if (file.error() == QFileDevice::NoError)
            return QString();
    }
    // Taken before close(), which resets the error text.
    const QString strWhy = file.errorString();
    file.close();
    const QString backup = path + QStringLiteral(".bak");
    const QString strRead = tr("The settings could not be read from %1: %2.")
                                .arg(QDir::toNativeSeparators(path), strWhy);
    // QFile::rename refuses a name that is taken, so an older backup has to go first.
    if ((QFile::exists(backup) && !QFile::remove(backup)) || !QFile::rename(path, backup))
        return strRead + QLatin1Char('\n')
               + tr("Sonquill starts with its defaults, and saves them there.");
    return strRead + QLatin1Char('\n')
           + tr("They were kept as %1; Sonquill starts with its defaults.")
                 .arg(QDir::toNativeSeparators(backup));
}
