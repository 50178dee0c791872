// Trawlex: the settings store, the main frame with the search form, shown
// where it was when it last closed.
#include "core/trawlexsettings.h"
#include "gui/mainframe.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillane"));
    QCoreApplication::setApplicationName(QStringLiteral("Search in Files"));

    TrawlexSettings settings;
    MainFrame frame(settings);
    frame.activateFrame(ShowNormal);
    return app.exec();
}
