// The Wireless Capture dialog of the running program: the command, Start
// Watch, the folder browser, failures, and starting a watch while a page
// is being read.
#include "engine_stub.h"
#include "gui_support.h"
#include "watch_support.h"

#include "core/commands.h"
#include "gui/dirwatcherdlg.h"
#include "gui/pixmiradoc.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture for the Wireless Capture tests: it starts the program and sets up a recorder of its
// system calls, an engine stub and two temporary folders. One folder is the one watched, and the
// other is where page files are written before `cp` copies them into the watched folder. Each test
// opens the dialog through the command, sets the folder, and starts the watch by click or by
// `onStartWatch()`. It then waits on the stub's call count and checks the dialog's log, the stored
// settings, the spoken text and the messages that were shown.
struct CaptureProgram
{
    SystemRecorder record;
    QTemporaryDir dir;
    QTemporaryDir outside;
    StartedProgram program;
    EngineStub engine;

    explicit CaptureProgram(std::initializer_list<std::pair<const char *, const char *>> values = {})
        : program(values)
    {
        // Resets these program globals so that state left by an earlier test in the same process
        // does not carry over.
        bScannerMode = false;
        nScannedImages = 0;
        hArrivedImage.reset();
        // The stub answers with a page's position in order of calls, so index 0 gives "page 1" and
        // index 1 gives "page 2". The tests compare this text with what the program shows and
        // speaks.
        engine.answer = [](size_t index, const EngineCall &) { return "page " + std::to_string(index + 1); };
    }
    // Clears the global again so it does not outlive this test's program.
    ~CaptureProgram() { hArrivedImage.reset(); }
    DirWatcherDlg *dialog() const { return program.app->watcherDialog(); }
    DirWatcherDlg *open()
    {
        EXPECT_TRUE(program.frame()->sendCommand(Command::WirelessCapture));
        return dialog();
    }
    QString page(const QString &name) const
    {
        const QString path = outside.path() + u'/' + name;
        writePage(path);
        return path;
    }
    // Returns whether the stub reached `count` calls before `waitFor` returned, which the tests
    // assert on.
    bool read(size_t count) { return waitFor([&] { return engine.calls.size() >= count; }); }
    QStringList lines() const
    {
        // Gathers the text of the dialog's log, in display order.
        QStringList all;
        for (int i = 0; i < dialog()->log()->count(); ++i)
            all.append(dialog()->log()->item(i)->text());
        return all;
    }
};

} // namespace

TEST(WirelessCapture, TheCommandShowsOneDialogWithTheStoredFolder)
{
    // The stored folder is seeded here so the test can see it loaded into the folder field.
    CaptureProgram p({{"FilterConfig/EyeFiPath", "/somewhere/card"}});
    EXPECT_TRUE(p.program.frame()->commandAction(Command::WirelessCapture)->isEnabled());
    DirWatcherDlg *dialog = p.open();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "Wireless Capture");
    EXPECT_EQ(dialog->folderEdit()->text(), "/somewhere/card");
    EXPECT_EQ(dialog->startButton()->text(), "Start Watch");
    EXPECT_EQ(dialog->browseButton()->text(), "...");
    // Running the command again while the dialog is showing gives back the same window rather than
    // making a new one.
    EXPECT_EQ(p.open(), dialog) << "the same dialog again";
    QTest::keyClick(dialog->folderEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible()) << "Enter does not close it";
    // `writes` holds every setting the program stored, as "key=value".
    EXPECT_TRUE(p.program.writes.isEmpty()) << "showing stores nothing";
}

TEST(WirelessCapture, StartWatchHidesStoresAndReadsEachPageOnceAndEscKeepsWatching)
{
    // With `F1Speech` set the program speaks, and the recorder keeps the spoken text.
    CaptureProgram p({{"FilterConfig/F1Speech", "1"}});
    DirWatcherDlg *dialog = p.open();
    dialog->folderEdit()->setText(p.dir.path());
    // Clears speech from before Start Watch so that only the page's text is compared later.
    p.record->spoken.clear();
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(p.program.writes, QStringList{"FilterConfig/EyeFiPath=" + p.dir.path()});
    run("cp", {p.page("one.png"), p.dir.path()});
    ASSERT_TRUE(p.read(1));
    ASSERT_TRUE(p.program.app->documents()->activeDocument());
    EXPECT_EQ(p.program.app->documents()->activeDocument()->title(), "Scanned Image1");
    // The stub answered "page 1", and the program shows and speaks it with a trailing newline.
    EXPECT_EQ(p.engine.shown, std::vector<std::string>{"page 1\n"});
    EXPECT_EQ(p.record->spoken, QByteArrayList{"page 1\n"});

    p.open();
    // Esc only hides the dialog; the second copy below shows the watch goes on.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    run("cp", {p.page("two.png"), p.dir.path()});
    ASSERT_TRUE(p.read(2));
    // Extra time lets a duplicate read of either page happen, so the count of 2 proves each page
    // was read once.
    runFor(800);
    EXPECT_EQ(p.engine.calls.size(), 2u);
    EXPECT_EQ(p.lines(), (QStringList{"Directory Watch Started: " + p.dir.path(),
                                      "File Added: " + p.dir.path() + "/one.png",
                                      "File Added: " + p.dir.path() + "/two.png"}));
}

