// The desktop's file associations: the MIME type from the shared MIME
// database (by name and content, or by name alone) and its default
// application from GIO, which reads the user's and the system's
// mimeapps.list and desktop entries.
#include <gio/gio.h>

#include "core/openmatch.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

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

} // namespace

QString associatedProgram(const QString &path)
{
    const QMimeDatabase database;
    QString program = defaultProgramFor(database.mimeTypeForFile(path));
    if (program.isEmpty())
        program = defaultProgramFor(database.mimeTypeForFile(path, QMimeDatabase::MatchExtension));
    return program;
}

bool isLauncher(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile()
        && (info.permissions() & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther)))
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
    const QMimeDatabase database;
    for (QMimeDatabase::MatchMode mode :
         {QMimeDatabase::MatchDefault, QMimeDatabase::MatchExtension, QMimeDatabase::MatchContent}) {
        const QMimeType type = database.mimeTypeForFile(path, mode);
        for (const char *launcher : launcherTypes)
            if (type.inherits(QString::fromLatin1(launcher)))
                return true;
    }
    return false;
}
