/*
 * Applies a window's flags and modality, then ties it to its owner's top-level window, in that
 * order because changing flags can recreate the native window.
 */
#include "modalwindow.h"

#include <QWidget>
#include <QWindow>

namespace modalwindow {

Qt::WindowFlags flags(Qt::WindowFlags asked)
{
#ifdef Q_OS_MACOS
    return asked;
#else
    // Compares the whole type, since Qt::Dialog (0x3) also contains the Qt::Window bit (0x1).
    if ((asked & Qt::WindowType_Mask) != Qt::Window)
        return asked;
    return (asked & ~Qt::WindowType_Mask) | Qt::Dialog;
#endif
}

void setRule(Rule)
{
}

void prepare(QWidget* window, Qt::WindowFlags asked, Qt::WindowModality modality, QWidget* owner)
{
    if (!window)
        return;
    window->setWindowFlags(flags(asked));
    window->setWindowModality(modality);
    if (!owner)
        owner = window->parentWidget();
    // With neither owner nor parent, the flags and modality still stand.
    if (!owner)
        return;
    QWidget* ownerWindow = owner->window();
    // Both need their system windows for the one to name the other.
    ownerWindow->winId();
    window->winId();
    if (window->windowHandle() && ownerWindow->windowHandle())
        window->windowHandle()->setTransientParent(ownerWindow->windowHandle());
}

} // namespace modalwindow
