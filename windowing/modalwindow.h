#ifndef MODALWINDOW_H
#define MODALWINDOW_H

#include <Qt>

class QWidget;

// The window flags of a window opened modally over another one, as the system keeps such a
// window above the one it belongs to. The rule is this system's, fixed when the program is
// built.
namespace modalwindow {

using Rule = Qt::WindowFlags (*)(Qt::WindowFlags);

// The flags that keep a window opened modally over another above it, from the flags asked
// for. X11 window managers take the transient parent (WM_TRANSIENT_FOR) only from a
// dialog-type window, so Qt::Window becomes Qt::Dialog with the same hints; macOS shows a
// window-modal Qt::Window as a sheet, so there it stays.
Qt::WindowFlags flags(Qt::WindowFlags asked);

// Deprecated, and does nothing: the rule is the system's own, no longer given at start.
[[deprecated("the rule is fixed when the program is built")]] void setRule(Rule rule);

// Makes window a modal window over the window that holds owner (the window's parent when
// owner is null): the flags the rule gives for those asked, the modality, and that window
// as its transient parent, which is what keeps it above the window it blocks. Every window
// the program opens modally goes through here before it is shown.
void prepare(QWidget* window, Qt::WindowFlags asked, Qt::WindowModality modality,
             QWidget* owner = nullptr);

} // namespace modalwindow

#endif // MODALWINDOW_H
