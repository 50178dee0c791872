// Opening a match for real: a search with the real grep, then double-clicks,
// the pane's context menu and the help pages, reaching programs that record
// how they were called through the private desktop of desktop_sandbox.h.
#include "printers.h"

#include "desktop_sandbox.h"
#include "grepfixture.h"
#include "gui_support.h"

#include "gui/richeditctrlex.h"
#include "gui/trawlexview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One report the view would have shown; caption stays empty for plain messages.
struct Message
{
    QString caption;
    QString text;
};

// The view with its messages and context menu popup replaced by recorders, so a test reads what
// would have appeared instead of seeing it shown.
class OpenView : public TrawlexView
{
public:
    using TrawlexView::TrawlexView;
    QList<Message> messages;
    QStringList menuTexts; // the context menu as it was last shown, "-" for a separator
    // Parallel to menuTexts: the enabled state of the action at the same index.
    QList<bool> menuEnabled;
    // Counts popUpContextMenu calls, so a test can tell that a right click reached the menu.
    int menusShown = 0;
    using TrawlexView::onGrepLine;

protected:
    // Plain messages are recorded with an empty caption, so both kinds share one list in the order
    // they came.
    void showMessage(const QString &text) override { messages.append({QString(), text}); }
    // The int argument is ignored; only caption and text are kept.
    void showCaptionedMessage(const QString &caption, const QString &text, int) override
    {
        messages.append({caption, text});
    }
    // Reads contextMenu()'s actions as the view left them when it asked for the popup, so the
    // texts and enabled states are the ones just prepared for the clicked line; the menu itself
    // never opens.
    void popUpContextMenu(const QPoint &) override
    {
        ++menusShown;
        menuTexts.clear();
        menuEnabled.clear();
        for (QAction *action : contextMenu()->actions()) {
            menuTexts.append(action->isSeparator() ? "-" : action->text());
            menuEnabled.append(action->isEnabled());
        }
    }
};

// A start handed to openSystem().startDetached once recordStart replaces it.
struct Start
{
    QByteArray program;
    QByteArrayList arguments;
};
// Global because recordStart is a plain function with nothing captured; SetUp empties it.
QList<Start> starts;

// Records program and arguments, ignores the callback and the error string, and reports success
// without starting anything, so no recorder call follows.
bool recordStart(const QByteArray &program, const QByteArrayList &arguments, std::function<void(int)>, QString *)
{
    starts.append({program, arguments});
    return true;
}

// A file name whose bytes are not valid UTF-8.
const QByteArray naiveName = "na\xefve-\xff.txt";

// C source with foo on line 3 and on the given line.
QByteArray cSource(int count, int matchAt)
{
    QByteArray text = "#include <stdio.h>\n";
    for (int i = 2; i <= count; ++i)
        text += i == matchAt || i == 3 ? "int foo(void);\n" : "int line" + QByteArray::number(i) + ";\n";
    return text;
}

// Each test gets a fresh settings file and search tree; the desktop recorder and the list of
// starts are shared and are cleared in SetUp.
class OpenTest : public ::testing::Test
{
protected:
    // A single instance for the whole program, installed by main before any test runs.
    DesktopSandbox &desktop = DesktopSandbox::instance();
    QTemporaryDir settingsDir;
    // Initialised from settingsDir, which is declared first and so already exists when this runs.
    TrawlexSettings settings{settingsDir.path() + "/trawlex.ini"};
    // Replaced by every search(), so settings changed between searches reach the next view.
    std::unique_ptr<OpenView> view;
    QTemporaryDir tree;

