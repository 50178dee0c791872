// The voice: espeak-ng synthesising synchronously into a paced sink. The
// pacing gives pause, resume and stop; the sink plays (ALSA), writes a WAV
// file (the MP3 export) or records (tests). espeak-ng is not thread-safe:
// one lock is held around it for a whole utterance.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

// Where a voice's samples go: 16-bit mono at VoiceSampleRate.
inline constexpr int VoiceSampleRate = 22050;

class SoundSink
{
public:
    virtual ~SoundSink() = default;
    // Blocks as long as playing takes; false when the samples cannot go
    // anywhere (the utterance ends).
    virtual bool write(const int16_t *samples, size_t count) = 0;
    // The utterance has ended: played out (true) or stopped (false).
    virtual void finish(bool completed) { (void)completed; }
    // Why a write failed, in the device's words; empty when it did not.
    virtual QString failure() const { return QString(); }
};

// Why speech cannot be heard, as the user is told (once per start).
inline constexpr const char *NoSoundDeviceText = "No sound device was found: speech cannot be heard";
inline constexpr const char *SoundDeviceBusyText = "The sound device is busy: speech cannot be heard";
inline constexpr const char *SoundDeviceFailedText = "The sound device cannot play speech: %1";

// The sound device's sink; null when there is none, with `failure` the
// message that says why (one of the texts above).
std::unique_ptr<SoundSink> openPlaybackSink(QString &failure);
// The message for an error number of the sound device (negative, as ALSA
// gives it) with the device's own words for it.
QString soundDeviceFailure(int error, const QString &words);

// A RIFF WAV file in stream format 35: 44.1 kHz, 16-bit, stereo, made of the
// voice's 22.05 kHz mono (each sample twice, on both channels).
class WavSink : public SoundSink
{
public:
    explicit WavSink(const QString &path);
    ~WavSink() override;
    bool ok() const { return file_ != nullptr; }
    // A write did not reach the file (a full disk).
    bool failed() const { return failed_; }
    bool write(const int16_t *samples, size_t count) override;
    void finish(bool completed) override;

private:
    void close();
    std::FILE *file_ = nullptr;
    uint32_t dataBytes_ = 0;
    bool failed_ = false;
};

// What the voice says for a recognised text (Windows-1252): UTF-8, bytes
// 128 to 159 as their Windows-1252 characters, line ends as blanks, and
// without the engine's doubt marks ('^'), which are shown but never spoken.
QByteArray spokenText(const QByteArray &text);

// espeak-ng's voice name for an engine language bit code ("en" for any
// other code).
const char *voiceNameOf(int languageCode);

enum class SpeakResult {
    Spoken,
    Stopped,
    NoEngine,     // espeak-ng cannot start: "Error to initialize Text To Speech"
    NoVoice,      // espeak-ng has no voice: "Unable to find a usable Voice"
    DeviceFailed, // the sink stopped taking samples (its failure() says why)
};

// Pause, resume and stop of every utterance: shared by the speaking
// threads and the UI thread.
class VoiceControl
{
public:
    // A stop ends every utterance started before it (also paused ones).
    void stop();
    // Ends the one utterance of that number (non-zero), paused or not; the
    // speaker forgets the number once the utterance has ended.
    void drop(uint64_t utterance);
    void forget(uint64_t utterance);
    // Pause holds the utterance where it is; resume goes on from there.
    void pause();
    void resume();
    bool paused() const;
    // The stop count an utterance starts under.
    uint64_t generation() const;
    // Waits while paused; false once a stop came after `generation`, or
    // the utterance was dropped.
    bool goOn(uint64_t generation, uint64_t utterance = 0);
};
VoiceControl &voiceControl();

// Speaks the text (already spoken form) into the sink in the language's
// voice, the first voice espeak-ng lists when that one is missing.
// Synchronous; one utterance at a time through espeak-ng. `utterance`,
// when not 0, is the number that VoiceControl::drop ends it by.
SpeakResult speakInto(const QByteArray &utf8, int languageCode, SoundSink *sink, uint64_t generation,
                      uint64_t utterance = 0);

// The samples espeak-ng would give for a text: its data folder and voices
// are present (tests of every language's voice).
size_t voiceSampleCount(const QByteArray &utf8, int languageCode);
