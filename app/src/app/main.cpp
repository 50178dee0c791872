// Vellumo: the desktop's message boxes and beeps, the application object's
// start-up, then the event loop until the program is left.
#include "core/speaker.h"
#include "gui/pixmiraapp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellumo"));
    // The frame decides when the program ends (its Exit path), not the last
    // window to close.
    QApplication::setQuitOnLastWindowClosed(false);
    installDesktopSystem();

    PixmiraApp vellumo;
    installDesktopVoice(vellumo.settings());
    if (!vellumo.initInstance())
        return 1;
    const int status = app.exec();
    uninstallVoice();
    return status;
}
