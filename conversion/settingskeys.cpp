/*
 * Turns stored preferences into typed values with a fallback. A table built once pairs each key
 * with its type and a function for its default; lookup by key walks that table. Loading reads the
 * raw value, converts it strictly to the option's type, and calls the default function when the
 * conversion yields an invalid QVariant. Nothing here writes settings.
 */
#include "settingskeys.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

namespace settingkeys {

namespace {

// The stored value in the option's own type; null when it is missing or unusable.
QVariant typedValue(const QVariant& stored, OptionType type)
{
    if (!stored.isValid())
        return QVariant();
    const int typeId = stored.typeId();
    switch (type) {
    case OptionType::String:
        if (typeId == QMetaType::QString || typeId == QMetaType::QByteArray)
            return stored.toString();
        return QVariant();
    case OptionType::Bool: {
        if (typeId == QMetaType::Bool)
            return stored.toBool();
        // Case and outer spaces don't matter, so " TRUE " is true, while "yes" or "2" is refused
        // and ends in the default.
        const QString strText = stored.toString().trimmed().toLower();
        if (strText == QLatin1String("true") || strText == QLatin1String("1"))
            return true;
        if (strText == QLatin1String("false") || strText == QLatin1String("0"))
            return false;
        return QVariant();
    }
    case OptionType::StringList:
        if (typeId == QMetaType::QStringList)
            return stored.toStringList();
        if (typeId == QMetaType::QString)
            return QStringList{stored.toString()};
        return QVariant();
    case OptionType::Int: {
        if (typeId == QMetaType::Bool)
            return QVariant();
        bool bOk = false;
        // Parsing the text refuses what a direct conversion would round: a stored 2.5 gives null
        // here, not 3.
        const int nValue = stored.toString().trimmed().toInt(&bOk);
        return bOk ? QVariant(nValue) : QVariant();
    }
    case OptionType::Date: {
        if (typeId == QMetaType::QDate)
            return stored.toDate();
        if (typeId != QMetaType::QString)
            return QVariant();
        // "2024-03-05" parses; "05.03.2024" gives an invalid date and so counts as missing.
        const QDate date = QDate::fromString(stored.toString().trimmed(), Qt::ISODate);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    }
    return QVariant();
}

} // namespace

QString musicFolder()
{
    const QString strMusic = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return strMusic.isEmpty() ? QDir::homePath() + QStringLiteral("/Music") : strMusic;
}

QString outputFolderDefault()
{
    // The organization name is read at each call, so it must be set on the application before the
    // first default is asked for.
    return musicFolder() + QDir::separator() + QStringLiteral("Converted by ")
           + QCoreApplication::organizationName();
}

QString filenameTemplateDefault()
{
    // Only %1 is replaced, by the platform's separator; the braced fields stay in the text, as in
    // "{ARTIST}/{TRACK} - {TITLE}" on Linux.
    return QStringLiteral("{ARTIST}%1{TRACK} - {TITLE}").arg(QDir::separator());
}

int procNumberUsageDefault()
{
    return QThread::idealThreadCount();
}

const QList<Option>& options()
{
    // Defaults are functions so that they run when asked for, not when the table is built. The
    // table is static and constant, which keeps pointers to its entries valid until the program
    // ends.
    static const QList<Option> table{
        {profileId, OptionType::String, [] { return QVariant(profileIdDefault()); }, true},
        {outputFolder, OptionType::String, [] { return QVariant(outputFolderDefault()); }, true},
        {toSourceFolder, OptionType::Bool, [] { return QVariant(toSourceFolderDefault); }, true},
        {outputFolderList, OptionType::StringList,
         [] { return QVariant(outputFolderListDefault()); }, true},
        {deleteSourceFile, OptionType::Bool, [] { return QVariant(deleteSourceFileDefault); },
         true},
        {removeCompleted, OptionType::Bool, [] { return QVariant(removeCompletedDefault); }, true},
        {procNumberUsage, OptionType::Int, [] { return QVariant(procNumberUsageDefault()); }, true},
        {ifFileExist, OptionType::Int, [] { return QVariant(ifFileExistDefault); }, true},
        {completeAction, OptionType::Int, [] { return QVariant(completeActionDefault); }, true},
        {useFilenameTemplate, OptionType::Bool, [] { return QVariant(useFilenameTemplateDefault); },
         true},
        {filenameTemplate, OptionType::String, [] { return QVariant(filenameTemplateDefault()); },
         true},
        {checkUpdate, OptionType::Int, [] { return QVariant(checkUpdateDefault); }, false},
        {versionToIgnore, OptionType::String, [] { return QVariant(versionToIgnoreDefault()); },
         false},
        {lastCheckUpdate, OptionType::Date, [] { return QVariant(QDate()); }, false},
        {toolButtonStyle, OptionType::Int, [] { return QVariant(toolButtonStyleDefault); }, false},
    };
    return table;
}

const Option* findOption(const QString& strKey)
{
    // The match is exact, including case.
    for (const Option& option : options())
        if (strKey == QLatin1String(option.key))
            return &option;
    return nullptr;
}

QVariant loadedValue(const QSettings& settings, const Option& option)
{
    const QString strKey = QLatin1String(option.key);
    QVariant stored = settings.value(strKey);
    // The second spelling is tried only when the first is absent; a value that is present but
    // unusable goes straight to the default.
    if (!stored.isValid() && strKey == QLatin1String(procNumberUsage))
        stored = settings.value(QLatin1String(procNumberUsageStored));
    const QVariant value = typedValue(stored, option.type);
    // A stored empty string is still a valid QVariant, so it is kept and doesn't bring back the
    // default.
    return value.isValid() ? value : option.defaultValue();
}

} // namespace settingkeys