TEST(WirelessCapture, AFolderThatCannotBeWatchedIsSaidAndNeitherWatchedNorStored)
{
    CaptureProgram p;
    const QString file = p.page("page.png");
    DirWatcherDlg *dialog = p.open();
    dialog->folderEdit()->setText(p.dir.path());
    // A working watch is started first, so each failing case can show that it leaves that watch in
    // place.
    dialog->onStartWatch();
    ASSERT_EQ(p.program.writes, QStringList{"FilterConfig/EyeFiPath=" + p.dir.path()});
    const struct
    {
        const char *what;
        QString folder;
        uint32_t error;
    } cases[] = {
        {"a file", file, WatchError::BadPathname},
        {"a folder that does not exist", p.dir.path() + "/missing", WatchError::NotFound},
        {"nothing", QString(), WatchError::InvalidParameter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        p.record->messages.clear();
        p.open();
        // Focus is moved off the folder field so the later check proves the failure puts it back.
        dialog->startButton()->setFocus();
        dialog->folderEdit()->setText(c.folder);
        QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
        // The message has the form "title|text", and its text holds the error wording followed by
        // the rejected folder.
        EXPECT_EQ(p.record->messages,
                  QStringList{"Vellumo|Failed to start watch:\n" + FormatErrorMessage(c.error) + "\n" + c.folder});
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays to mend the folder";
        EXPECT_EQ(dialog->focusWidget(), dialog->folderEdit());
        EXPECT_EQ(dialog->folderEdit()->selectedText(), c.folder);
        EXPECT_EQ(p.program.writes.size(), 1) << "nothing stored";
        // The watched folder is still the first one, so a bad folder never replaces the running
        // watch.
        EXPECT_EQ(dialog->watcher().watchedDirectories(), QStringList{p.dir.path()}) << "the running watch goes on";
    }
    EXPECT_EQ(FormatErrorMessage(161), "The path does not name a folder.");
    run("cp", {p.page("a.png"), p.dir.path()});
    ASSERT_TRUE(p.read(1));
    runFor(100);
    EXPECT_EQ(p.lines(), (QStringList{"Directory Watch Started: " + p.dir.path(),
                                      "File Added: " + p.dir.path() + "/a.png"}));
}

TEST(WirelessCapture, ShownAgainTheDialogHasTheFocusOnTheFolderField)
{
    CaptureProgram p;
    DirWatcherDlg *dialog = p.open();
    EXPECT_EQ(dialog->focusWidget(), dialog->folderEdit());
    dialog->folderEdit()->setText(p.dir.path());
    // As in the failure test, focus starts elsewhere so reopening must move it to the folder
    // field.
    dialog->startButton()->setFocus();
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    ASSERT_FALSE(dialog->isVisible());
    p.open();
    EXPECT_EQ(dialog->focusWidget(), dialog->folderEdit()) << "after Start Watch";
    EXPECT_EQ(dialog->folderEdit()->selectedText(), p.dir.path()) << "typing names a new folder";
    dialog->browseButton()->setFocus();
    // Esc is pressed with the browse button focused to show that reopening resets focus after Esc
    // as well.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_FALSE(dialog->isVisible());
    p.open();
    EXPECT_EQ(dialog->focusWidget(), dialog->folderEdit()) << "after Esc";
}

TEST(WirelessCapture, AWatchWhoseFolderGoesAwaySaysSoInTheListTheStatusBarAndAloud)
{
    CaptureProgram p({{"FilterConfig/F1Speech", "1"}});
    const QString card = p.outside.path() + "/card";
    ASSERT_TRUE(QDir().mkdir(card));
    DirWatcherDlg *dialog = p.open();
    dialog->folderEdit()->setText(card);
    dialog->onStartWatch();
    ASSERT_FALSE(dialog->isVisible());
    p.record->spoken.clear();
    // The watched folder is removed from under the watch, and the program should report the end
    // itself.
    run("rm", {"-r", card});
    const QString ended = "Directory watch ended: " + card + ". The folder does not exist.";
    ASSERT_TRUE(waitFor([&] { return p.lines().contains(ended); })) << p.lines().join('\n').toStdString();
    EXPECT_EQ(p.program.frame()->statusText(), ended);
    // The same sentence goes to the log, the status bar and speech, and speech receives it as
    // Latin-1 bytes.
    EXPECT_EQ(p.record->spoken, QByteArrayList{ended.toLatin1()});
    EXPECT_TRUE(dialog->watcher().watchedDirectories().isEmpty());
    // Made again, the folder is watched again by Start Watch.
    ASSERT_TRUE(QDir().mkdir(card));
    p.open();
    // Start Watch must set up a fresh watch, since the ended one is gone from
    // `watchedDirectories()`.
    dialog->onStartWatch();
    run("cp", {p.page("one.png"), card});
    EXPECT_TRUE(p.read(1));
}

TEST(WirelessCapture, BrowsingToASubfolderThenStartingRunsOneWatch)
{
    CaptureProgram p;
    const QString sub = p.dir.path() + "/DCIM";
    ASSERT_TRUE(QDir().mkdir(sub));
    DirWatcherDlg *dialog = p.open();
    dialog->folderEdit()->setText(p.dir.path());
    dialog->onStartWatch();
    p.open();
    onNextDialog<QFileDialog>([&](QFileDialog *browser) {
        EXPECT_EQ(browser->windowTitle(), "Select the Directory you wish to monitor...");
        // Canonical paths are compared so that a temporary folder reached through a symlink still
        // matches the dialog's spelling of it.
        EXPECT_EQ(QDir(browser->directory()).canonicalPath(), QDir(p.dir.path()).canonicalPath());
        browser->setDirectory(sub);
        static_cast<QDialog *>(browser)->accept();
    });
    dialog->onBrowse();
    EXPECT_EQ(QDir(dialog->folderEdit()->text()).canonicalPath(), QDir(sub).canonicalPath());
    EXPECT_EQ(p.program.writes.size(), 1) << "browsing stores nothing";
    dialog->onStartWatch();
    // Starting on the subfolder replaces the parent's watch, so only one folder is watched.
    EXPECT_EQ(dialog->watcher().watchedDirectories(), QStringList{dialog->folderEdit()->text()});
    run("cp", {p.page("a.png"), sub});
    ASSERT_TRUE(p.read(1));
    runFor(1000);
    // If both folders were watched, a file in the subfolder could be picked up twice; the wait
    // above gives time for that to show.
    EXPECT_EQ(p.engine.calls.size(), 1u) << "read once, not by each of two watches";
    EXPECT_EQ(p.lines().mid(0, 3), (QStringList{"Directory Watch Started: " + p.dir.path(),
                                                "Stopped watching directory: " + p.dir.path(),
                                                "Directory Watch Started: " + dialog->folderEdit()->text()}));
    // The four log lines are the three above plus one "File Added" for a.png.
    EXPECT_EQ(p.lines().size(), 4);
    // Cancelling the browser changes nothing.
    const QString before = dialog->folderEdit()->text();
    onNextDialog<QFileDialog>([](QFileDialog *browser) { browser->reject(); });
    dialog->onBrowse();
    EXPECT_EQ(dialog->folderEdit()->text(), before);
}

TEST(WirelessCapture, StartWatchWhileAPageIsBeingReadReturns)
{
    // Fails by the test's time limit, not by hanging the suite.
    CaptureProgram p;
    QTemporaryDir second;
    DirWatcherDlg *dialog = p.open();
    dialog->folderEdit()->setText(p.dir.path());
    dialog->onStartWatch();
    qint64 took = -1;
    // This answer runs while the program is reading a page. It restarts the watch on a second
    // folder from inside that read and times how long `onStartWatch()` takes to return.
    p.engine.answer = [&](size_t, const EngineCall &) {
        QElapsedTimer timer;
        timer.start();
        dialog->folderEdit()->setText(second.path());
        dialog->onStartWatch();
        took = timer.elapsed();
        return std::string("read");
    };
    run("cp", {p.page("a.png"), p.dir.path()});
    ASSERT_TRUE(p.read(1));
    EXPECT_GE(took, 0);
    // A return under five seconds counts as not blocked by the read that is in progress.
    EXPECT_LT(took, 5000);
    EXPECT_EQ(dialog->watcher().watchedDirectories(), QStringList{second.path()});
    p.engine.answer = {};
    // A page copied into the second folder is read, which proves that the watch started during the
    // read works.
    run("cp", {p.page("b.png"), second.path()});
    EXPECT_TRUE(p.read(2));
}
