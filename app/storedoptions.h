#ifndef STOREDOPTIONS_H
#define STOREDOPTIONS_H

class QSettings;

// The shared options (settingkeys::options()) between the stored settings and the
// application properties every panel reads and writes.

// Each option as stored, fitted to its type and range, into its application property.
void loadOptions(QSettings& settings);

// The options of the output (bOutput) or the others, from their properties into the
// settings.
void saveOptions(QSettings& settings, bool bOutput);

#endif // STOREDOPTIONS_H
