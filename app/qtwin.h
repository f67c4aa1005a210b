#ifndef QTWIN_H
#define QTWIN_H

#include <QColor>

class QWidget;

// Window-composition effects. This platform offers none: every operation is a no-op.
class QtWin
{
public:
    static bool enableBlurBehindWindow(QWidget* widget, bool enable = true);
    static bool extendFrameIntoClientArea(QWidget* widget, int left = -1, int top = -1,
                                          int right = -1, int bottom = -1);
    static bool isCompositionEnabled();
    static QColor colorizatinColor();
};

#endif // QTWIN_H
