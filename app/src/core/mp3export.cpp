/*
 * Turns text into an MP3 on one background thread: the text is spoken into a WAV in a private
 * temporary folder, then an external encoder converts it, with spoken progress messages between
 * the steps. exportLock guards running, cancelled and worker; exportChanged wakes both the
 * interruptible waits and waitForMp3Export. An export ends early when stopMp3Export sets cancelled
 * or the voice control's generation moves from the one taken at start. Only one export runs at a
 * time, and startMp3Export joins the previous finished thread first.
 */
#include "core/mp3export.h"

#include "core/appsystem.h"
#include "vellumo/ocr.h"
#include "core/speaker.h"
#include "core/speech.h"
#include "core/vellumosettings.h"
#include "core/voice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

// Indexed by encoderPreset: kinds 0 and 1 pick a bitrate here, kind 2 a quality preset below.
const int Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const char *const QualityPresets[] = {"fast standard", "standard", "extreme"};

std::mutex exportLock;
std::condition_variable exportChanged;
Mp3ExportSetup installed;
std::function<void(int)> waitHook;
std::thread worker;
bool running = false;
bool cancelled = false;

// Sleeps, ending early when the export is stopped.
void interruptibleWait(int seconds)
{
    std::unique_lock lock(exportLock);
    // The predicate makes an already cancelled export return at once and ignores spurious wakeups.
    exportChanged.wait_for(lock, std::chrono::seconds(seconds), [] { return cancelled; });
}

bool isCancelled()
{
    std::lock_guard lock(exportLock);
    return cancelled;
}

// The command as a message shows it: each part quoted where it has blanks.
QString shownCommand(const QString &program, const QStringList &arguments)
{
    QStringList parts;
    for (const QString &part : QStringList{program} + arguments)
        parts.append(part.contains(u' ') ? u'"' + part + u'"' : part);
    return parts.join(u' ');
}

void show(const QString &text)
{
    if (installed.message)
        installed.message(text);
    else
        appSystem().message(QStringLiteral("Vellumo"), text, MessageIcon::Error);
}

enum class Encoded { Done, Stopped, Failed };

// Runs the encoder to its end; the WAV file stays unless it succeeded.
Encoded runEncoder(const QString &encoder, const QString &wavPath, const QString &mp3Path)
{
    const QStringList arguments = mp3EncoderArguments(wavPath, mp3Path);
    QProcess process;
    // Its progress display is for a terminal; its status tells the outcome.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(encoder, arguments);
    if (!process.waitForStarted(-1)) {
        show(QString::fromLatin1(LaunchFailedText)
                 .arg(shownCommand(encoder, arguments))
                 .arg(int(process.error())));
        return Encoded::Failed;
    }
    // Polling every 100 ms lets a cancel kill the encoder within about that long; the wait after
    // kill reaps it.
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (isCancelled()) {
            process.kill();
            process.waitForFinished(-1);
            return Encoded::Stopped;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // A crash has no meaningful exit code, so it is reported as -1.
        const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        show(QString::fromLatin1(EncoderFailedText).arg(encoder).arg(status).arg(wavPath));
        return Encoded::Failed;
    }
    return Encoded::Done;
}

// What an export needs of the settings, taken on the thread that starts it.
struct ExportJob
{
    QByteArray text;
    uint64_t generation = 0;
    int language = kLanguageEnglish;
    QString programDir;
    QString mp3Path;
};

void exportText(const ExportJob &job)
{
    const QByteArray &text = job.text;
    const uint64_t generation = job.generation;
    const int language = job.language;
    const QString &programDir = job.programDir;
    const QString &mp3Path = job.mp3Path;
    const auto wait = waitHook ? waitHook : interruptibleWait;
    // A voice-control generation other than the one taken at start ends this export as a cancel
    // does.
    auto stopped = [generation] { return isCancelled() || voiceControl().generation() != generation; };

    SpeakAsync(QByteArray(StepOneText));
    wait(ExportMessageWait);
    if (stopped())
        return;

    // Its own folder: two programs or a stale file never meet its WAV.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vellumo-export-XXXXXX"));
    const QString wavPath = folder.filePath(QStringLiteral("test.wav"));
    if (!folder.isValid()) {
        show(QString::fromLatin1(WaveFailedText).arg(wavPath));
        return;
    }
    {
        // The sink lives in this block so it is destroyed before the encoder reads the WAV file.
        WavSink sink(wavPath);
        if (!sink.ok()) {
            show(QString::fromLatin1(WaveFailedText).arg(wavPath));
            return;
        }
        switch (speakInto(spokenText(text), language, &sink, generation)) {
        case SpeakResult::Spoken:
            if (sink.failed()) {
                show(QString::fromLatin1(WaveFailedText).arg(wavPath));
                return;
            }
            break;
        case SpeakResult::Stopped: return;
        case SpeakResult::NoEngine: show(QString::fromLatin1(NoSpeechEngineText)); return;
        case SpeakResult::NoVoice: show(QString::fromLatin1(NoVoiceText)); return;
        case SpeakResult::DeviceFailed: show(QString::fromLatin1(WaveFailedText).arg(wavPath)); return;
        }
    }

    SpeakAsync(QByteArray(WaveFinishedText));
    wait(ExportMessageWait);
    if (stopped())
        return;

    const QString encoder = findMp3Encoder(programDir);
    if (encoder.isEmpty()) {
        const QString text =
            QString::fromLatin1(MissingEncoderText).arg(QDir(programDir).filePath(QString::fromLatin1(EncoderName)));
        // With a quit hook installed, the text goes to it with status 1 instead of a message.
        if (installed.quit)
            installed.quit(text, 1);
        else
            show(text);
        return;
    }
    switch (runEncoder(encoder, wavPath, mp3Path)) {
    case Encoded::Done:
        SpeakAsync(QByteArray(Mp3FinishedText));
        break; // the folder and its WAV go
    case Encoded::Stopped: break;
    // Keeping the folder leaves the WAV at the path the failure message named; otherwise
    // QTemporaryDir removes the folder and its WAV when it goes out of scope.
    case Encoded::Failed: folder.setAutoRemove(false); break;
    }
}