    void SetUp() override
    {
        desktop.clearCalls();
        starts.clear();
        // Each editor points at a recording program from the sandbox, so a start shows up as a
        // recorded call with its arguments.
        settings.setString(SettingKey::XEmacsPathname, '"' + desktop.bin("xemacs") + '"');
        settings.setString(SettingKey::UltraEditPathname, '"' + desktop.bin("ultraedit") + '"');
        settings.setString(SettingKey::NotepadPathname, '"' + desktop.bin("notepad") + '"');
        settings.setString(SettingKey::CodeWrightPathname, desktop.bin("codewright")); // unquoted works too
        // Every file contains foo, so each gets at least one result line; marked is the only one
        // made executable.
        write("x.c", cSource(20, 12), false);
        write("notes.txt", "foo here\n", false);
        write("%HOME%.txt", "foo\n", false);
        write("run.sh", "#!/bin/sh\necho foo\n", false);
        write("app.desktop", "[Desktop Entry]\nType=Application\nName=foo\nExec=/bin/true\n", false);
        write("marked", "foo\n", true);
    }
    // Some tests replace startDetached with recordStart; restoring the default keeps that out of
    // later tests.
    void TearDown() override { openSystem() = openDefaultSystem(); }

    void write(const QString &name, const QByteArray &content, bool executable)
    {
        QFile file(tree.path() + "/" + name);
        // ASSERT in a void helper returns only from the helper, and gtest still marks the test as
        // failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Only the owner's execute bit is added; notes.txt stays non-executable, which a later
        // test relies on.
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    QString path(const QString &name) const { return tree.path() + "/" + name; }

    // Starts the program's form and searches the tree for foo.
    void search()
    {
        view = std::make_unique<OpenView>(settings);
        view->initialUpdate();
        view->resize(800, 600);
        view->show();
        view->folderCombo()->setEditText(tree.path());
        view->patternCombo()->setEditText("foo");
        view->includeCombo()->setEditText("*");
        view->onSearch();
        // The search finishes asynchronously, so events are processed in 20 ms waits until the
        // view is idle or 20 seconds pass.
        QDeadlineTimer deadline(20000);
        while (view->isBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        ASSERT_FALSE(view->isBusy());
        // A message during the search ends the test; the stream, evaluated only on failure, prints
        // the first one.
        ASSERT_TRUE(view->messages.isEmpty()) << view->messages[0].text.toStdString();
    }
    // The pane line of a file's line (its results entry).
    int lineOf(const QString &name, int line) const
    {
        // The results entry is the encoded path, a tab and the number; indexOf gives -1 when
        // absent, and tests require more than 1 because entries 0 and 1 name no file.
        return allResults(*view).indexOf(QFile::encodeName(path(name)) + '\t' + QByteArray::number(line));
    }
    QString paneText(int line) const
    {
        return view->resultsPane()->lineText(line);
    }
    int separatorLine() const
    {
        // Starts at 2, past the lines that name no file, and takes the first entry with "--" but
        // no tab, the group separator; -1 when there is none.
        for (int i = 2; i < allResults(*view).size(); ++i)
            if (allResults(*view)[i].contains("--") && !allResults(*view)[i].contains('\t'))
                return i;
        return -1;
    }
    // A point in the pane's viewport on a pane line, scrolled into view.
    QPoint pointOn(int line)
    {
        RichEditCtrlEx *pane = view->resultsPane();
        // Scroll first, then let pending events run, so the point is read for the line where it
        // now shows.
        pane->scrollToLine(line);
        QCoreApplication::processEvents();
        // 4 pixels right of the line's start keeps the point off the pane's left edge.
        return pane->pointOf(PanePosition{line, 0}) + QPoint(4, 0);
    }
    void mouse(QEvent::Type type, Qt::MouseButton button, const QPoint &at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *viewport = view->resultsPane()->viewport();
        // The pressed buttons are none on release and the acting button otherwise; sendEvent
        // delivers the event at once, without the event loop.
        QMouseEvent event(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button, modifiers);
        QApplication::sendEvent(viewport, &event);
    }
    // Press, release, double-click, release: the order in which Qt delivers a real double click.
    void doubleClick(int line)
    {
        const QPoint at = pointOn(line);
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, at);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at);
        mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, at);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at);
    }
    // The view's popup override then records the menu instead of opening it.
    void rightClick(int line)
    {
        const QPoint at = pointOn(line);
        mouse(QEvent::MouseButtonPress, Qt::RightButton, at);
        mouse(QEvent::MouseButtonRelease, Qt::RightButton, at);
    }
};

} // namespace

