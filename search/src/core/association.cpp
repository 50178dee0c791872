// The desktop's file associations: the MIME type from the shared MIME
// database (by name and content, or by name alone) and its default
// application from GIO, which reads the user's and the system's
// mimeapps.list and desktop entries.
//
// Files are named by the bytes grep gave: their content is read through a
// descriptor opened with those bytes, and only the type's guess by name uses
// the name decoded.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "core/openmatch.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString defaultProgramFor(const QMimeType &type)
{
    if (!type.isValid())
        return QString();
    GAppInfo *info = g_app_info_get_default_for_type(type.name().toUtf8().constData(), FALSE);
    if (!info)
        return QString();
    const char *executable = g_app_info_get_executable(info);
    QString program = QString::fromUtf8(executable ? executable : "");
    g_object_unref(info);
    if (!program.isEmpty() && !program.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty())
            program = found;
    }
    return program;
}

bool isRegularFile(const QByteArray &path, struct stat *status)
{
    return ::stat(path.constData(), status) == 0 && S_ISREG(status->st_mode);
}

QMimeType mimeTypeOf(const QByteArray &path, QMimeDatabase::MatchMode mode)
{
    const QMimeDatabase database;
    const QString name = QFile::decodeName(path);
    struct stat status;
    if (mode == QMimeDatabase::MatchExtension || !isRegularFile(path, &status))
        return mode == QMimeDatabase::MatchContent ? QMimeType()
                                                   : database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return mode == QMimeDatabase::MatchContent ? QMimeType()
                                                   : database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    }
    return mode == QMimeDatabase::MatchContent ? database.mimeTypeForData(&file)
                                               : database.mimeTypeForFileNameAndData(name, &file);
}

// A desktop entry's Exec line with its field codes filled in for one file
// (a path serves for %u as well); without a file code the file goes last.
QByteArrayList expandExec(const char *exec, const QByteArray &file, const char *name,
                          const char *entryFile)
{
    int count = 0;
    char **words = nullptr;
    if (!exec || !g_shell_parse_argv(exec, &count, &words, nullptr))
        return {};
    QByteArrayList arguments;
    bool fileGiven = false;
    for (int i = 0; i < count; ++i) {
        const QByteArray word(words[i]);
        if (word == "%i")
            continue; // an icon that is not needed
        QByteArray argument;
        for (qsizetype at = 0; at < word.size(); ++at) {
            if (word[at] != '%' || at + 1 == word.size()) {
                argument += word[at];
                continue;
            }
            switch (word[++at]) {
            case 'f': case 'F': case 'u': case 'U':
                argument += file;
                fileGiven = true;
                break;
            case '%': argument += '%'; break;
            case 'c': argument += name ? name : ""; break;
            case 'k': argument += entryFile ? entryFile : ""; break;
            default: break; // deprecated codes stand for nothing
            }
        }
        arguments.append(argument);
    }
    g_strfreev(words);
    if (!arguments.isEmpty() && !fileGiven)
        arguments.append(file);
    return arguments;
}

} // namespace

QString associatedProgram(const QByteArray &path)
{
    QString program = defaultProgramFor(mimeTypeOf(path, QMimeDatabase::MatchDefault));
    if (program.isEmpty())
        program = defaultProgramFor(mimeTypeOf(path, QMimeDatabase::MatchExtension));
    return program;
}

bool isLauncher(const QByteArray &path)
{
    struct stat status;
    if (isRegularFile(path, &status) && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    static const char *const launcherTypes[] = {
        "application/x-executable", // also the scripts: shell, Perl, Python, Ruby, ...
        "application/x-shellscript",
        "application/x-sharedlib",
        "application/x-desktop",
        "application/x-ms-dos-executable",
        "application/vnd.microsoft.portable-executable",
        "application/x-msdownload",
        "application/x-msi",
        "application/x-ms-shortcut",
        "application/x-java-archive",
        "application/x-java-jnlp-file",
    };
    for (QMimeDatabase::MatchMode mode :
         {QMimeDatabase::MatchDefault, QMimeDatabase::MatchExtension, QMimeDatabase::MatchContent}) {
        const QMimeType type = mimeTypeOf(path, mode);
        for (const char *launcher : launcherTypes)
            if (type.inherits(QString::fromLatin1(launcher)))
                return true;
    }
    return false;
}

std::optional<EditorCommand> plainTextEditorCommand(const QByteArray &file)
{
    GAppInfo *info = g_app_info_get_default_for_type("text/plain", FALSE);
    if (!info)
        return std::nullopt;
    GDesktopAppInfo *entry = G_IS_DESKTOP_APP_INFO(info) ? G_DESKTOP_APP_INFO(info) : nullptr;
    const bool terminal = entry && g_desktop_app_info_get_boolean(entry, "Terminal");
    QByteArrayList words = expandExec(g_app_info_get_commandline(info), file, g_app_info_get_name(info),
                                      entry ? g_desktop_app_info_get_filename(entry) : nullptr);
    g_object_unref(info);
    if (words.isEmpty())
        return std::nullopt;
    if (terminal) {
        const QString emulator = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
        if (!emulator.isEmpty())
            return EditorCommand{emulator, QByteArrayList{"-e"} + words};
    }
    const QString program = QFile::decodeName(words.takeFirst());
    return EditorCommand{program, words};
}