void exportThread(const ExportJob &job)
{
    exportText(job);
    // Cleared under the lock and broadcast so waitForMp3Export and a later start see the thread as
    // finished.
    std::lock_guard lock(exportLock);
    running = false;
    exportChanged.notify_all();
}

} // namespace

QStringList encoderPreset(int kind, int index)
{
    const QString preset = QStringLiteral("--alt-preset");
    switch (kind) {
    case 0:
        // Example: kind 0, index 0 gives --alt-preset cbr 32; kind 2, index 0 gives --alt-preset
        // fast standard as three arguments; an index out of range gives an empty list.
        if (index >= 0 && index < int(std::size(Bitrates)))
            return {preset, QStringLiteral("cbr"), QString::number(Bitrates[index])};
        break;
    case 1:
        if (index >= 0 && index < int(std::size(Bitrates)))
            return {preset, QString::number(Bitrates[index])};
        break;
    case 2:
        if (index >= 0 && index < int(std::size(QualityPresets)))
            return QStringList{preset} + QString::fromLatin1(QualityPresets[index]).split(u' ');
        break;
    default: break;
    }
    return {};
}

QStringList mp3EncoderArguments(const QString &wavPath, const QString &mp3Path)
{
    // Always the constant-bitrate 32 preset, then -m s and the two paths.
    return encoderPreset(0, 0) + QStringList{QStringLiteral("-m"), QStringLiteral("s"), wavPath, mp3Path};
}

QString findMp3Encoder(const QString &programDir)
{
    const QFileInfo beside(QDir(programDir).filePath(QString::fromLatin1(EncoderName)));
    // The copy beside the program wins over one on PATH; an empty result means neither exists.
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(QString::fromLatin1(EncoderName));
}

QString defaultMp3BasePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // The export then adds ".mp3", giving for example <Music folder>/vellumo.mp3.
    return folder + QStringLiteral("/vellumo");
}

QString mp3BasePath(const VellumoSettings &settings)
{
    const QString stored = settings.string(VellumoKey::MP3BasePath);
    return stored.isEmpty() ? defaultMp3BasePath() : stored;
}

void installMp3Export(Mp3ExportSetup setup)
{
    // Stopping first means a running worker never sees its hooks replaced under it.
    stopMp3Export();
    installed = std::move(setup);
}

void setMp3ExportWait(std::function<void(int seconds)> wait)
{
    stopMp3Export();
    waitHook = std::move(wait);
}

bool hasTextToExport(const QByteArray &text)
{
    return !spokenText(text).trimmed().isEmpty();
}

bool startMp3Export(const QByteArray &text)
{
    if (!hasTextToExport(text))
        return false;
    std::lock_guard lock(exportLock);
    if (running)
        return false;
    // A finished thread is still joinable; assigning a new thread over it would call
    // std::terminate.
    if (worker.joinable())
        worker.join(); // the last export has ended
    running = true;
    // Reset here because a stop, even with nothing running, leaves it true.
    cancelled = false;
    ExportJob job;
    job.text = text;
    // The generation that stopped() compares against, the language, the program folder and the MP3
    // path are all fixed here on the starting thread.
    job.generation = voiceControl().generation();
    if (installed.language)
        job.language = installed.language();
    job.programDir = installed.programDir ? installed.programDir() : QCoreApplication::applicationDirPath();
    job.mp3Path = (installed.basePath ? installed.basePath() : defaultMp3BasePath()) + QStringLiteral(".mp3");
    worker = std::thread(exportThread, std::move(job));
    return true;
}

bool mp3ExportRunning()
{
    std::lock_guard lock(exportLock);
    return running;
}

void stopMp3Export()
{
    std::thread ending;
    bool wasRunning = false;
    {
        std::lock_guard lock(exportLock);
        cancelled = true;
        wasRunning = running;
        exportChanged.notify_all();
        // The thread is taken out under the lock but joined after it, because exportThread takes
        // exportLock as it ends and could never finish otherwise.
        ending.swap(worker);
    }
    if (wasRunning)
        voiceControl().stop(); // ends its rendering
    if (ending.joinable())
        ending.join();
}

void waitForMp3Export()
{
    std::thread ending;
    {
        std::unique_lock lock(exportLock);
        // With no export running this returns at once; otherwise it sleeps until exportThread
        // clears running.
        exportChanged.wait(lock, [] { return !running; });
        ending.swap(worker);
    }
    if (ending.joinable())
        ending.join();
}