TEST_F(OpenTest, DoubleClickOpensTheFileWithTheDesktopDefault)
{
    search();
    const int notes = lineOf("notes.txt", 1);
    ASSERT_GT(notes, 1);
    // The first entry names the desktop's default program for the file, here the sandbox recorder.
    rightClick(notes);
    ASSERT_EQ(view->menusShown, 1);
    EXPECT_EQ(view->menuTexts.value(0), "Open with System Default (recorder-default notes.txt)");

    // A double click starts that program with the full path as its only argument.
    doubleClick(notes);
    const QList<RecordedCall> calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].role, "recorder-default");
    EXPECT_EQ(calls[0].arguments, QStringList{path("notes.txt")});
    EXPECT_TRUE(view->messages.isEmpty());
}

TEST_F(OpenTest, VisualStudioAssociationFallsBackToTheDesktopOpen)
{
    search();
    const int match = lineOf("x.c", 12);
    ASSERT_GT(match, 1);
    rightClick(match);
    // For x.c the first entry names the program associated with C files and the line it goes to,
    // yet the double click passes only the path.
    EXPECT_EQ(view->menuTexts.value(0), "Open using System Default:   devenv.exe x.c -- goes to line 12");
    doubleClick(match);
    const QList<RecordedCall> calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].role, "devenv.exe");
    EXPECT_EQ(calls[0].arguments, QStringList{path("x.c")});
    EXPECT_TRUE(view->messages.isEmpty()) << "no running instance is reported silently";
}

TEST_F(OpenTest, EditorsOpenTheMatchAtItsLine)
{
    search();
    const int match = lineOf("x.c", 12);
    ASSERT_GT(match, 1);
    rightClick(match);
    // The default entry, the four editor entries with their line arguments, a separator and the
    // edit entries; all five open entries are enabled on a result line.
    EXPECT_EQ(view->menuTexts, (QStringList{
                                   "Open using System Default:   devenv.exe x.c -- goes to line 12",
                                   "Open using:  XEmacs +12 x.c",
                                   "Open using:  UltraEdit x.c -l12",
                                   "Open using:  Notepad x.c",
                                   "Open using:  CodeWright -G12 x.c",
                                   "-",
                                   "&Copy\tCtrl+C",
                                   "Select &All\tCtrl+A",
                               }));
    EXPECT_EQ(view->menuEnabled.mid(0, 5), QList<bool>(5, true));

    const struct
    {
        Editor editor;
        const char *role;
        QStringList arguments;
    } cases[] = {
        {Editor::XEmacs, "xemacs", {"+12", path("x.c")}},
        {Editor::UltraEdit, "ultraedit", {path("x.c"), "-l12"}},
        {Editor::Notepad, "notepad", {path("x.c")}},
        {Editor::CodeWright, "codewright", {"-G12", path("x.c")}},
    };
    // Each editor is triggered right after the right click, so it uses the line that click chose,
    // and must start its own recorder with the line number placed in that editor's argument order.
    for (const auto &c : cases) {
        desktop.clearCalls();
        view->openWithEditorAction(c.editor)->trigger();
        const QList<RecordedCall> calls = desktop.waitForCalls(1);
        ASSERT_EQ(calls.size(), 1) << c.role;
        EXPECT_EQ(calls[0].role, c.role);
        EXPECT_EQ(calls[0].arguments, c.arguments) << c.role;
    }
    EXPECT_TRUE(view->messages.isEmpty());
}

