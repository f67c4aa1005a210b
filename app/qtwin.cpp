/*
 * Reports each effect as not applied and leaves the widget untouched.
 */
#include "qtwin.h"

#include <QApplication>
#include <QPalette>

bool QtWin::enableBlurBehindWindow(QWidget*, bool)
{
    return false;
}

bool QtWin::extendFrameIntoClientArea(QWidget*, int, int, int, int)
{
    return false;
}

bool QtWin::isCompositionEnabled()
{
    return false;
}

QColor QtWin::colorizatinColor()
{
    // Read afresh at each call, so a changed application palette is followed.
    return QApplication::palette().window().color();
}
