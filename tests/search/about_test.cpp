// The About box: reached from the Help menu, showing the version that the
// build embedded.
#include "modal_dialog.h"
#include "printers.h"

#include "core/versioninfo.h"
#include "gui/aboutdlg.h"
#include "gui/mainframe.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

TEST(AboutDlg, ShowsTheEmbeddedVersion)
{
    // Only the last two parts of this settings path are checked in the note below.
    AboutDlg about("/home/someone/.config/Quillane/Search in Files.conf");
    EXPECT_EQ(about.windowTitle(), "About Trawlex");
    EXPECT_EQ(about.findChild<QLabel *>("title")->text(), "Trawlex, A windows wrapper for Cygwin Grep");
    const QString shown = about.versionLabel()->text();
    // The label must show exactly the text versionText() builds.
    EXPECT_EQ(shown, about.versionText());
    EXPECT_TRUE(shown.contains("ProductVersion = " TRAWLEX_VERSION "\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("ProductName = Search in Files\n")) << shown.toStdString();
    // Each string checked above ends with its own newline, so eight newlines means eight strings.
    EXPECT_EQ(shown.count('\n'), 8) << "one line per string: " << shown.toStdString();
    EXPECT_TRUE(about.findChild<QLabel *>("note")->text().contains("Quillane/Search in Files.conf"));
}

TEST(AboutDlg, HelpMenuOpensIt)
{
    QTemporaryDir dir;
    TrawlexSettings settings(dir.path() + "/trawlex.ini");
    MainFrame frame(settings);
    frame.activateFrame(ShowNormal);
    ASSERT_NE(frame.helpMenu(), nullptr);
    // The About action has to be the first entry of the Help menu.
    EXPECT_EQ(frame.helpMenu()->actions().value(0), frame.aboutAction());

    QString seenTitle;
    QString seenVersion;
    // This is queued before trigger() because the dialog runs modally. Its title and label are
    // copied while it is still open, and accept() lets trigger() return.
    onNextDialog<AboutDlg>([&](AboutDlg *about) {
        seenTitle = about->windowTitle();
        seenVersion = about->versionLabel()->text();
        about->accept();
    });
    frame.aboutAction()->trigger();
    // trigger() returns only after the dialog closes, so the copied values are already set here.
    EXPECT_EQ(seenTitle, "About Trawlex");
    EXPECT_TRUE(seenVersion.contains("FileVersion = " TRAWLEX_VERSION));
}