TEST_F(OpenTest, CtrlClickChoosesAContextLine)
{
    search();
    const int context = lineOf("x.c", 11);
    ASSERT_GT(context, 1);
    EXPECT_TRUE(paneText(context).contains("--")) << "a context line";
    // A plain press chooses no line; only a press with Ctrl makes a context line the clicked one.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, pointOn(lineOf("notes.txt", 1)));
    EXPECT_NE(view->clickedLine(), lineOf("notes.txt", 1)) << "a plain click chooses nothing";
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, pointOn(context), Qt::ControlModifier);
    EXPECT_EQ(view->clickedLine(), context);
    view->updateOpenActions(); // as the menu does when it opens
    EXPECT_EQ(view->openWithEditorAction(Editor::XEmacs)->text(), "Open using:  XEmacs +11 x.c");
    // The editor opens at the context line, 11, not at the match.
    view->openWithEditorAction(Editor::XEmacs)->trigger();
    const QList<RecordedCall> calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments, (QStringList{"+11", path("x.c")}));
}

TEST_F(OpenTest, LinesThatNameNoFileOpenNothing)
{
    search();
    openSystem().startDetached = recordStart;
    const int separator = separatorLine();
    ASSERT_GT(separator, 2);
    // Entries 0 and 1, the group separator and one past the last entry all name no file.
    for (int line : {0, 1, separator, int(allResults(*view).size())}) {
        // Double click and menu on each; startDetached is recorded, so any start at all would show
        // in starts.
        doubleClick(line);
        rightClick(line);
        EXPECT_EQ(view->clickedLine(), line);
        EXPECT_EQ(view->menuTexts.mid(0, 5), (QStringList{
                                                 "System Default (unknown)",
                                                 "Open using:  XEmacs +Linenumber filename",
                                                 "Open using:  UltraEdit filename -lLinenumber",
                                                 "Open using Notepad",
                                                 "Open using:  CodeWright -Glinenumber filename",
                                             }))
            << line;
        // All five open entries are disabled and show placeholder texts; triggering them anyway
        // must start nothing and report nothing.
        EXPECT_EQ(view->menuEnabled.mid(0, 5), QList<bool>(5, false)) << line;
        for (QAction *action : view->contextMenu()->actions().mid(0, 5))
            action->trigger();
    }
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(view->messages.isEmpty());
}

TEST_F(OpenTest, ScriptsDesktopEntriesAndProgramsOpenInTheNotepadEditor)
{
    search();
    for (const char *name : {"run.sh", "app.desktop", "marked"}) {
        desktop.clearCalls();
        const int line = lineOf(name, name == QLatin1String("run.sh") ? 2 : name == QLatin1String("app.desktop") ? 3 : 1);
        ASSERT_GT(line, 1) << name;
        // Scripts, desktop entries and executables open in the editor set as the notepad path
        // rather than in the desktop default, so none of them is run.
        doubleClick(line);
        const QList<RecordedCall> calls = desktop.waitForCalls(1);
        ASSERT_EQ(calls.size(), 1) << name;
        EXPECT_EQ(calls[0].role, "notepad") << name;
        EXPECT_EQ(calls[0].arguments, QStringList{path(name)});
    }

    // Without a Notepad path the desktop's program for plain text opens it.
    settings.setString(SettingKey::NotepadPathname, "");
    // A new search builds a new view, which reads the emptied setting.
    search();
    desktop.clearCalls();
    doubleClick(lineOf("run.sh", 2));
    const QList<RecordedCall> calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].role, "recorder-default");
    EXPECT_EQ(calls[0].arguments, QStringList{path("run.sh")});
    EXPECT_TRUE(view->messages.isEmpty());
}

TEST_F(OpenTest, FileNamesAreNotExpanded)
{
    search();
    // The name contains percent signs; the start must get them literally.
    doubleClick(lineOf("%HOME%.txt", 1));
    const QList<RecordedCall> calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments, QStringList{path("%HOME%.txt")});
}

TEST_F(OpenTest, HelpPagesOpenInTheBrowser)
{
    settings.setString(SettingKey::RegexExamplesAddress, "https://example.org/grep-examples");
    search();
    // The first help action opens a fixed address; the second opens the one stored in the
    // settings, so the browser recorder sees the changed setting.
    view->helpActions().value(0)->trigger();
    QList<RecordedCall> calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].role, "recorder-browser");
    EXPECT_EQ(calls[0].arguments, QStringList{"https://www.pcre.org/current/doc/html/pcre2pattern.html"});

    view->helpActions().value(1)->trigger();
    // The calls are not cleared in between, so two are expected and the second is the new one.
    calls = desktop.waitForCalls(2);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].arguments, QStringList{"https://example.org/grep-examples"});
}

