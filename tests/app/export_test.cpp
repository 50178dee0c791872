// The MP3 export: a recording encoder checks the arguments and the WAV it
// is given, a failing one keeps the WAV, a missing one ends the program
// with status 1, one export runs at a time, a stop ends it, and lame itself
// makes an MP3 file.
#include "support.h"

#include "vellumo/ocr.h"
#include "core/mp3export.h"
#include "core/speaker.h"
#include "core/voice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A folder for the program with an encoder in it that records its
// arguments, copies the WAV it is given and ends with the status.
struct FakeEncoderFolder
{
    QTemporaryDir dir;
    QString program() const { return dir.filePath(QString::fromLatin1(EncoderName)); }
    QString argumentsFile() const { return dir.filePath("arguments"); }
    QString inputCopy() const { return dir.filePath("input.wav"); }

    // Writes a shell script that lists its arguments one per line, copies its sixth argument (the
    // WAV) aside, writes a placeholder into its seventh (the MP3 path) and exits with status. An
    // ASSERT failure here ends only this helper, not the calling test.
    void write(int status, bool executable = true)
    {
        QFile script(program());
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The first arg() fills %1 and %2 and the second fills %3. The printf "%s" has no digit
        // after the percent sign, so arg() leaves it alone. $6 and $7 match the seven-argument
        // list the recording test expects.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "printf '%s\\n' \"$@\" > '%1'\n"
                                    "cp \"$6\" '%2'\n"
                                    "printf 'not really' > \"$7\"\n"
                                    "exit %3\n")
                         .arg(argumentsFile(), inputCopy())
                         .arg(status)
                         .toUtf8());
        script.close();
        // Without ExeOwner the script can be read but not run, which is what makes the encoder
        // search pass over it.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        script.setPermissions(permissions);
    }
    // An empty list means the script never ran. SkipEmptyParts drops the empty piece after the
    // last line end.
    QStringList arguments() const
    {
        QFile file(argumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

// Installs the export for one test: the program folder, the base path,
// recorded waits and messages.
struct ExportRun
{
    // Records what the program would speak; the tests compare record->spoken with the export's
    // steps.
    SystemRecorder record;
    // The export's temporary folders go into one of this test's own, so
    // that tests running beside it do not show in its listings.
    QTemporaryDir temp;
    // Read before the constructor body changes TMPDIR. It is null when TMPDIR was unset, so the
    // destructor can restore either state.
    QByteArray savedTemp = qgetenv("TMPDIR");
    QTemporaryDir out;
    // Initialised from out, which works only because out is declared before base.
    QString base;
    QString programDir;
    // Guards waits, messages and quits, because the callbacks can run on the export's own thread
    // while the test thread waits.
    std::mutex lock;
    std::vector<int> waits;
    QStringList messages;
    QStringList quits; // "status|text"
    // Runs after each recorded wait; the stop test uses it to hold the export at its first wait.
    std::function<void()> onWait;

    // TMPDIR is pointed at temp first, so the export's folders and exportFolders() both land
    // there. The lambdas read base and programDir when called, so a test may change run.base after
    // construction.
    explicit ExportRun(const QString &program) : base(out.filePath("page one")), programDir(program)
    {
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        Mp3ExportSetup setup;
        setup.language = [] { return kLanguageEnglish; };
        setup.programDir = [this] { return programDir; };
        setup.basePath = [this] { return base; };
        setup.message = [this](const QString &text) {
            std::lock_guard l(lock);
            messages.append(text);
        };
        setup.quit = [this](const QString &text, int status) {
            std::lock_guard l(lock);
            quits.append(QString::number(status) + u'|' + text);
        };
        installMp3Export(std::move(setup));
        // The export's pauses become records, so no test actually sleeps.
        setMp3ExportWait([this](int seconds) {
            {
                std::lock_guard l(lock);
                waits.push_back(seconds);
            }
            if (onWait)
                onWait();
        });
    }
    ~ExportRun()
    {
        // Uninstalled before the members go, because the installed lambdas capture this.
        installMp3Export({});
        setMp3ExportWait({});
        if (savedTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp);
    }

    // startMp3Export returns false when it refuses to start. Otherwise waitForMp3Export blocks
    // until the export has finished.
    void runToEnd(const QByteArray &text)
    {
        ASSERT_TRUE(startMp3Export(text));
        waitForMp3Export();
    }
};

struct WavFormat
{
    // All zeros is what readWavFormat returns for a missing, short or non-RIFF file.
    int format = 0, channels = 0, rate = 0, bits = 0;
    qsizetype dataBytes = 0;
};

// Reads the fixed 44-byte header little-endian: format at byte 20, channels at 22, rate at 24 and
// bits at 34. Every byte after the header counts as data.
WavFormat readWavFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wav = file.readAll();
    if (wav.size() < 44 || !wav.startsWith("RIFF"))
        return {};
    auto u16 = [&wav](int at) { return int(uint8_t(wav[at])) | int(uint8_t(wav[at + 1])) << 8; };
    // For 44100 the bytes at 24 are 0x44 0xAC 0 0, so u16(24) is 0xAC44 = 44100 and u16(26) adds
    // 0.
    auto u32 = [&u16](int at) { return u16(at) | u16(at + 2) << 16; };
    return {u16(20), u16(22), u32(24), u16(34), wav.size() - 44};
}

// QDir::tempPath() follows TMPDIR on Unix, so inside an ExportRun this lists only that run's temp
// folder. Comparing two listings shows any folder an export left behind.
QStringList exportFolders()
{
    return QDir(QDir::tempPath()).entryList({"vellumo-export-*"}, QDir::Dirs);
}

} // namespace

