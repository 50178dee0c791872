// Opening a match, the parts without a desktop: results entries, base names,
// Visual Studio versions, editor command lines, menu texts, and how a start
// is checked and reported.
#include "printers.h"

#include "core/openmatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// One started program as the recorder saw it; ended is empty when the caller does not watch the
// program's end.
struct Start
{
    QByteArray program;
    QByteArrayList arguments;
    std::function<void(int)> ended;
};
// Starts recorded by recordStart. This state is shared by every RecordedStarts test, and SetUp
// clears it.
QList<Start> starts;
// Chooses whether recordStart reports success. SetUp sets it back to true, so a test that sets it
// to false affects only itself.
bool startSucceeds = true;

// Stands in for openSystem().startDetached, so nothing is really run. The start is recorded even
// when it is made to fail. The error text is written only when the caller passes a place for it.
bool recordStart(const QByteArray &program, const QByteArrayList &arguments, std::function<void(int)> ended,
                 QString *error)
{
    starts.append({program, arguments, std::move(ended)});
    if (!startSucceeds && error)
        *error = QStringLiteral("execve: out of luck");
    return startSucceeds;
}

// A non-UTF-8 name: its bytes are not valid in the locale's encoding.
const QByteArray naiveName = "na\xefve-\xff.txt";

// Writes through fopen with the raw bytes of the path, so a name that is not valid in the locale's
// encoding is created exactly as given. A failed ASSERT returns only from this helper, not from
// the test.
void writeBytes(const QByteArray &path, const QByteArray &content)
{
    FILE *file = fopen(path.constData(), "wb");
    ASSERT_NE(file, nullptr) << path.constData();
    fwrite(content.constData(), 1, static_cast<size_t>(content.size()), file);
    fclose(file);
}

class RecordedStarts : public ::testing::Test
{
protected:
    // Each test starts with no recorded starts and with starts succeeding, and every start goes to
    // recordStart.
    void SetUp() override
    {
        starts.clear();
        startSucceeds = true;
        openSystem().startDetached = recordStart;
    }
    // Puts back the real start, so later tests outside this fixture run programs for real.
    void TearDown() override { openSystem() = openDefaultSystem(); }
};

// Gives the owner read and write access, plus execute when asked. The execute bit is what makes a
// plain file count as a program, or as a launcher in the launcher test.
void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
}

} // namespace

TEST(OpenMatch, EntriesNameAFileAndALine)
{
    const QByteArrayList results = {
        "Searching...", "", "\x1b[36m--\x1b[m", "grep: sub: Permission denied", "dir/x.c\t12",
        "dir/x.c\t  -7abc", "dir/x.c\t", "\tfoo", "a\tb\t3", "src/y.h\t99999999999", "src/y.h\t+41",
    };
    const struct
    {
        int clicked;
        bool names;
        const char *file;
        int line;
    } cases[] = {
        {0, false, "", -1}, {1, false, "", -1}, {2, false, "", -1},
        {3, false, "", -1},  {4, true, "dir/x.c", 12}, {5, true, "dir/x.c", -7}, {6, true, "dir/x.c", 0},
        {7, false, "", -1},  {8, true, "a", 0}, {9, true, "src/y.h", 2147483647}, {10, true, "src/y.h", 41},
    };
    // The outputs start with stale values, so each case also shows that a line that names no file
    // resets them to "" and -1.
    for (const auto &c : cases) {
        QByteArray file = "stale";
        int line = 5;
        EXPECT_EQ(resultFileAndLine(results[c.clicked], file, line), c.names) << c.clicked;
        EXPECT_EQ(file, QByteArray(c.file)) << c.clicked;
        EXPECT_EQ(line, c.line) << c.clicked;
    }
}

