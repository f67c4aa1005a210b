#ifndef SETTINGSKEYS_H
#define SETTINGSKEYS_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

// Every key of the preferences, spelled once. The options that several windows share are
// also application properties of the same name; each stands with its default beside it.
namespace settingkeys {

// ---- Output options (application properties) ----

// The profile id of the output format; none chosen at first.
constexpr char profileId[] = "output/profileId";
inline QString profileIdDefault()
{
    return QStringLiteral("");
}

// The output folder: the user's music folder's "Converted by <organisation>".
constexpr char outputFolder[] = "output/folder";
QString outputFolderDefault();

// Output goes next to each source instead of into the output folder.
constexpr char toSourceFolder[] = "output/toSourceFolder";
constexpr bool toSourceFolderDefault = false;

// The output folders used lately, the current one first.
constexpr char outputFolderList[] = "output/folderList";
inline QStringList outputFolderListDefault()
{
    return {outputFolderDefault()};
}

constexpr char deleteSourceFile[] = "output/deleteSourceFile";
constexpr bool deleteSourceFileDefault = false;

// Converted rows leave the list.
constexpr char removeCompleted[] = "output/removeCompleted";
constexpr bool removeCompletedDefault = false;

// When the output exists: 0 a new name, 1 overwrite.
constexpr char ifFileExist[] = "output/ifFileExist";
constexpr int ifFileExistDefault = 0;

// After the batch: 0 nothing, 1 quit.
constexpr char completeAction[] = "output/completeAction";
constexpr int completeActionDefault = 0;

constexpr char useFilenameTemplate[] = "output/useFilenameTemplate";
constexpr bool useFilenameTemplateDefault = false;

constexpr char filenameTemplate[] = "output/filenameTemplate";
QString filenameTemplateDefault();

// How many conversions run at once: the number of cores.
constexpr char procNumberUsage[] = "general/procNumberUsage";
// The INI format writes a group named "general" as its "General" and hands it back under
// that name, so a value saved by an earlier run is found only there.
constexpr char procNumberUsageStored[] = "General/procNumberUsage";
int procNumberUsageDefault();

// ---- Update and toolbar options (application properties) ----

// How often to look for updates: 0 each start, 1 daily, 2 weekly, 3 never.
constexpr char checkUpdate[] = "settings/checkUpdate";
constexpr int checkUpdateDefault = 0;

constexpr char versionToIgnore[] = "settings/versionToIgnore";
inline QString versionToIgnoreDefault()
{
    return QString();
}

// The date of the last update check; none at first.
constexpr char lastCheckUpdate[] = "settings/lastCheckUpdate";

// 0 icons only, 1 text under icons, 2 text only.
constexpr char toolButtonStyle[] = "settings/toolButtonStyle";
constexpr int toolButtonStyleDefault = 0;

// The update server and the release key, set by hand; none by default.
constexpr char updateServer[] = "settings/updateServer";
constexpr char updatePublicKey[] = "settings/updatePublicKey";

// ---- Windows ----

constexpr char mainWindowGeometry[] = "mainWindow/geometryRect";
constexpr char filesListHeader[] = "fileslist/header";
constexpr char showMiniSettings[] = "mainWindow/showMiniSettings";
constexpr bool showMiniSettingsDefault = true;
constexpr char showStatus[] = "mainWindow/showStatus";
constexpr bool showStatusDefault = true;

// The open dialog's folder (the music folder at first) and filter.
constexpr char lastFileDir[] = "lastFileDir";
constexpr char lastFileFilter[] = "lastFileFilter";

constexpr char addFolderRecursive[] = "addFolderFrame/recursive";
constexpr bool addFolderRecursiveDefault = true;
constexpr char addFolderLastFilter[] = "addFolderFrame/lastFilter";
constexpr char addFolderList[] = "addFolderFrame/folderList";

constexpr char mediaInfoGeometry[] = "mediaInfoFrame/geometry";

constexpr char templateEditorGeometry[] = "profileTemplateFrame/geometry";
constexpr char templateEditorLastTemplate[] = "profileTemplateFrame/lastTemplate";

// The user's music folder, or ~/Music where the desktop names none.
QString musicFolder();

// ---- The application properties, as one table ----

// The type an application property holds; its stored text is read back as it.
enum class OptionType { String, Bool, StringList, Int, Date };

struct Option
{
    const char* key;
    OptionType type;
    QVariant (*defaultValue)(); // for a value missing or unusable
    // Saved with the output options, before the custom profiles; otherwise with the update
    // and toolbar options, after the view toggles.
    bool bOutput;
};

// The options shared as application properties, in the order they are loaded.
const QList<Option>& options();

// The option of the key; null for a key that is no application property.
const Option* findOption(const QString& strKey);

// What the option starts a run with: its stored value in its own type, else its default.
// The preferences hand back text for bools and numbers and a plain text for a one-entry list;
// text that does not parse counts as missing.
QVariant loadedValue(const QSettings& settings, const Option& option);

} // namespace settingkeys

#endif // SETTINGSKEYS_H
