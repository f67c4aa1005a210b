#ifndef MODALWINDOW_H
#define MODALWINDOW_H

#include <Qt>

// The window flags of a window opened modally over another one. How the system keeps such a
// window above the one it belongs to is the shell's to say, once at start; until then the
// flags stay as asked.
namespace modalwindow {

using Rule = Qt::WindowFlags (*)(Qt::WindowFlags);

void setRule(Rule rule);
Qt::WindowFlags flags(Qt::WindowFlags asked);

} // namespace modalwindow

#endif // MODALWINDOW_H