TEST(Mp3Export, EncoderPresets)
{
    // Each row gives a kind, an index and the expected encoder words. An index past the table
    // (0/14, 2/3) or kind 3 gives an empty list.
    const struct
    {
        int kind, index;
        QStringList arguments;
    } cases[] = {
        {0, 0, {"--alt-preset", "cbr", "32"}},       {0, 13, {"--alt-preset", "cbr", "320"}},
        {1, 4, {"--alt-preset", "64"}},              {2, 0, {"--alt-preset", "fast", "standard"}},
        {2, 2, {"--alt-preset", "extreme"}},         {0, 14, {}},
        {2, 3, {}},                                  {3, 0, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encoderPreset(c.kind, c.index), c.arguments) << c.kind << " " << c.index;
}

TEST(Mp3Export, BasePathSettingAndItsDefault)
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The default falls back to the home folder when the music location is not a directory, then
    // appends "/vellumo".
    const QString folder = QFileInfo(music).isDir() ? music : QDir::homePath();
    EXPECT_EQ(defaultMp3BasePath(), folder + "/vellumo");

    TempIni ini;
    VellumoSettings settings(ini.file);
    // A fresh settings file has no base path, so the default comes back; a stored path comes back
    // as is.
    EXPECT_EQ(mp3BasePath(settings), defaultMp3BasePath());
    settings.setString(VellumoKey::MP3BasePath, "/srv/audio/book");
    EXPECT_EQ(mp3BasePath(settings), "/srv/audio/book");
}

TEST(Mp3Export, TheEncoderIsFoundBesideTheProgramBeforePath)
{
    FakeEncoderFolder beside;
    beside.write(0);
    EXPECT_EQ(findMp3Encoder(beside.dir.path()), beside.program());

    FakeEncoderFolder notExecutable;
    notExecutable.write(0, false);
    // A non-executable file beside the program is skipped, and the search falls back to PATH,
    // whatever that finds.
    EXPECT_EQ(findMp3Encoder(notExecutable.dir.path()),
              QStandardPaths::findExecutable(QString::fromLatin1(EncoderName)));
}

TEST(Mp3Export, RecordingEncoderGetsAnArgumentListAndAFortyFourKiloHertzStereoWav)
{
    FakeEncoderFolder encoder;
    encoder.write(0);
    ExportRun run(encoder.dir.path());
    // Shell words in the path stay part of the name.
    run.base = run.out.filePath("it's \"a\" $(touch shell-ran); page");
    const QStringList before = exportFolders();
    run.runToEnd("Read this page aloud.");
    ASSERT_FALSE(encoder.arguments().isEmpty());
    // The WAV lies in a fresh vellumo-export- folder under this run's TMPDIR.
    EXPECT_TRUE(encoder.arguments()[5].startsWith(run.temp.path() + "/vellumo-export-"));

    const QStringList arguments = encoder.arguments();
    // Five preset and mode words, then the WAV, then the MP3 path, each as one separate argument.
    ASSERT_EQ(arguments.size(), 7) << arguments.join(u'|').toStdString();
    EXPECT_EQ(arguments.mid(0, 5), (QStringList{"--alt-preset", "cbr", "32", "-m", "s"}));
    EXPECT_EQ(QFileInfo(arguments[5]).fileName(), "test.wav");
    EXPECT_FALSE(arguments[5].startsWith(QCoreApplication::applicationDirPath() + u'/'))
        << "the WAV is not written into the program's folder";
    EXPECT_EQ(arguments[6], run.base + ".mp3");
    EXPECT_TRUE(QFile::exists(run.base + ".mp3"));
    // Had the base path passed through a shell, its $(touch shell-ran) would have made shell-ran
    // in the current folder or in out.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("shell-ran")));
    EXPECT_FALSE(QFile::exists(run.out.filePath("shell-ran")));

    // Reads the script's copy, since the export removes the original WAV after a successful
    // encode.
    const WavFormat wav = readWavFormat(encoder.inputCopy());
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.bits, 16);
    // At 44100 Hz, 2 channels and 16 bits, one second is 176400 bytes, so more than 44100 data
    // bytes is over a quarter second of speech.
    EXPECT_GT(wav.dataBytes, 44100) << "the voice spoke into it";

    EXPECT_FALSE(QFile::exists(arguments[5])) << "the WAV goes once the MP3 is made";
    EXPECT_EQ(exportFolders(), before);
    // Two message waits, then three spoken steps: step one, WAV finished and MP3 finished.
    EXPECT_EQ(run.waits, (std::vector<int>{ExportMessageWait, ExportMessageWait}));
    EXPECT_EQ(run.record->spoken, (QByteArrayList{StepOneText, WaveFinishedText, Mp3FinishedText}));
    EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join(u'\n').toStdString();
}

