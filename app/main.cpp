/*
 * Sets the application's identity, shows the main window and runs the event loop.
 */
#include "mainwindow.h"
#include "platform.h"
#include "sonquillresources.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    sonquillInitResources();
    QApplication app(argc, argv);
    // These names must be set before the window is built, because its default-constructed
    // QSettings finds its storage by them.
    QCoreApplication::setOrganizationName("Brindlewave");
    QCoreApplication::setApplicationName("Sonquill");
    QCoreApplication::setApplicationVersion("2.4");
    QGuiApplication::setDesktopFileName("sonquill");

    int nCode = 0;
    {
        // Destroyed before the application object, with the event loop over.
        MainWindow window;
        window.show();
        nCode = app.exec();
    }
    platform::endIfWorkRuns(nCode);
    return nCode;
}
