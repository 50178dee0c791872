// Opening a match: the file and line that a results entry names, the program
// the desktop associates with the file, the editors' command lines, the menu
// texts of the open commands, and starting a program or the desktop's
// default for a file or address.
//
// Programs are started directly with an argument list, never through a
// shell; nothing in a file name is expanded. File names stay the bytes grep
// wrote from the results list to the started program, so a name that is
// not valid UTF-8 opens as well.
#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class RegExp;

// The program named when the desktop associates none with a file.
inline constexpr char UnknownProgram[] = "C:/UNKNOWN";

struct ResultLocation
{
    QByteArray file;     // as grep wrote it
    int line = -1;
    QString program;     // the associated program's path
    QString programName; // its base name
    QString fileName;    // the file's base name
};

// The file (before the entry's first tab) and line (the number behind it)
// of a results entry; false when the entry names no file.
bool resultFileAndLine(const QByteArray &entry, QByteArray &file, int &line);

// The decimal number at the start of text: blanks skipped, an optional
// sign, digits up to the first other character; 0 without digits; clamped
// to the range of int.
int leadingNumber(const QByteArray &text);

// Finds a results entry's file, line, associated program and base names.
// The base-name expression is made on first use and kept.
class ResultLocator
{
public:
    ResultLocator();
    ~ResultLocator();
    ResultLocator(const ResultLocator &) = delete;
    ResultLocator &operator=(const ResultLocator &) = delete;

    // False when the entry names no file or the file has no base name.
    bool locate(const QByteArray &entry, ResultLocation &location);
    // The same for a file and line already read from grep's line.
    bool locate(const QByteArray &file, int line, ResultLocation &location);
    // Capture 1 of "[/\\]([^/\\]+)$"; empty when it does not match.
    QByteArray baseName(const QByteArray &text);

private:
    std::unique_ptr<RegExp> baseNameExpression_;
};

// The file's path to open: absolute, so that no name can pass for an
// option of the program given it.
QByteArray openablePath(const QByteArray &file);

// The program that the desktop's MIME database and default applications
// give for a file: by its name and content, else by its suffix alone; empty
// when there is none.
QString associatedProgram(const QByteArray &path);

// Scripts, desktop entries and programs: opening one by association could
// run it, so these open in the Notepad editor instead.
bool isLauncher(const QByteArray &path);

// Visual Studio: the programmatic identifier of the first version whose
// match text occurs in the program's path (without regard to case), or
// empty. Its automation cannot be reached on this system, so opening in it
// always reports that no instance runs.
QString visualStudioProgId(const QString &programPath);
bool openInVisualStudio(const QString &programPath, const QByteArray &file, int line);
bool isVisualStudioName(const QString &programName);

enum class Editor { XEmacs, UltraEdit, Notepad, CodeWright };

// The editor's arguments for a file at a line: XEmacs +LINE FILE,
// UltraEdit FILE -lLINE, Notepad FILE, CodeWright -GLINE FILE.
QByteArrayList editorArguments(Editor editor, const QByteArray &file, int line);

struct EditorCommand
{
    QString program; // a path, or a name looked up on PATH
    QByteArrayList arguments;
};

// How an editor opens a file at a line. A stored path (quoted or not) runs
// with the editor's arguments. Without one, XEmacs is emacsclient (handing
// over to emacs when no Emacs server runs) or emacs, found on PATH, and
// Notepad is the desktop's default program for plain text; UltraEdit and
// CodeWright have none. Empty when the editor has nothing to run.
std::optional<EditorCommand> editorCommand(Editor editor, const QString &storedPath,
                                           const QByteArray &file, int line);
// The desktop's default program for plain text, as its desktop entry runs
// it on file (programs for a terminal in x-terminal-emulator when there is one).
std::optional<EditorCommand> plainTextEditorCommand(const QByteArray &file);

// Menu texts. found: the entry names a file (the location's file and line
// are valid); located: the whole location was found.
QString systemDefaultMenuText(const ResultLocation &location, bool located);
QString editorMenuText(Editor editor, const ResultLocation &location, bool found);

// The text for a failed start's code: 2 file not found, 3 path not found,
// 5 access denied, 8 out of memory, 31 no association, ...
QString openErrorText(int code);

struct OpenOutcome
{
    enum Kind { Started, Refused, StartFailed } kind = Started;
    int code = 0;       // Refused: the code for openErrorText
    QString systemText; // StartFailed: the system's words
};

// Runs program with arguments when program is not empty; otherwise opens
// target (a file or an address) with the desktop's default (xdg-open).
// xdg-open tells only by its exit status that it found no program for the
// target: refusedLater then gets the code for openErrorText, on the main
// thread, once xdg-open has ended.
OpenOutcome shellOpen(const QByteArray &target, const QString &program, const QByteArrayList &arguments,
                      std::function<void(int code)> refusedLater = {});

// The code for openErrorText of how xdg-open ended (a wait status), or 0
// when it did not fail: 2 the file is missing, 31 no program for it (3, or
// 4 when the desktop's own opener failed), 5 not readable; others keep
// their number.
int desktopOpenFailure(int waitStatus);

// How programs are started, replaceable so that tests can see every start.
struct OpenSystem
{
    // Starts program (a full path) detached from this program, with the
    // arguments as they are. When it ends, ended (if set) gets its wait
    // status on the main thread. False with the system's words on failure.
    bool (*startDetached)(const QByteArray &program, const QByteArrayList &arguments,
                          std::function<void(int waitStatus)> ended, QString *error);
};
OpenSystem &openSystem();
const OpenSystem &openDefaultSystem();
