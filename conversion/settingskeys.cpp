#include "settingskeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace settingkeys {

QString musicFolder()
{
    const QString strMusic = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return strMusic.isEmpty() ? QDir::homePath() + QStringLiteral("/Music") : strMusic;
}

QString outputFolderDefault()
{
    return musicFolder() + QDir::separator() + QStringLiteral("Converted by ")
           + QCoreApplication::organizationName();
}

QString filenameTemplateDefault()
{
    return QStringLiteral("{ARTIST}%1{TRACK} - {TITLE}").arg(QDir::separator());
}

int procNumberUsageDefault()
{
    return QThread::idealThreadCount();
}

} // namespace settingkeys