// A text the voice says nothing of (an empty text window, blanks, line
// ends, doubt marks) starts no export: nothing is spoken, and the last MP3
// stays as it was instead of being replaced by an empty one.
TEST(Mp3Export, ATextWithNothingToSayLeavesTheLastMp3)
{
    FakeEncoderFolder encoder;
    encoder.write(0);
    ExportRun run(encoder.dir.path());
    // An earlier MP3 with known content, read back at the end.
    QFile last(run.base + ".mp3");
    ASSERT_TRUE(last.open(QIODevice::WriteOnly));
    last.write("the last export");
    last.close();
    const QStringList before = exportFolders();
    // Blanks, line ends and ^ marks alone give nothing to say. A letter or digit, even between
    // marks, or a single non-ASCII byte, counts as text.
    const struct
    {
        QByteArray text;
        bool said;
    } cases[] = {
        {"", false},           {"\r\n", false},      {"  \t \r\n\r\n", false}, {"^^", false},
        {"\r\n^ \n", false}, {"^a^", true},         {" 1 ", true},             {"\xE9", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text.toHex().constData() << '"');
        EXPECT_EQ(hasTextToExport(c.text), c.said);
        // Texts that have something to say go only through hasTextToExport, so no export runs in
        // this test.
        if (c.said)
            continue;
        EXPECT_FALSE(startMp3Export(c.text));
        EXPECT_FALSE(mp3ExportRunning());
    }
    waitForMp3Export();
    EXPECT_TRUE(run.record->spoken.isEmpty()) << run.record->spoken.join('|').constData();
    EXPECT_TRUE(run.waits.empty());
    EXPECT_TRUE(encoder.arguments().isEmpty()) << "the encoder never ran";
    EXPECT_EQ(exportFolders(), before);
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), "the last export");
}

TEST(Mp3Export, AFailingEncoderIsReportedWithItsStatusAndTheWavStays)
{
    FakeEncoderFolder encoder;
    encoder.write(3);
    ExportRun run(encoder.dir.path());
    run.runToEnd("A page.");

    const QStringList arguments = encoder.arguments();
    ASSERT_EQ(arguments.size(), 7);
    const QString wav = arguments[5];
    ASSERT_EQ(run.messages.size(), 1);
    // EXPECT_EQ fills EncoderFailedText with the program, the status and the WAV path, in that
    // order.
    EXPECT_EQ(run.messages[0], QString::fromLatin1(EncoderFailedText).arg(encoder.program()).arg(3).arg(wav));
    // A readable 44100 Hz header shows the WAV was left in place.
    EXPECT_EQ(readWavFormat(wav).rate, 44100) << "the WAV is kept whole";
    EXPECT_FALSE(run.record->spoken.contains(Mp3FinishedText));
    QDir(QFileInfo(wav).path()).removeRecursively();
}

TEST(Mp3Export, AnEncoderThatCannotStartIsReportedAndTheWavStays)
{
    FakeEncoderFolder encoder;
    encoder.write(0);
    ExportRun run(encoder.dir.path());
    // Executable, but its interpreter is missing: the start fails.
    QFile script(encoder.program());
    // Truncating keeps the file's permissions, so the script stays executable and only its
    // interpreter line changes.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    const QStringList before = exportFolders();
    run.runToEnd("A page.");

    ASSERT_EQ(run.messages.size(), 1);
    // The message carries the whole command line: program and arguments joined by spaces.
    EXPECT_TRUE(run.messages[0].startsWith("Launching command " + encoder.program() + " --alt-preset cbr 32 -m s "))
        << run.messages[0].toStdString();
    EXPECT_TRUE(run.messages[0].endsWith(" failed with error code 0. Please contact the developer."));
    const QStringList after = exportFolders();
    // Exactly one new export folder is left. It is found by its difference from the earlier
    // listing, its WAV is checked and the folder is removed.
    ASSERT_EQ(after.size(), before.size() + 1);
    for (const QString &folder : after)
        if (!before.contains(folder)) {
            const QString kept = QDir(QDir::tempPath()).filePath(folder);
            EXPECT_EQ(readWavFormat(kept + "/test.wav").channels, 2);
            QDir(kept).removeRecursively();
        }
}

