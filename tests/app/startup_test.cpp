// The whole program's start in a child process, offscreen.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct StartRun
{
    bool finished = false;
    int exitCode = -1;
    QString errors;
};

// Starts the program with its configuration folder in `config`.
StartRun start(const QString &config)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(VELLUMO_STARTUP_CHILD), {});
    StartRun run;
    run.finished = child.waitForFinished(60000);
    if (!run.finished) {
        child.kill();
        child.waitForFinished();
    }
    run.exitCode = child.exitCode();
    run.errors = QString::fromLocal8Bit(child.readAllStandardError());
    return run;
}

} // namespace

// A FIFO in the settings file's place used to hold the start until
// something wrote to it. Now the program starts with its built-in values,
// says so once on standard error and in the status bar, and leaves the
// FIFO as it was.
TEST(Startup, ASettingsFileThatIsAFifoDoesNotHoldTheStart)
{
    QTemporaryDir config;
    const QString ini = config.path() + QStringLiteral("/vellumo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    const StartRun run = start(config.path());
    ASSERT_TRUE(run.finished) << "the start went on: " << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString notice = QStringLiteral("the settings file %1 is not a regular file").arg(ini);
    EXPECT_EQ(run.errors.count(notice), 2) << "once on stderr, once from the status bar: " << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("status bar: ") + notice)) << run.errors.toStdString();
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Every other settings file that cannot serve, and a file with entries
// longer than any setting, is said just as once at start, on standard
// error and in the status bar.
TEST(Startup, AnUnusableSettingsFileOrEntryIsSaidOnce)
{
    const struct
    {
        const char *what;
        bool (*make)(const QString &ini);
        const char *says;
    } kinds[] = {
        {"link to nothing", [](const QString &ini) { return QFile::link(ini + QStringLiteral(".gone"), ini); },
         "is a link to a file that does not exist"},
        {"link to itself", [](const QString &ini) { return QFile::link(ini, ini); },
         "is a link that never reaches a file"},
        {"two megabytes",
         [](const QString &ini) {
             QFile file(ini);
             return file.open(QIODevice::WriteOnly) && file.resize(2 * 1024 * 1024);
         },
         "is larger than any settings file"},
        {"a recent file longer than any path",
         [](const QString &ini) {
             QSettings(ini, QSettings::IniFormat)
                 .setValue(QStringLiteral("Recent File List/File1"), u'/' + QString(8192, u'p'));
             return QFile::exists(ini);
         },
         "holds an entry longer than any setting (Recent File List/File1)"},
    };
    for (const auto &kind : kinds) {
        QTemporaryDir config;
        const QString ini = config.path() + QStringLiteral("/vellumo.ini");
        ASSERT_TRUE(kind.make(ini)) << kind.what;
        const StartRun run = start(config.path());
        ASSERT_TRUE(run.finished) << kind.what << ": " << run.errors.toStdString();
        EXPECT_EQ(run.exitCode, 0) << kind.what << ": " << run.errors.toStdString();
        const QString notice = QStringLiteral("the settings file %1 %2").arg(ini, QString::fromLatin1(kind.says));
        EXPECT_EQ(run.errors.count(notice), 2) << kind.what << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("status bar: ") + notice)) << run.errors.toStdString();
    }
}

// With a regular settings file, a link to one, or none, nothing is said.
TEST(Startup, AnOrdinarySettingsFileStartsQuietly)
{
    QTemporaryDir config;
    const StartRun run = start(config.path());
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(QStringLiteral("the settings file"))) << run.errors.toStdString();

    QTemporaryDir linked;
    const QString target = linked.path() + QStringLiteral("/kept.ini");
    QSettings(target, QSettings::IniFormat).setValue(QStringLiteral("FilterConfig/WinSize"), 9);
    ASSERT_TRUE(QFile::link(target, linked.path() + QStringLiteral("/vellumo.ini")));
    const StartRun viaLink = start(linked.path());
    ASSERT_TRUE(viaLink.finished) << viaLink.errors.toStdString();
    EXPECT_EQ(viaLink.exitCode, 0) << viaLink.errors.toStdString();
    EXPECT_FALSE(viaLink.errors.contains(QStringLiteral("the settings file"))) << viaLink.errors.toStdString();
}
