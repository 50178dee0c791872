// A child of the export test: the whole program, offscreen, exports its
// text window with F8 and returns the status the program ends with. The
// desktop's message boxes go to standard error. Its one argument is a
// folder for its settings and the MP3.
#include "core/commands.h"
#include "core/mp3export.h"
#include "core/speaker.h"
#include "gui/mainframe.h"
#include "gui/pixmiraapp.h"
#include "gui/textwindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    setMp3ExportWait([](int) {});
    int status = 0;
    {
        auto store = std::make_unique<VellumoSettings>(folder + QStringLiteral("/vellumo.ini"));
        store->setString(VellumoKey::MP3BasePath, folder + QStringLiteral("/out"));
        PixmiraApp vellumo(std::move(store));
        if (!vellumo.initInstance())
            return 2;
        TerInsertText(vellumo.mainFrame()->textWindow(), "Nothing will encode this.", -1, -1, true);
        QTimer::singleShot(0, [&vellumo] { vellumo.mainFrame()->sendCommand(Command::ExportMp3); });
        QTimer::singleShot(60000, [] { QCoreApplication::exit(3); });
        status = QApplication::exec();
        std::fprintf(stderr, "quit with status %d\n", status);
    }
    setMp3ExportWait({});
    return status;
}