TEST(Mp3Export, OneExportAtATimeAndAStopEndsIt)
{
    FakeEncoderFolder encoder;
    encoder.write(0);
    ExportRun run(encoder.dir.path());
    std::mutex gate;
    std::condition_variable opened;
    bool waiting = false;
    // The first wait holds the export until the test has tried a second
    // and stopped it (the stop moves the voice's generation on), so that
    // it cannot run to its end first.
    const uint64_t generation = voiceControl().generation();
    // The generation is read before the start, so this spin ends once stopMp3Export moves it on.
    // The 20-second deadline makes a stop that never moves it fail the test instead of hanging it.
    run.onWait = [&] {
        {
            std::lock_guard l(gate);
            waiting = true;
            opened.notify_all();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (voiceControl().generation() == generation && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Taken before the start. opened.wait releases it, and the predicate covers a notify that
    // arrives first.
    std::unique_lock hold(gate);
    ASSERT_TRUE(startMp3Export("First text."));
    opened.wait(hold, [&] { return waiting; });
    EXPECT_TRUE(mp3ExportRunning());
    // Refused because the first export is still held at its wait.
    EXPECT_FALSE(startMp3Export("Second text."));
    hold.unlock();
    stopMp3Export();
    // Checked right after stopMp3Export returns, so the stop must not return before the export has
    // ended.
    EXPECT_FALSE(mp3ExportRunning());
    EXPECT_TRUE(encoder.arguments().isEmpty()) << "a stopped export encodes nothing";
    EXPECT_FALSE(QFile::exists(run.base + ".mp3"));
    EXPECT_FALSE(run.record->spoken.contains(Mp3FinishedText));

    // Once it has ended the next one runs.
    run.onWait = nullptr;
    run.runToEnd("Second text.");
    EXPECT_TRUE(QFile::exists(run.base + ".mp3"));
}

TEST(Mp3Export, AMissingEncoderEndsTheProgramWithStatusOne)
{
    // The whole program in a child, its F8 export with no encoder beside the
    // program and none on PATH.
    QTemporaryDir empty;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // PATH names an empty folder, so no encoder is found there; offscreen lets the GUI start
    // without a display.
    environment.insert("PATH", empty.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(VELLUMO_EXPORT_CHILD), {empty.path()});
    ASSERT_TRUE(child.waitForFinished(120000)) << "the child ended";
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(child.exitCode(), 1) << errors.toStdString();
    // The message names lame in the child program's own folder, the first place the encoder is
    // looked for.
    const QString expected =
        QString::fromLatin1(MissingEncoderText).arg(QFileInfo(QStringLiteral(VELLUMO_EXPORT_CHILD)).path() + "/lame");
    EXPECT_TRUE(errors.contains(expected)) << errors.toStdString();
    // The quit line must also appear in the child's error output.
    EXPECT_TRUE(errors.contains("quit with status 1")) << "after the message: " << errors.toStdString();
}

TEST(Mp3Export, LameMakesAnMp3AndTheWavGoes)
{
    // tools/setup.sh installs lame.
    const QString lame = QStandardPaths::findExecutable("lame");
    // A missing lame fails this test rather than skipping it.
    ASSERT_FALSE(lame.isEmpty()) << "lame is not installed";
    // An empty program folder makes the encoder search fall back to PATH.
    QTemporaryDir programDir; // nothing beside the program: PATH's lame
    ExportRun run(programDir.path());
    const QStringList before = exportFolders();
    run.runToEnd("Vellumo reads this page aloud.");
    EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join(u'\n').toStdString();
    EXPECT_EQ(run.record->spoken.last(), Mp3FinishedText);
    EXPECT_EQ(exportFolders(), before) << "the WAV and its folder are gone";

    QProcess file;
    // file -b prints only the detected type; for an MP3 that begins with "MPEG ADTS, layer III".
    file.start("file", {"-b", run.base + ".mp3"});
    ASSERT_TRUE(file.waitForFinished(30000));
    EXPECT_TRUE(file.readAllStandardOutput().startsWith("MPEG ADTS, layer III"));
}
