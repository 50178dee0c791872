// Trawlex: wires the settings store and the search form into a window.
#include "core/trawlexsettings.h"
#include "gui/trawlexview.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillane"));
    QCoreApplication::setApplicationName(QStringLiteral("Search in Files"));

    TrawlexSettings settings;
    TrawlexView view(settings);
    view.setWindowTitle(QStringLiteral("Search in Files"));
    view.initialUpdate();
    view.resize(view.sizeHint().expandedTo(QSize(720, 520)));
    view.show();
    return app.exec();
}
