#include "aboutframe.h"
#include "sonquillresources.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    sonquillInitResources();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Brindlewave");
    QCoreApplication::setApplicationName("Sonquill");
    QCoreApplication::setApplicationVersion("2.4");
    QGuiApplication::setDesktopFileName("sonquill");

    // Until the main window exists the program shows its about box.
    AboutFrame about;
    about.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                         | Qt::WindowCloseButtonHint);
    about.setWindowModality(Qt::ApplicationModal);
    about.show();
    return app.exec();
}
