// A private desktop for the opening tests: default applications and editors
// are small scripts that record how they were called, one file per call.
// install() must run before anything reads the desktop's settings, since
// GIO reads them once per process.
#pragma once

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// One run of a recorder script. role is taken from the record file's name, and arguments is the
// UTF-8 reading of rawArguments.
struct RecordedCall
{
    QString role;
    QStringList arguments;
    QByteArrayList rawArguments; // the bytes the program got
};

class DesktopSandbox
{
public:
    // There is one sandbox per process because install() changes process-wide environment
    // variables. Its temporary root lives until the process ends.
    static DesktopSandbox &instance()
    {
        static DesktopSandbox sandbox;
        return sandbox;
    }

    void install()
    {
        const QString root = root_.path();
        for (const char *folder : {"config", "config-dirs", "data/applications", "bin", "records"})
            QDir().mkpath(root + "/" + folder);
        // Each role gets a script of the same name under bin/, so a test can run bin("xemacs") and
        // later find calls recorded under "xemacs".
        for (const char *role : {"recorder-default", "recorder-browser", "devenv.exe", "xemacs", "ultraedit",
                                 "notepad", "codewright"})
            writeRecorder(QString::fromLatin1(role));
        // Only three roles get desktop entries. mimeapps.list below sends text, scripts and
        // executables to the default recorder, C sources to devenv.exe, and http and https links
        // to the browser recorder.
        writeDesktopEntry("trawlex-default.desktop", "recorder-default");
        writeDesktopEntry("trawlex-browser.desktop", "recorder-browser");
        writeDesktopEntry("trawlex-devenv.desktop", "devenv.exe");
        writeText(root + "/config/mimeapps.list",
                  "[Default Applications]\n"
                  "text/plain=trawlex-default.desktop\n"
                  "text/markdown=trawlex-default.desktop\n"
                  "application/x-shellscript=trawlex-default.desktop\n"
                  "text/x-shellscript=trawlex-default.desktop\n"
                  "application/x-desktop=trawlex-default.desktop\n"
                  "application/x-executable=trawlex-default.desktop\n"
                  "text/x-csrc=trawlex-devenv.desktop\n"
                  "text/x-c=trawlex-devenv.desktop\n"
                  "x-scheme-handler/https=trawlex-browser.desktop\n"
                  "x-scheme-handler/http=trawlex-browser.desktop\n");

        // With these set, default applications are looked up only in the sandbox's files and never
        // in the user's.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + "/config-dirs"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        // xdg-open's own way, as on a desktop it does not know; it looks
        // for applications only where there is a display.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER"})
            qunsetenv(name);
        // Any existing display is kept. Otherwise the variable only needs to be non-empty.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("DISPLAY", ":97");
    }

    QString bin(const QString &role) const { return root_.path() + "/bin/" + role; }

    QList<RecordedCall> calls() const
    {
        QList<RecordedCall> result;
        const QDir records(root_.path() + "/records");
        // Sorted by modification time, oldest first, so calls come out in the order they were
        // written.
        for (const QString &name : records.entryList(QDir::Files, QDir::Time | QDir::Reversed)) {
            QFile file(records.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            // Every argument ends with a NUL, so the split leaves an empty last piece. For example
            // "a\0b\0" gives a, b and "", which becomes a, b. A call with no arguments is an empty
            // file, and its [""] becomes an empty list.
            QStringList lines = QString::fromUtf8(content).split(QChar(0));
            lines.removeLast(); // behind the last NUL
            QByteArrayList raw = content.split('\0');
            raw.removeLast();
            // Record names are role.pid, so the cut is at the last dot. For example
            // "devenv.exe.4711" gives "devenv.exe".
            result.append({name.left(name.lastIndexOf('.')), lines, raw});
        }
        return result;
    }

    // Polls while running the event loop in 20 ms slices, so the program under test can still
    // handle its events. It returns what was recorded at the deadline even if that is fewer than
    // count.
    QList<RecordedCall> waitForCalls(int count, int milliseconds = 20000) const
    {
        QDeadlineTimer deadline(milliseconds);
        while (calls().size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return calls();
    }

    void clearCalls() const
    {
        QDir records(root_.path() + "/records");
        // Hidden files are included so that records still being written are removed too.
        for (const QString &name : records.entryList(QDir::Files | QDir::Hidden))
            records.remove(name);
    }

private:
    // QTemporaryDir replaces the XXXXXX with a unique suffix and removes the directory when the
    // sandbox is destroyed.
    DesktopSandbox() : root_(QDir::tempPath() + "/trawlex-desktop-XXXXXX") {}

    static void writeText(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        // A failed write is silent. It shows up later as a call that never gets recorded.
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    void writeRecorder(const QString &role)
    {
        const QString path = bin(role);
        const QByteArray records = QFile::encodeName(root_.path() + "/records");
        // The script writes into a hidden file and renames it only when that file is complete.
        // Because calls() does not list hidden files, it never reads half a record. $$ gives each
        // call its own name through the shell's process id.
        writeText(path, "#!/bin/sh\n"
                        "# Records a call: each argument ended by a NUL, in a file of its own.\n"
                        "name=\"" + role.toUtf8() + ".$$\"\n"
                        "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '" + records + "/.$name'\n"
                        "mv '" + records + "/.$name' '" + records + "/'\"$name\"\n");
        // Owner read, write and execute, so the script can be started directly as a program.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void writeDesktopEntry(const char *name, const char *role)
    {
        // %f makes the launcher pass the file's path as the one argument.
        writeText(root_.path() + "/data/applications/" + name,
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(bin(role))
                      + " %f\n");
    }

    QTemporaryDir root_;
};