TEST_F(OpenTest, EditorsThatCannotRunAreReported)
{
    // One editor path names a missing file, one a text file without execute permission, and one is
    // empty.
    settings.setString(SettingKey::XEmacsPathname, '"' + tree.path() + "/no-such-editor\"");
    settings.setString(SettingKey::UltraEditPathname, '"' + path("notes.txt") + '"');
    settings.setString(SettingKey::CodeWrightPathname, "");
    search();
    rightClick(lineOf("x.c", 12));
    EXPECT_FALSE(view->openWithEditorAction(Editor::CodeWright)->isEnabled()) << "no path, nothing to run";
    view->openWithEditorAction(Editor::XEmacs)->trigger();
    view->openWithEditorAction(Editor::UltraEdit)->trigger();
    // Triggering the disabled entry adds no message, so exactly two messages come, in trigger
    // order.
    view->openWithEditorAction(Editor::CodeWright)->trigger();
    ASSERT_EQ(view->messages.size(), 2);
    EXPECT_EQ(view->messages[0].caption, "Bad hInstApp");
    EXPECT_EQ(view->messages[0].text, "File not found. ");
    EXPECT_EQ(view->messages[1].text, "Access denied. ");
}

TEST_F(OpenTest, TheGrepChooserStoresItsChoiceForTheNextSearch)
{
    // Replaces the choice with answer and records the start name each call was given.
    class Chooser : public OpenView
    {
    public:
        using OpenView::OpenView;
        QString answer;
        QStringList starts;

    protected:
        QString chooseGrepProgram(const QString &startName) override
        {
            starts.append(startName);
            return answer;
        }
    };
    Chooser chooser(settings);
    chooser.initialUpdate();
    const QString before = chooser.grepPath();
    // answer is still empty, which counts as a cancel and leaves the path as it was.
    chooser.selectGrepProgramAction()->trigger();
    EXPECT_EQ(chooser.grepPath(), before) << "cancelled";
    chooser.answer = desktop.bin("xemacs");
    chooser.selectGrepProgramAction()->trigger();
    // Both calls start from the path held before, since the cancel changed nothing.
    EXPECT_EQ(chooser.starts, (QStringList{before, before}));
    // The chosen path is stored quoted, in the view and in the settings.
    EXPECT_EQ(chooser.grepPath(), '"' + desktop.bin("xemacs") + '"');
    EXPECT_EQ(settings.string(SettingKey::GrepPathname), '"' + desktop.bin("xemacs") + '"');
}

TEST_F(OpenTest, LinesPastSixtyFiveThousandOpenTheirOwnMatch)
{
    QByteArray many;
    // 66,000 lines of foo, so the last results lie past entry 65536.
    for (int i = 1; i <= 66000; ++i)
        many += "foo\n";
    search();
    // Written after the search, so the search itself does not list it.
    write("many.txt", many, false);
    // Far more lines than a search delivers in a test's time (the runner
    // paces them): grep's own output of the same search, handed over
    // directly.
    QProcess grep;
    grep.setProgram(unquotedPath(view->grepPath()));
    // grep gets the arguments and environment the view builds for this pattern, file and folder,
    // so its output has the form the view reads.
    grep.setArguments(grepArguments({view->grepPath(), "foo", "many.txt", tree.path()}));
    grep.setEnvironment(grepEnvironment(QProcessEnvironment::systemEnvironment()));
    grep.start();
    ASSERT_TRUE(grep.waitForFinished(60000));
    QByteArrayList lines = grep.readAllStandardOutput().split('\n');
    // The output ends with a line feed, so split leaves an empty last element.
    lines.removeLast();
    ASSERT_EQ(lines.size(), 66000);
    // Hidden while the lines are added, and linesAppended is called once for all of them.
    view->hide(); // nothing to lay out on the way
    for (const QByteArray &line : lines)
        view->onGrepLine(line);
    view->resultsPane()->linesAppended();
    view->show();
    openSystem().startDetached = recordStart;
    const int line = lineOf("many.txt", 65990);
    ASSERT_GT(line, 65536);
    doubleClick(line);
    ASSERT_EQ(starts.size(), 1);
    // The start goes through recordStart and gets the path's encoded bytes, so a line that far
    // down still opens its own file.
    EXPECT_EQ(starts[0].arguments, QByteArrayList{QFile::encodeName(path("many.txt"))});
    EXPECT_EQ(view->clickedLine(), line);
    view->updateOpenActions();
    // The editor entry carries the full line number, 65990.
    EXPECT_EQ(view->openWithEditorAction(Editor::XEmacs)->text(), "Open using:  XEmacs +65990 many.txt");
}

