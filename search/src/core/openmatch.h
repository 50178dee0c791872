// Opening a match: the file and line that a results entry names, the program
// the desktop associates with the file, the editors' command lines, the menu
// texts of the open commands, and starting a program or the desktop's
// default for a file or address.
//
// Programs are started directly with an argument list, never through a
// shell; nothing in a file name is expanded.
#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <memory>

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
// of results[clickedLine]; false when that entry names no file.
bool resultFileAndLine(const QByteArrayList &results, int clickedLine, QByteArray &file, int &line);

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
    bool locate(const QByteArrayList &results, int clickedLine, ResultLocation &location);
    // Capture 1 of "[/\\]([^/\\]+)$"; empty when it does not match.
    QByteArray baseName(const QByteArray &text);

private:
    std::unique_ptr<RegExp> baseNameExpression_;
};

// The program that the desktop's MIME database and default applications
// give for a file: by its name and content, else by its suffix alone; empty
// when there is none.
QString associatedProgram(const QString &path);

// Scripts, desktop entries and programs: opening one by association could
// run it, so these open in the Notepad-path editor instead.
bool isLauncher(const QString &path);

// Visual Studio: the programmatic identifier of the first version whose
// match text occurs in the program's path (without regard to case), or
// empty. Its automation cannot be reached on this system, so opening in it
// always reports that no instance runs.
QString visualStudioProgId(const QString &programPath);
bool openInVisualStudio(const QString &programPath, const QString &file, int line);
bool isVisualStudioName(const QString &programName);

enum class Editor { XEmacs, UltraEdit, Notepad, CodeWright };

// The editor's arguments for a file at a line: XEmacs +LINE FILE,
// UltraEdit FILE -lLINE, Notepad FILE, CodeWright -GLINE FILE.
QStringList editorArguments(Editor editor, const QString &file, int line);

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
OpenOutcome shellOpen(const QString &target, const QString &program, const QStringList &arguments);

// How programs are started, replaceable so that tests can see every start.
struct OpenSystem
{
    // Starts program detached; false with the system's words on failure.
    bool (*startDetached)(const QString &program, const QStringList &arguments, QString *error);
};
OpenSystem &openSystem();
const OpenSystem &openDefaultSystem();