// The base name is what follows the last slash or backslash. A text with no separator, or one that
// ends in a separator, gives "". Other bytes, such as a CR, are kept as they are.
TEST(OpenMatch, BaseNames)
{
    ResultLocator locator;
    const struct
    {
        const char *text;
        const char *base;
    } cases[] = {
        {"C:/src/x.c", "x.c"},     {"C:\\Program Files\\IDE\\devenv.exe", "devenv.exe"},
        {"/usr/bin/gedit", "gedit"}, {"x.c", ""}, {"dir/", ""}, {"-r/dash.c", "dash.c"},
        {"dir/cr\rname.txt", "cr\rname.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(locator.baseName(c.text), QByteArray(c.base)) << c.text;
}

// The version comes from the folder name, in any case and with either separator. A year-named
// folder maps to its numbered version: 2003 gives 7.1 and 2002 gives 7.0. A path that names no
// known version gives "".
TEST(OpenMatch, VisualStudioVersionFromTheProgramPath)
{
    const struct
    {
        const char *path;
        const char *progId;
    } cases[] = {
        {"C:\\Program Files\\Microsoft Visual Studio 9.0\\Common7\\IDE\\devenv.exe", "VisualStudio.DTE.9.0"},
        {"C:\\Program Files\\Microsoft Visual Studio .NET 2003\\Common7\\IDE\\devenv.exe", "VisualStudio.DTE.7.1"},
        {"C:/Program Files/Microsoft Visual Studio .NET 2002/devenv.exe", "VisualStudio.DTE.7.0"},
        {"c:\\program files\\microsoft visual studio 10.0\\devenv.exe", "VisualStudio.DTE.10.0"},
        {"C:\\VISUAL STUDIO 8\\devenv.exe", "VisualStudio.DTE.8.0"},
        {"/usr/bin/devenv.exe", ""},
        {"C:/UNKNOWN", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(visualStudioProgId(c.path), c.progId) << c.path;
        // Each case is expected to fail, because no running instance can be reached here.
        EXPECT_FALSE(openInVisualStudio(c.path, "/src/x.c", 12)) << "no running instance here";
    }
    // The name check ignores case but needs the .exe ending.
    EXPECT_TRUE(isVisualStudioName("DevEnv.EXE"));
    EXPECT_FALSE(isVisualStudioName("devenv"));
}

// Each editor puts the line number in its own argument and order. The menu text shows the base
// name when the match is found, and a placeholder template when it is not.
TEST(OpenMatch, EditorCommandLinesAndMenuTexts)
{
    ResultLocation location;
    location.file = "/src/x.c";
    location.line = 12;
    location.program = "/usr/bin/gedit";
    location.programName = "gedit";
    location.fileName = "x.c";
    const struct
    {
        Editor editor;
        QByteArrayList arguments;
        const char *found;
        const char *notFound;
    } cases[] = {
        {Editor::XEmacs, {"+12", "/src/x.c"}, "Open using:  XEmacs +12 x.c", "Open using:  XEmacs +Linenumber filename"},
        {Editor::UltraEdit, {"/src/x.c", "-l12"}, "Open using:  UltraEdit x.c -l12",
         "Open using:  UltraEdit filename -lLinenumber"},
        {Editor::Notepad, {"/src/x.c"}, "Open using:  Notepad x.c", "Open using Notepad"},
        {Editor::CodeWright, {"-G12", "/src/x.c"}, "Open using:  CodeWright -G12 x.c",
         "Open using:  CodeWright -Glinenumber filename"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(editorArguments(c.editor, "/src/x.c", 12), c.arguments);
        EXPECT_EQ(editorMenuText(c.editor, location, true), c.found);
        EXPECT_EQ(editorMenuText(c.editor, location, false), c.notFound);
    }
    // Nothing in a file name is taken apart or expanded.
    EXPECT_EQ(editorArguments(Editor::XEmacs, "/src/a b \"%HOME%\".c", 3),
              (QByteArrayList{"+3", "/src/a b \"%HOME%\".c"}));
    // Bytes that are not valid UTF-8 pass into the argument unchanged.
    EXPECT_EQ(editorArguments(Editor::UltraEdit, "/src/" + naiveName, 3),
              (QByteArrayList{"/src/" + naiveName, "-l3"}));

    // The system default text names the program and the file. Without a found match it says
    // "(unknown)".
    EXPECT_EQ(systemDefaultMenuText(location, true), "Open with System Default (gedit x.c)");
    EXPECT_EQ(systemDefaultMenuText(location, false), "System Default (unknown)");
    // Only this program name adds the note about going to the line.
    location.programName = "devenv.exe";
    EXPECT_EQ(systemDefaultMenuText(location, true), "Open using System Default:   devenv.exe x.c -- goes to line 12");
}

// Each known code maps to a fixed sentence that ends in a space. Any other code, including 0, is
// reported with its number.
TEST(OpenMatch, ErrorTexts)
{
    const struct
    {
        int code;
        const char *text;
    } cases[] = {
        {2, "File not found. "}, {3, "Path not found. "}, {5, "Access denied. "}, {8, "Out of memory. "},
        {26, "Cannot share an open file. "}, {27, "File association information not complete. "},
        {28, "DDE operation timed out. "}, {29, "DDE operation failed. "}, {30, "DDE operation is busy. "},
        {31, "File association not available. "}, {32, "Dynamic-link library not found. "},
        {0, "Unknown hInstApp code (0)"}, {42, "Unknown hInstApp code (42)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(openErrorText(c.code), c.text) << c.code;
}

// A program given by path is used as it is, and a bare name is looked up on PATH. Refusal codes
// follow the cause: 2 when the program is missing, 3 when its folder is missing, and 5 when it is
// not executable or is a folder. A refused program is never started.
TEST_F(RecordedStarts, ProgramsAreCheckedThenStartedWithTheirArguments)
{
    QTemporaryDir dir;
    const QString program = dir.path() + "/editor";
    const QString plain = dir.path() + "/plain";
    writeFile(program, "#!/bin/sh\n", true);
    writeFile(plain, "text\n");
    const QString sh = QStandardPaths::findExecutable("sh");
    ASSERT_FALSE(sh.isEmpty());

    const struct
    {
        const char *name;
        QString program;
        OpenOutcome::Kind kind;
        int code;
        QString started;
    } cases[] = {
        {"a program by path", program, OpenOutcome::Started, 0, program},
        {"a program on PATH", "sh", OpenOutcome::Started, 0, sh},
        {"missing program", dir.path() + "/none", OpenOutcome::Refused, 2, {}},
        {"missing folder", dir.path() + "/no/none", OpenOutcome::Refused, 3, {}},
        {"not executable", plain, OpenOutcome::Refused, 5, {}},
        {"a folder", dir.path(), OpenOutcome::Refused, 5, {}},
        {"no such name on PATH", "trawlex-no-such-editor", OpenOutcome::Refused, 2, {}},
    };
    for (const auto &c : cases) {
        starts.clear();
        const OpenOutcome outcome = shellOpen("/src/x.c", c.program, {"+12", "/src/x.c"});
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.code, c.code) << c.name;
        if (c.started.isEmpty()) {
            EXPECT_TRUE(starts.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(starts.size(), 1) << c.name;
            EXPECT_EQ(starts[0].program, QFile::encodeName(c.started));
            EXPECT_EQ(starts[0].arguments, (QByteArrayList{"+12", "/src/x.c"}));
            // An editor is started without an end callback, so nobody waits on it.
            EXPECT_FALSE(starts[0].ended) << "an editor's end is not watched";
        }
    }

    // When the start itself fails, the kind is StartFailed and the system's text is passed on.
    startSucceeds = false;
    const OpenOutcome failed = shellOpen("/src/x.c", program, {});
    EXPECT_EQ(failed.kind, OpenOutcome::StartFailed);
    EXPECT_EQ(failed.systemText, "execve: out of luck");
}

// Without a program, the desktop opener is started with the file as its only argument, and any
// editor arguments are dropped. A file that is missing is refused before anything starts: code 2
// for the file and 3 for its folder.
TEST_F(RecordedStarts, WithoutAProgramTheDesktopOpensTheFileOrAddress)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray file = folder + "/%HOME% notes.txt";
    writeBytes(file, "foo\n");
    const QString xdgOpen = QStandardPaths::findExecutable("xdg-open");
    ASSERT_FALSE(xdgOpen.isEmpty()) << "xdg-utils is installed by the setup";

    EXPECT_EQ(shellOpen(file, QString(), {"ignored"}).kind, OpenOutcome::Started);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].program, QFile::encodeName(xdgOpen));
    EXPECT_EQ(starts[0].arguments, QByteArrayList{file});

    // An address is handed on even though no such file exists.
    EXPECT_EQ(shellOpen("https://example.org/page.html", QString(), {}).kind, OpenOutcome::Started);
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[1].arguments, QByteArrayList{"https://example.org/page.html"});

    // A name that is not valid UTF-8 reaches the opener byte for byte.
    writeBytes(folder + '/' + naiveName, "foo\n");
    EXPECT_EQ(shellOpen(folder + '/' + naiveName, QString(), {}).kind, OpenOutcome::Started);
    ASSERT_EQ(starts.size(), 3);
    EXPECT_EQ(starts[2].arguments, QByteArrayList{folder + '/' + naiveName});

    // A file that has gone since the search.
    const OpenOutcome gone = shellOpen(folder + "/gone.txt", QString(), {});
    EXPECT_EQ(gone.kind, OpenOutcome::Refused);
    EXPECT_EQ(gone.code, 2);
    // Neither refused open adds a start, so the count stays at the three made before.
    EXPECT_EQ(shellOpen(folder + "/gone/x.txt", QString(), {}).code, 3);
    EXPECT_EQ(starts.size(), 3);
    ::unlink((folder + '/' + naiveName).constData()); // a name the temporary folder cannot remove
}

// The opener's end is watched. A normal exit reports nothing, and an exit status is turned into a
// refusal code and passed to the callback. For example, exit 3 becomes 31 ("File association not
// available."), while exit 2 stays 2.
TEST_F(RecordedStarts, TheDesktopOpenersFailureIsReportedWhenItEnds)
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/data.zzz";
    writeBytes(file, "foo\n");
    QList<int> refused;
    ASSERT_EQ(shellOpen(file, QString(), {}, [&](int code) { refused.append(code); }).kind, OpenOutcome::Started);
    ASSERT_EQ(starts.size(), 1);
    ASSERT_TRUE(starts[0].ended) << "xdg-open's end is watched";
    starts[0].ended(W_EXITCODE(0, 0));
    EXPECT_TRUE(refused.isEmpty());
    starts[0].ended(W_EXITCODE(3, 0));
    starts[0].ended(W_EXITCODE(2, 0));
    EXPECT_EQ(refused, (QList<int>{31, 2}));

    const struct
    {
        int status;
        int code;
    } cases[] = {
        {W_EXITCODE(0, 0), 0},  {W_EXITCODE(2, 0), 2},  {W_EXITCODE(3, 0), 31}, {W_EXITCODE(4, 0), 31},
        {W_EXITCODE(5, 0), 5},  {W_EXITCODE(1, 0), 1},  {SIGTERM, 0},
    };
    // A raw SIGTERM as the wait status means the opener was ended by that signal, and this counts
    // as no failure (0). Exit 1 and exit 5 pass through unchanged, and exit 4 maps to 31 like exit
    // 3.
    for (const auto &c : cases)
        EXPECT_EQ(desktopOpenFailure(c.status), c.code) << c.status;
    EXPECT_EQ(openErrorText(desktopOpenFailure(W_EXITCODE(3, 0))), "File association not available. ");
}

// The real start: the program gets the bytes, its end comes back on this thread.
TEST(OpenMatch, StartedProgramsGetTheirArgumentsAsBytesAndReportTheirEnd)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray script = folder + "/tool";
    // The script writes its first argument into the file named by its second, then exits with 3.
    // The record therefore shows the exact argument bytes, and the status shows the exit code.
    writeBytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$2\"\nexit 3\n");
    ASSERT_TRUE(QFile::setPermissions(dir.path() + "/tool", QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray record = folder + "/record";
    int status = -1;
    QString error;
    ASSERT_TRUE(openDefaultSystem().startDetached(script, {naiveName, record},
                                                   [&](int waitStatus) { status = waitStatus; }, &error))
        << error.toStdString();
    // The end is reported through the event loop, so events are handled until the status arrives
    // or 20 seconds pass.
    QDeadlineTimer deadline(20000);
    while (status == -1 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    QFile written(QFile::decodeName(record));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), naiveName);

    // A program that cannot be started returns false and fills in the error text.
    EXPECT_FALSE(openDefaultSystem().startDetached(folder + "/none", {}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A file is a launcher when its extension marks a script or desktop entry, when it starts with
// "#!", or when it has the owner execute bit. Plain text, source and markdown are not launchers.
TEST(OpenMatch, LaunchersAreScriptsDesktopEntriesAndPrograms)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        QByteArray content;
        bool executable;
        bool launcher;
    } cases[] = {
        {"plain.txt", "foo\n", false, false},
        {"x.c", "int foo;\n", false, false},
        {"notes.md", "# foo\n", false, false},
        {"run.sh", "echo foo\n", false, true},
        {"script.txt", "#!/bin/sh\necho foo\n", false, true},
        {"tool.py", "print('foo')\n", false, true},
        {"app.desktop", "[Desktop Entry]\nType=Application\nExec=foo\n", false, true},
        {"marked.txt", "foo\n", true, true},
        {"page.pl", "print 'foo';\n", false, true},
    };
    for (const auto &c : cases) {
        const QString path = dir.path() + "/" + c.name;
        writeFile(path, c.content, c.executable);
        EXPECT_EQ(isLauncher(QFile::encodeName(path)), c.launcher) << c.name;
    }
    // Read by the bytes of its name: the content tells a script.
    const QByteArray naive = QFile::encodeName(dir.path()) + "/na\xefve-\xff";
    writeBytes(naive, "#!/bin/sh\necho foo\n");
    EXPECT_TRUE(isLauncher(naive));
    writeBytes(naive, "foo\n");
    EXPECT_FALSE(isLauncher(naive));
    ::unlink(naive.constData());
}

// A stored path is used after trimming spaces and one pair of quotes around it. An empty path, or
// empty quotes, gives no command.
TEST(OpenMatch, EditorCommandsFromTheStoredPathOrFoundOnPath)
{
    // A stored path wins, quoted or not.
    EXPECT_EQ(editorCommand(Editor::UltraEdit, "\"/opt/ue/uedit\"", "/src/x.c", 4)->program, "/opt/ue/uedit");
    EXPECT_EQ(editorCommand(Editor::CodeWright, " /opt/cw ", "/src/x.c", 4)->arguments,
              (QByteArrayList{"-G4", "/src/x.c"}));
    EXPECT_FALSE(editorCommand(Editor::UltraEdit, "", "/src/x.c", 4).has_value());
    EXPECT_FALSE(editorCommand(Editor::CodeWright, "\"\"", "/src/x.c", 4).has_value());

    // XEmacs without a path: emacsclient, handing over to emacs, or emacs.
    QTemporaryDir bin;
    // PATH points only at the empty temporary folder, so only programs written there can be found.
    // The old PATH is put back at the end.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    EXPECT_FALSE(editorCommand(Editor::XEmacs, "", "/src/x.c", 7).has_value()) << "nothing installed";
    writeFile(bin.path() + "/emacs", "#!/bin/sh\n", true);
    std::optional<EditorCommand> command = editorCommand(Editor::XEmacs, "", "/src/x.c", 7);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->program, bin.path() + "/emacs");
    EXPECT_EQ(command->arguments, (QByteArrayList{"+7", "/src/x.c"}));
    // Once emacsclient is present it is preferred, and the emacs found on PATH is passed as its
    // alternate editor.
    writeFile(bin.path() + "/emacsclient", "#!/bin/sh\n", true);
    command = editorCommand(Editor::XEmacs, "", "/src/x.c", 7);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->program, bin.path() + "/emacsclient");
    EXPECT_EQ(command->arguments,
              (QByteArrayList{"--alternate-editor=" + QFile::encodeName(bin.path()) + "/emacs", "+7", "/src/x.c"}));
    // With emacs gone, emacsclient is still used, but without the alternate-editor argument.
    QFile::remove(bin.path() + "/emacs");
    EXPECT_EQ(editorCommand(Editor::XEmacs, "", "/src/x.c", 7)->arguments, (QByteArrayList{"+7", "/src/x.c"}));
    qputenv("PATH", oldPath);
}
