#include "storedoptions.h"

#include "settingskeys.h"

#include <QCoreApplication>
#include <QSettings>

void loadOptions(QSettings& settings)
{
    QCoreApplication* app = QCoreApplication::instance();
    for (const settingkeys::Option& option : settingkeys::options())
        app->setProperty(option.key, settingkeys::loadedValue(settings, option));
}

void saveOptions(QSettings& settings, bool bOutput)
{
    const QCoreApplication* app = QCoreApplication::instance();
    for (const settingkeys::Option& option : settingkeys::options()) {
        if (option.bOutput != bOutput)
            continue;
        // The earlier run's value stands under the name it was read back with; the new one
        // replaces it rather than adding a second section.
        if (qstrcmp(option.key, settingkeys::procNumberUsage) == 0)
            settings.remove(QLatin1String(settingkeys::procNumberUsageStored));
        settings.setValue(QLatin1String(option.key), app->property(option.key));
    }
}
