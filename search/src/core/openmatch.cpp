/*
 * Turns a results entry into a file, line and associated program, builds the editors' command
 * lines and menu texts, and starts programs detached. A start runs through shellOpen: it takes the
 * given program or xdg-open, resolves it to a full path, and hands it to the replaceable
 * OpenSystem. The default entry spawns the program in a new session and has a detached thread wait
 * for its end. When an end callback is wanted, the relay object made on the main thread carries
 * the wait status back there by a queued call; relay and relayMutex are the state shared between
 * that thread and the main thread.
 */
#include "core/openmatch.h"

#include "core/grepcommand.h"
#include "core/regexp.h"
#include "core/spawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment, handed unchanged to every program defaultStartDetached starts.
extern char **environ;

// ------------------------------------------------------------ Locations

int leadingNumber(const QByteArray &text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // Each step caps the value at 2^32, beyond int either way, so a long digit run cannot overflow
    // long long and still clamps below; e.g. "  -99999999999x" caps at 4294967296, negates, and
    // clamps to INT_MIN.
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<long long>(value * 10 + (text[at] - '0'), 1LL << 32);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

bool resultFileAndLine(const QByteArray &entry, QByteArray &file, int &line)
{
    file.clear();
    line = -1;
    const qsizetype tab = entry.indexOf('\t');
    if (tab <= 0)
        return false;
    file = entry.left(tab);
    line = leadingNumber(entry.mid(tab + 1));
    return true;
}

ResultLocator::ResultLocator() = default;
ResultLocator::~ResultLocator() = default;

QByteArray ResultLocator::baseName(const QByteArray &text)
{
    // Made on the first call and kept; the pattern takes what follows the last slash or backslash,
    // so a text with neither separator fails to match and gives an empty name.
    if (!baseNameExpression_) {
        baseNameExpression_ = std::make_unique<RegExp>();
        baseNameExpression_->setIgnoreCase(true);
        baseNameExpression_->setPattern(QByteArrayLiteral("[/\\\\]([^/\\\\]+)$"));
    }
    return baseNameExpression_->match(text) ? baseNameExpression_->getSubMatch(0) : QByteArray();
}

bool ResultLocator::locate(const QByteArray &entry, ResultLocation &location)
{
    QByteArray file;
    int line = -1;
    if (!resultFileAndLine(entry, file, line)) {
        // Reset so that the caller never sees fields left from an earlier entry.
        location = ResultLocation();
        return false;
    }
    return locate(file, line, location);
}

bool ResultLocator::locate(const QByteArray &file, int line, ResultLocation &location)
{
    location = ResultLocation();
    location.file = file;
    location.line = line;
    location.program = associatedProgram(location.file);
    if (location.program.isEmpty())
        location.program = QString::fromLatin1(UnknownProgram);
    location.programName = QString::fromUtf8(baseName(location.program.toUtf8()));
    const QByteArray fileName = baseName(location.file);
    location.fileName = QFile::decodeName(fileName);
    // Success rests on the file's base name alone: a bare name such as "a.c" has no separator, so
    // the location is filled but false comes back.
    return !fileName.isEmpty();
}

// ---------------------------------------------------------- Visual Studio

namespace {

// matchText is looked for in the program path without regard to case; progId is what a match
// returns.
struct VisualStudioVersion
{
    const char *progId;
    const char *matchText;
};

const VisualStudioVersion visualStudioVersions[] = {
    {"VisualStudio.DTE.10.0", "visual studio 10.0"},
    {"VisualStudio.DTE.9.0", "visual studio 9.0"},
    {"VisualStudio.DTE.8.0", "visual studio 8"},
    {"VisualStudio.DTE.7.1", "visual studio .Net 2003"},
    {"VisualStudio.DTE.7.0", "visual studio .Net 2002"},
};

} // namespace

QString visualStudioProgId(const QString &programPath)
{
    // Checked in table order; the first version whose text occurs in the path wins.
    for (const VisualStudioVersion &version : visualStudioVersions)
        if (programPath.contains(QLatin1String(version.matchText), Qt::CaseInsensitive))
            return QString::fromLatin1(version.progId);
    return QString();
}

bool openInVisualStudio(const QString &programPath, const QByteArray &file, int line)
{
    Q_UNUSED(file);
    Q_UNUSED(line);
    if (visualStudioProgId(programPath).isEmpty())
        return false;
    // A running instance would be reached through its automation model,
    // which does not exist here: no instance runs.
    return false;
}

bool isVisualStudioName(const QString &programName)
{
    // Compared against the whole base name, so "DEVENV.EXE" matches but a full path to it does
    // not.
    return programName.compare(QLatin1String("devenv.exe"), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- Editors

QByteArrayList editorArguments(Editor editor, const QByteArray &file, int line)
{
    const QByteArray number = QByteArray::number(line);
    switch (editor) {
    case Editor::XEmacs: return {'+' + number, file};
    case Editor::UltraEdit: return {file, "-l" + number};
    case Editor::Notepad: return {file};
    case Editor::CodeWright: return {"-G" + number, file};
    }
    // Reached only for a value outside the four named editors.
    return {};
}

std::optional<EditorCommand> editorCommand(Editor editor, const QString &storedPath,
                                           const QByteArray &file, int line)
{
    // A stored path takes precedence over any lookup; one that is empty after trimming and
    // unquoting falls through to the editor's defaults.
    const QString stored = unquotedPath(storedPath.trimmed());
    if (!stored.isEmpty())
        return EditorCommand{stored, editorArguments(editor, file, line)};
    switch (editor) {
    case Editor::XEmacs: {
        const QString client = QStandardPaths::findExecutable(QStringLiteral("emacsclient"));
        const QString emacs = QStandardPaths::findExecutable(QStringLiteral("emacs"));
        if (client.isEmpty() && emacs.isEmpty())
            return std::nullopt;
        if (client.isEmpty())
            return EditorCommand{emacs, editorArguments(editor, file, line)};
        QByteArrayList arguments;
        if (!emacs.isEmpty())
            arguments.append("--alternate-editor=" + QFile::encodeName(emacs));
        return EditorCommand{client, arguments + editorArguments(editor, file, line)};
    }
    case Editor::Notepad:
        return plainTextEditorCommand(file);
    case Editor::UltraEdit:
    case Editor::CodeWright:
        break;
    }
    return std::nullopt;
}

QString systemDefaultMenuText(const ResultLocation &location, bool located)
{
    if (!located)
        return QStringLiteral("System Default (unknown)");
    // Only a Visual Studio program's text names the line to go to.
    if (isVisualStudioName(location.programName))
        return QStringLiteral("Open using System Default:   %1 %2 -- goes to line %3")
            .arg(location.programName, location.fileName)
            .arg(location.line);
    return QStringLiteral("Open with System Default (%1 %2)").arg(location.programName, location.fileName);
}

QString editorMenuText(Editor editor, const ResultLocation &location, bool found)
{
    const QString line = QString::number(location.line);
    switch (editor) {
    case Editor::XEmacs:
        // Without found, each text shows the argument form with placeholders in place of the file
        // and line.
        return found ? QStringLiteral("Open using:  XEmacs +%1 %2").arg(line, location.fileName)
                     : QStringLiteral("Open using:  XEmacs +Linenumber filename");
    case Editor::UltraEdit:
        return found ? QStringLiteral("Open using:  UltraEdit %1 -l%2").arg(location.fileName, line)
                     : QStringLiteral("Open using:  UltraEdit filename -lLinenumber");
    case Editor::Notepad:
        return found ? QStringLiteral("Open using:  Notepad %1").arg(location.fileName)
                     : QStringLiteral("Open using Notepad");
    case Editor::CodeWright:
        return found ? QStringLiteral("Open using:  CodeWright -G%1 %2").arg(line, location.fileName)
                     : QStringLiteral("Open using:  CodeWright -Glinenumber filename");
    }
    return QString();
}

// ---------------------------------------------------------------- Starting

QString openErrorText(int code)
{
    switch (code) {
    case 2: return QStringLiteral("File not found. ");
    case 3: return QStringLiteral("Path not found. ");
    case 5: return QStringLiteral("Access denied. ");
    case 8: return QStringLiteral("Out of memory. ");
    case 26: return QStringLiteral("Cannot share an open file. ");
    case 27: return QStringLiteral("File association information not complete. ");
    case 28: return QStringLiteral("DDE operation timed out. ");
    case 29: return QStringLiteral("DDE operation failed. ");
    case 30: return QStringLiteral("DDE operation is busy. ");
    case 31: return QStringLiteral("File association not available. ");
    case 32: return QStringLiteral("Dynamic-link library not found. ");
    }
    // Codes outside the list keep their number, e.g. 4 gives "Unknown hInstApp code (4)".
    return QStringLiteral("Unknown hInstApp code (%1)").arg(code);
}

namespace {

// Hands the end of a started program to the main thread; made there on the
// first start and gone with the application.
class EndRelay : public QObject
{
public:
    using QObject::QObject;
    ~EndRelay() override;
};

std::mutex relayMutex;
EndRelay *relay = nullptr;

EndRelay::~EndRelay()
{
    // Cleared under the lock that relayEnd holds while queuing, so no call is queued to a relay
    // already destroyed.
    std::lock_guard lock(relayMutex);
    relay = nullptr;
}

void makeRelay()
{
    QCoreApplication *application = QCoreApplication::instance();
    std::lock_guard lock(relayMutex);
    // Made only on the main thread and owned by the application, so queued calls run there. If the
    // first start with a callback comes from another thread, no relay exists yet and its end
    // reports are dropped.
    if (!relay && application && QThread::currentThread() == application->thread())
        relay = new EndRelay(application);
}

void relayEnd(const std::function<void(int)> &ended, int status)
{
    std::lock_guard lock(relayMutex);
    // Queued to the relay's thread; the lock keeps the relay alive while the call is queued.
    if (relay)
        QMetaObject::invokeMethod(relay, [ended, status] { ended(status); }, Qt::QueuedConnection);
}

// A session of its own, so that the program outlives this one; a thread
// waits for its end (a child is never left a zombie) and reports it.
bool defaultStartDetached(const QByteArray &program, const QByteArrayList &arguments,
                          std::function<void(int)> ended, QString *error)
{
    SpawnVector argv;
    argv.add(program);
    for (const QByteArray &argument : arguments)
        argv.add(argument);
    SpawnOptions options;
    options.newSession = true;
    pid_t pid = 0;
    // spawnChild's nonzero result is an errno value, so strerror(rc) gives the system's words.
    const int rc = spawnChild(&pid, program.constData(), argv.finish(), environ, options);
    if (rc != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(rc));
        return false;
    }
    // The relay has to exist before the waiting thread can report through it.
    if (ended)
        makeRelay();
    try {
        std::thread([pid, ended = std::move(ended)] {
            int status = 0;
            // Retried on EINTR; any other failure ends the thread without a report.
            while (waitpid(pid, &status, 0) < 0) {
                if (errno != EINTR)
                    return;
            }
            if (ended)
                relayEnd(ended, status);
        }).detach();
    } catch (const std::system_error &) {
        // Started all the same; it stays a zombie until this program ends.
    }
    return true;
}

const OpenSystem defaultSystem{defaultStartDetached};
// defaultSystem keeps the real entry so that openDefaultSystem() can put it back after
// currentSystem was replaced.
OpenSystem currentSystem = defaultSystem;

// Not found: "path not found" when even the folder is missing.
int missingCode(const QFileInfo &info)
{
    // E.g. "/opt/tool/run" gives 2 when "/opt/tool" exists and 3 when it does not.
    return info.absoluteDir().exists() ? 2 : 3;
}

int missingCode(const QByteArray &path)
{
    // The folder keeps at least one byte: "/x/y" checks "/x", and "/a" checks "/".
    const QByteArray folder = path.left(std::max<qsizetype>(path.lastIndexOf('/'), 1));
    struct stat status;
    return ::stat(folder.constData(), &status) == 0 && S_ISDIR(status.st_mode) ? 2 : 3;
}

bool isAddress(const QByteArray &target)
{
    return !target.startsWith('/') && target.contains("://");
}

} // namespace

QByteArray openablePath(const QByteArray &file)
{
    if (file.startsWith('/'))
        return file;
    // E.g. "-n.c" becomes "<current folder>/-n.c", which no program can read as an option.
    return QFile::encodeName(QDir::currentPath()) + '/' + file;
}

int desktopOpenFailure(int waitStatus)
{
    // An xdg-open ended by a signal reports no failure (0).
    if (!WIFEXITED(waitStatus))
        return 0;
    switch (const int code = WEXITSTATUS(waitStatus)) {
    case 0: return 0;
    case 3:
    case 4: return 31;
    default: return code; // 2 and 5 read as the same failures
    }
}

OpenSystem &openSystem()
{
    return currentSystem;
}

const OpenSystem &openDefaultSystem()
{
    return defaultSystem;
}

OpenOutcome shellOpen(const QByteArray &target, const QString &program, const QByteArrayList &arguments,
                      std::function<void(int code)> refusedLater)
{
    QString run = program;
    // Arguments go only with a given program; for the desktop's default the target alone is
    // passed.
    QByteArrayList runArguments = program.isEmpty() ? QByteArrayList() : arguments;
    std::function<void(int)> ended;
    if (run.isEmpty()) {
        struct stat status;
        // Addresses skip the check; a missing file is refused before xdg-open runs, with 2 or 3
        // depending on its folder.
        if (!isAddress(target) && ::stat(target.constData(), &status) != 0)
            return {OpenOutcome::Refused, missingCode(target), {}};
        run = QStringLiteral("xdg-open");
        runArguments = {target};
        // Wired up only for xdg-open and called only for a nonzero code, so a successful open
        // reports nothing later.
        if (refusedLater)
            ended = [refusedLater](int waitStatus) {
                if (const int code = desktopOpenFailure(waitStatus))
                    refusedLater(code);
            };
    }

    // A name with a slash is checked as a path: missing gives 2 or 3, a folder or a file that
    // cannot be executed gives 5. A bare name is looked up on PATH, where not finding xdg-open
    // itself reads as 31, no program for the target.
    if (run.contains(u'/')) {
        const QFileInfo info(run);
        if (!info.exists())
            return {OpenOutcome::Refused, missingCode(info), {}};
        if (info.isDir() || !info.isExecutable())
            return {OpenOutcome::Refused, 5, {}};
        // startDetached takes a full path, so a relative one is made absolute here.
        run = info.absoluteFilePath();
    } else {
        const QString found = QStandardPaths::findExecutable(run);
        if (found.isEmpty())
            return {OpenOutcome::Refused, program.isEmpty() ? 31 : 2, {}};
        run = found;
    }

    QString error;
    // Through openSystem() so that a replaced table sees every start; ended is empty whenever a
    // program was given.
    if (!openSystem().startDetached(QFile::encodeName(run), runArguments, std::move(ended), &error))
        return {OpenOutcome::StartFailed, 0, error};
    return {OpenOutcome::Started, 0, {}};
}
