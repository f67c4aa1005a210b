/*
 * Gives a window its flags, modality and transient parent before it is shown, with one
 * program-wide rule that may rewrite the flags; setRule() affects only later calls.
 */
#include "modalwindow.h"

#include <QWidget>
#include <QWindow>

namespace modalwindow {

namespace {

Rule& currentRule()
{
    static Rule rule = nullptr;
    return rule;
}

} // namespace

void setRule(Rule rule)
{
    currentRule() = rule;
}

Qt::WindowFlags flags(Qt::WindowFlags asked)
{
    return currentRule() ? currentRule()(asked) : asked;
}

void prepare(QWidget* window, Qt::WindowFlags asked, Qt::WindowModality modality, QWidget* owner)
{
    if (!window)
        return;
    // Must precede winId(): changing the flags can replace the system window that
    // setTransientParent() works on.
    window->setWindowFlags(flags(asked));
    window->setWindowModality(modality);
    if (!owner)
        owner = window->parentWidget();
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