TEST_F(OpenTest, AFileNameThatIsNotUtf8OpensByItsBytes)
{
    const QByteArray file = QFile::encodeName(tree.path()) + '/' + naiveName;
    // Written with fopen on the raw bytes, since the name is not valid UTF-8; the file on disk is
    // named by exactly these bytes.
    FILE *out = fopen(file.constData(), "wb");
    ASSERT_NE(out, nullptr);
    fputs("a foo line\n", out);
    fclose(out);
    search();
    const int line = static_cast<int>(allResults(*view).indexOf(file + "\t1"));
    ASSERT_GT(line, 1) << "the results entry keeps grep's bytes";
    // The pane shows the name's bytes as Latin-1 characters, while the entry keeps them as they
    // are.
    EXPECT_TRUE(paneText(line).startsWith(QString::fromLatin1("na\xefve-\xff.txt, +1"))) << "shown as Latin-1";

    // The start gets the very bytes; the desktop's program opens the file.
    doubleClick(line);
    QList<RecordedCall> calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].role, "recorder-default");
    // The start's raw arguments must equal the name's bytes exactly.
    EXPECT_EQ(calls[0].rawArguments, QByteArrayList{file});
    EXPECT_TRUE(view->messages.isEmpty()) << view->messages.value(0).text.toStdString();

    desktop.clearCalls();
    view->updateOpenActions(); // as the menu does when it opens
    view->openWithEditorAction(Editor::XEmacs)->trigger();
    calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    // The editor gets the line argument and the same bytes.
    EXPECT_EQ(calls[0].rawArguments, (QByteArrayList{"+1", file}));

    // With recordStart in place, the program and arguments are checked as bytes and nothing
    // starts.
    openSystem().startDetached = recordStart;
    view->openWithEditorAction(Editor::UltraEdit)->trigger();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].program, QFile::encodeName(desktop.bin("ultraedit")));
    EXPECT_EQ(starts[0].arguments, (QByteArrayList{file, "-l1"}));
    ::unlink(file.constData()); // a name the temporary folder cannot remove
}

