#ifndef UNREADSETTINGS_H
#define UNREADSETTINGS_H

#include <QString>

// QSettings takes a file it could not read for an empty one, and writes that over it at its
// next change: settings that could not be read whole are put aside first. What to tell, or
// empty.
QString keepUnreadSettings();

#endif // UNREADSETTINGS_H
