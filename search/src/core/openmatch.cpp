#include "core/openmatch.h"

#include "core/regexp.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <limits>

// ------------------------------------------------------------ Locations

int leadingNumber(const QByteArray &text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<long long>(value * 10 + (text[at] - '0'), 1LL << 32);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

bool resultFileAndLine(const QByteArrayList &results, int clickedLine, QByteArray &file, int &line)
{
    file.clear();
    line = -1;
    if (clickedLine < 0 || clickedLine >= results.size())
        return false;
    const QByteArray &entry = results[clickedLine];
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
    if (!baseNameExpression_) {
        baseNameExpression_ = std::make_unique<RegExp>();
        baseNameExpression_->setIgnoreCase(true);
        baseNameExpression_->setPattern(QByteArrayLiteral("[/\\\\]([^/\\\\]+)$"));
    }
    return baseNameExpression_->match(text) ? baseNameExpression_->getSubMatch(0) : QByteArray();
}

bool ResultLocator::locate(const QByteArrayList &results, int clickedLine, ResultLocation &location)
{
    location = ResultLocation();
    if (!resultFileAndLine(results, clickedLine, location.file, location.line))
        return false;
    location.program = associatedProgram(QFile::decodeName(location.file));
    if (location.program.isEmpty())
        location.program = QString::fromLatin1(UnknownProgram);
    location.programName = QString::fromUtf8(baseName(location.program.toUtf8()));
    const QByteArray fileName = baseName(location.file);
    location.fileName = QFile::decodeName(fileName);
    return !fileName.isEmpty();
}

// ---------------------------------------------------------- Visual Studio

namespace {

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
    for (const VisualStudioVersion &version : visualStudioVersions)
        if (programPath.contains(QLatin1String(version.matchText), Qt::CaseInsensitive))
            return QString::fromLatin1(version.progId);
    return QString();
}

bool openInVisualStudio(const QString &programPath, const QString &file, int line)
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
    return programName.compare(QLatin1String("devenv.exe"), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- Editors

QStringList editorArguments(Editor editor, const QString &file, int line)
{
    const QString number = QString::number(line);
    switch (editor) {
    case Editor::XEmacs: return {u'+' + number, file};
    case Editor::UltraEdit: return {file, QStringLiteral("-l") + number};
    case Editor::Notepad: return {file};
    case Editor::CodeWright: return {QStringLiteral("-G") + number, file};
    }
    return {};
}

QString systemDefaultMenuText(const ResultLocation &location, bool located)
{
    if (!located)
        return QStringLiteral("System Default (unknown)");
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
    return QStringLiteral("Unknown hInstApp code (%1)").arg(code);
}

namespace {

bool defaultStartDetached(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

const OpenSystem defaultSystem{defaultStartDetached};
OpenSystem currentSystem = defaultSystem;

// Not found: "path not found" when even the folder is missing.
int missingCode(const QFileInfo &info)
{
    return info.absoluteDir().exists() ? 2 : 3;
}

bool isAddress(const QString &target)
{
    return !target.startsWith(u'/') && target.contains(QLatin1String("://"));
}

} // namespace

OpenSystem &openSystem()
{
    return currentSystem;
}

const OpenSystem &openDefaultSystem()
{
    return defaultSystem;
}

OpenOutcome shellOpen(const QString &target, const QString &program, const QStringList &arguments)
{
    QString run = program;
    QStringList runArguments = program.isEmpty() ? QStringList() : arguments;
    if (run.isEmpty()) {
        if (!isAddress(target)) {
            const QFileInfo file(target);
            if (!file.exists())
                return {OpenOutcome::Refused, missingCode(file), {}};
        }
        run = QStringLiteral("xdg-open");
        runArguments = {target};
    }

    if (run.contains(u'/')) {
        const QFileInfo info(run);
        if (!info.exists())
            return {OpenOutcome::Refused, missingCode(info), {}};
        if (info.isDir() || !info.isExecutable())
            return {OpenOutcome::Refused, 5, {}};
        run = info.absoluteFilePath();
    } else {
        const QString found = QStandardPaths::findExecutable(run);
        if (found.isEmpty())
            return {OpenOutcome::Refused, program.isEmpty() ? 31 : 2, {}};
        run = found;
    }

    QString error;
    if (!openSystem().startDetached(run, runArguments, &error))
        return {OpenOutcome::StartFailed, 0, error};
    return {OpenOutcome::Started, 0, {}};
}
