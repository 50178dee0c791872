// The watched folder's whole road on a real X display (Xvfb): the program
// starts with a watched folder stored, the user starts the watch in
// Wireless Capture, a rendered page is copied into the folder, and the
// text window shows what the command-line reader prints for that page,
// and the speech layer is given the same text.
#include "gui_support.h"
#include "watch_support.h"

#include "core/commands.h"
#include "gui/dirwatcherdlg.h"
#include "gui/pixmiradoc.h"

#include "text_utf8.h"

#include <QFont>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A letter page at 200 dpi: three lines of serif text, black on white.
void renderPage(const QString &path)
{
    QImage page(1600, 520, QImage::Format_Grayscale8);
    page.fill(255);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(44);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const char *lines[] = {
        "A reading machine reads each page",
        "that arrives in the watched folder",
        "aloud, once, as soon as it is there.",
    };
    int y = 120;
    for (const char *line : lines) {
        painter.drawText(100, y, QString::fromLatin1(line));
        y += 120;
    }
    painter.end();
    ASSERT_TRUE(page.save(path, "PNG"));
}

} // namespace

TEST(WatchedFolderRoad, APageCopiedInIsShownAsTheReaderPrintsItAndSpoken)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QTemporaryDir card;
    QTemporaryDir outside;
    SystemRecorder record;
    StartedProgram program({{"FilterConfig/EyeFiPath", qPrintable(card.path())},
                            {"FilterConfig/F1Speech", "1"},
                            {"FilterConfig/FlowLayout", "0"}});
    bScannerMode = false;
    hArrivedImage.reset();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.frame()));

    program.frame()->commandAction(Command::WirelessCapture)->trigger();
    DirWatcherDlg *dialog = program.app->watcherDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->folderEdit()->text(), card.path());
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    const QString page = outside.path() + "/letter.png";
    renderPage(page);
    QProcess reader;
    reader.start(QStringLiteral(VELLUMO_OCR), {page});
    ASSERT_TRUE(reader.waitForFinished(120000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QString printed = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(printed.contains(QStringLiteral("reading machine"))) << printed.toStdString();

    record->spoken.clear();
    run("cp", {page, card.path()});
    ASSERT_TRUE(waitFor([&] { return !program.text()->toPlainText().trimmed().isEmpty(); }, 120000));
    EXPECT_EQ(program.text()->toPlainText().trimmed(), printed);
    // The frame comes to the front to show the page (the dialog's hiding
    // left no window active): the page is heard, and no "Vellumo Ready"
    // talks over it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(program.frame()));
    QCoreApplication::processEvents();
    QStringList spoken;
    for (const QByteArray &text : record->spoken)
        spoken.append(QString::fromStdString(cp1252_to_utf8(text.toStdString())).trimmed());
    EXPECT_EQ(spoken, QStringList{printed});
    ASSERT_TRUE(program.app->documents()->activeDocument());
    EXPECT_EQ(program.app->documents()->activeDocument()->title(), "Scanned Image1");
}