// xdg-open says only by its exit status that no program opens the file.
TEST_F(OpenTest, AFailingDesktopOpenIsReported)
{
    search();
    QTemporaryDir bin;
    QFile failing(bin.path() + "/xdg-open");
    // A script named xdg-open that writes an error and exits with status 3, put first on PATH.
    ASSERT_TRUE(failing.open(QIODevice::WriteOnly));
    failing.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    failing.close();
    failing.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // PATH holds the script's folder only for the double click.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    doubleClick(lineOf("notes.txt", 1));
    qputenv("PATH", oldPath);
    QDeadlineTimer deadline(20000);
    // The failure shows only in the exit status, which comes later, so events are processed until
    // a message appears or 20 seconds pass.
    while (view->messages.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(view->messages.size(), 1);
    EXPECT_EQ(view->messages[0].caption, "Bad hInstApp");
    EXPECT_EQ(view->messages[0].text, "File association not available. ");
    // No recorder ran: the script took the start.
    EXPECT_TRUE(desktop.calls().isEmpty());
}

// With no editor stored, XEmacs is found on PATH and Notepad is the
// desktop's program for plain text.
TEST_F(OpenTest, EditorsWithoutAStoredPathAreFound)
{
    settings.setString(SettingKey::XEmacsPathname, "");
    settings.setString(SettingKey::NotepadPathname, "");
    settings.setString(SettingKey::UltraEditPathname, "");
    QTemporaryDir bin;
    for (const char *name : {"emacsclient", "emacs"}) {
        // Two read-only, executable copies of the recorder, under the two names the editor lookup
        // looks for on PATH.
        ASSERT_TRUE(QFile::copy(desktop.bin("xemacs"), bin.path() + '/' + name));
        QFile::setPermissions(bin.path() + '/' + name, QFile::ReadOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    search();
    rightClick(lineOf("x.c", 12));
    // Entries 1 to 4 are the editors: the first is found on PATH, the second has no path and is
    // disabled, the notepad entry falls back to the desktop and the last keeps its stored path.
    EXPECT_EQ(view->menuEnabled.mid(1, 4), (QList<bool>{true, false, true, true}));
    view->openWithEditorAction(Editor::XEmacs)->trigger();
    QList<RecordedCall> calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].role, "xemacs") << "the copies record as the editor they were made from";
    // The first copy is started with the second named as its alternate editor, then the line and
    // the path.
    EXPECT_EQ(calls[0].arguments, (QStringList{"--alternate-editor=" + bin.path() + "/emacs", "+12", path("x.c")}));

    desktop.clearCalls();
    view->openWithEditorAction(Editor::Notepad)->trigger();
    calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    // With no notepad path, the desktop's default recorder opens the file.
    EXPECT_EQ(calls[0].role, "recorder-default");
    EXPECT_EQ(calls[0].arguments, QStringList{path("x.c")});
    qputenv("PATH", oldPath);
    EXPECT_TRUE(view->messages.isEmpty());
}

// grep writes a name with a line feed over two lines of output: with the
// name ended by a NUL it is read back whole, shown escaped on one pane
// line, and opened by its very bytes.
TEST_F(OpenTest, AFileNameWithControlCharactersIsReadWholeAndOpensByItsBytes)
{
    // The name holds a line feed and a tab; the file's second line becomes the context line after
    // the match.
    const QByteArray file = QFile::encodeName(tree.path()) + "/two\nlines\t.txt";
    FILE *out = fopen(file.constData(), "wb");
    ASSERT_NE(out, nullptr);
    fputs("a foo line\nsecond\n", out);
    fclose(out);
    search();
    const QByteArrayList results = allResults(*view);
    const int line = static_cast<int>(results.indexOf(file + "\t1"));
    ASSERT_GT(line, 1) << "one entry for the file's line, with grep's bytes";
    EXPECT_EQ(results.value(line + 1), file + "\t2") << "its context line";
    // The pane escapes the line feed and the tab as backslash sequences, keeping each line on one
    // pane line; the context line is marked with "--".
    EXPECT_EQ(paneText(line), "two\\nlines\\t.txt, +1      \ta foo line");
    EXPECT_EQ(paneText(line + 1), "two\\nlines\\t.txt, +2    --\tsecond");
    // From entry 2 on, no pane line may show an escape byte.
    for (int i = 2; i < results.size(); ++i)
        EXPECT_FALSE(paneText(i).contains("\x1b")) << "no line shows grep's escapes: " << paneText(i).toStdString();

    doubleClick(line);
    QList<RecordedCall> calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].role, "recorder-default");
    // The desktop start, and below the editor, get the name's exact bytes.
    EXPECT_EQ(calls[0].rawArguments, QByteArrayList{file});
    EXPECT_TRUE(view->messages.isEmpty()) << view->messages.value(0).text.toStdString();

    desktop.clearCalls();
    view->updateOpenActions();
    view->openWithEditorAction(Editor::XEmacs)->trigger();
    calls = desktop.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].rawArguments, (QByteArrayList{"+1", file}));
}
