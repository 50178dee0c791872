// A child of the start-up test: the program's start, offscreen, with the
// user's settings file wherever XDG_CONFIG_HOME puts it. It leaves as soon
// as the event loop runs and prints the status bar's text on the way out.
#include "gui/mainframe.h"
#include "gui/pixmiraapp.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    PixmiraApp vellumo;
    if (!vellumo.initInstance())
        return 2;
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    const int status = QApplication::exec();
    std::fprintf(stderr, "status bar: %s\n", qPrintable(vellumo.mainFrame()->statusText()));
    return status;
}
