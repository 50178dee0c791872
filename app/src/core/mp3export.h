// The MP3 export: the text window's text rendered by the voice into a WAV
// file, then encoded by the lame program. One export runs at a time, on a
// thread of its own, its WAV file in a temporary folder of its own. The
// encoder is found beside the program, else on PATH, and started with an
// argument list (never through a shell). Messages reach the UI thread
// through the installed hooks.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class VellumoSettings;

inline constexpr const char *StepOneText = "Step one, creating wave data, please wait";
inline constexpr const char *WaveFinishedText = "wave file finished, now encoding in MP3, please wait";
inline constexpr const char *Mp3FinishedText = "MP3 file finished";
// %1 the encoder path looked for beside the program.
inline constexpr const char *MissingEncoderText = "Could not find mp3 encoder %1! Please check your installation.";
// %1 the command, %2 the error code.
inline constexpr const char *LaunchFailedText =
    "Launching command %1 failed with error code %2. Please contact the developer.";
// %1 the encoder, %2 its exit status, %3 the wave file that stays.
inline constexpr const char *EncoderFailedText =
    "The mp3 encoder %1 ended with status %2. The wave file is kept at %3.";
// %1 the wave file.
inline constexpr const char *WaveFailedText = "Could not write the wave file %1.";
// Said instead of exporting a text the voice would say nothing of.
inline constexpr const char *NoTextToExportText = "There is no text to export";

// The encoder's file name, beside the program or on PATH.
inline constexpr const char *EncoderName = "lame";
// Seconds each spoken progress message is given before the work goes on.
inline constexpr int ExportMessageWait = 8;

// The encoder's preset arguments: kind 0 constant bitrate, 1 average
// bitrate (index into 32, 40, ... 320 kbit/s), 2 the quality presets fast
// standard, standard and extreme (index 0 to 2). Empty for an unknown one.
QStringList encoderPreset(int kind, int index);
// The whole argument list: preset cbr 32 kbit/s, stereo mode, WAV, MP3.
QStringList mp3EncoderArguments(const QString &wavPath, const QString &mp3Path);
// The encoder beside the program when it is an executable file there, else
// the one on PATH; empty when there is none.
QString findMp3Encoder(const QString &programDir);

// The MP3 base path: the setting "MP3BasePath", by default the music folder
// (the home folder when there is none) followed by "/vellumo". The encoder
// writes it followed by ".mp3".
QString defaultMp3BasePath();
QString mp3BasePath(const VellumoSettings &settings);

// Read when an export starts, on the thread that starts it.
struct Mp3ExportSetup
{
    // The "Language" setting's bit code.
    std::function<int()> language;
    // Where the encoder is looked for first.
    std::function<QString()> programDir;
    std::function<QString()> basePath;
    // Shows a message box on the UI thread; called from the export thread.
    std::function<void(const QString &text)> message;
    // The encoder is missing: shows the message on the UI thread, then the
    // program ends normally with the status.
    std::function<void(const QString &text, int status)> quit;
};

// Replaces the hooks; the next export uses them. Empty hooks keep their
// defaults (the program's folder, the default base path, English).
void installMp3Export(Mp3ExportSetup setup);

// The waits after the spoken progress messages (seconds): a hook for tests;
// unset, they sleep, ending early when the export is stopped.
void setMp3ExportWait(std::function<void(int seconds)> wait);

// Whether the voice has anything to say of the Windows-1252 text: not
// when it is empty, blank or only doubt marks.
bool hasTextToExport(const QByteArray &text);

// Starts exporting the Windows-1252 text; false (nothing started) while an
// export is still running, or for a text without anything to say (its MP3
// would be empty and replace the last one).
bool startMp3Export(const QByteArray &text);
bool mp3ExportRunning();
// Ends a running export (its wait, its voice and its encoder) and waits for
// its thread; what it had made is removed.
void stopMp3Export();
// Waits until a running export has ended by itself (tests).
void waitForMp3Export();
