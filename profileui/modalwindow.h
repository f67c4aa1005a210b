#ifndef MODALWINDOW_H
#define MODALWINDOW_H

#include <Qt>

class QWidget;

// The window flags of a window opened modally over another one. How the system keeps such a
// window above the one it belongs to is the shell's to say, once at start; until then the
// flags stay as asked.
namespace modalwindow {

using Rule = Qt::WindowFlags (*)(Qt::WindowFlags);

void setRule(Rule rule);
Qt::WindowFlags flags(Qt::WindowFlags asked);

// Makes window a modal window over the window that holds owner (the window's parent when
// owner is null): the flags the rule gives for those asked, the modality, and that window
// as its transient parent, which is what keeps it above the window it blocks. Every window
// the program opens modally goes through here before it is shown.
void prepare(QWidget* window, Qt::WindowFlags asked, Qt::WindowModality modality,
             QWidget* owner = nullptr);

} // namespace modalwindow

#endif // MODALWINDOW_H
