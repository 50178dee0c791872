/*
 * Turns recognised text into speech with espeak-ng and routes the samples to a sink. speakInto
 * wraps a sink in an Utterance, and synthesise takes the one espeak lock, starts the engine once,
 * picks a voice and runs espeak_Synth synchronously; espeak then calls synthesised for each block
 * of samples, which asks voiceControl().goOn before handing the block to the sink. The control
 * state is a stop counter, a pause flag and a set of dropped utterance numbers, kept under its own
 * mutex so the UI thread can pause, stop or drop while a speaking thread waits in goOn or in the
 * sink. The sinks defined here are ALSA playback and a WAV file whose header is written at open
 * and rewritten with the real size at close.
 */
#include "core/voice.h"

#include "vellumo/ocr.h"
#include "core/languages.h"

#include "text_utf8.h"

#include <alsa/asoundlib.h>
#include <espeak-ng/speak_lib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

// ------------------------------------------------------------ Spoken text

QByteArray spokenText(const QByteArray &text)
{
    // Removes doubt marks and CRs, turns LFs into blanks, then converts from Windows-1252 to
    // UTF-8; for example "ab^c\r\nd" is spoken as "abc d".
    std::string kept;
    kept.reserve(size_t(text.size()));
    for (char c : text) {
        if (c == '^' || c == '\r')
            continue; // a doubt mark is shown, never spoken
        kept.push_back(c == '\n' ? ' ' : c);
    }
    const std::string utf8 = cp1252_to_utf8(kept);
    return QByteArray(utf8.data(), qsizetype(utf8.size()));
}

// A linear search of a small fixed table; a code not in it, including 0, falls back to English.
const char *voiceNameOf(int languageCode)
{
    static const struct
    {
        int code;
        const char *voice;
    } voices[] = {
        {kLanguageEnglish, "en"}, {kLanguageDanish, "da"},  {kLanguageDutch, "nl"},      {kLanguageFinnish, "fi"},
        {kLanguageFrench, "fr"},  {kLanguageGerman, "de"},  {kLanguageItalian, "it"},    {kLanguageNorwegian, "nb"},
        {kLanguagePortuguese, "pt"}, {kLanguageSpanish, "es"}, {kLanguageSwedish, "sv"},
    };
    for (const auto &v : voices)
        if (v.code == languageCode)
            return v.voice;
    return "en";
}

// -------------------------------------------------------------- Control

namespace {

// One mutex and one condition variable guard the three values below, so every VoiceControl
// instance shares the same state.
std::mutex controlLock;
std::condition_variable controlChanged;
bool pausedNow = false;
// The count of stops so far; an utterance remembers the value it started under as its generation.
uint64_t stops = 0;
// Numbers of utterances ended one by one; an entry stays until forget removes it.
std::set<uint64_t> dropped;

} // namespace

VoiceControl &voiceControl()
{
    static VoiceControl control;
    return control;
}

// Bumping the counter ends every utterance whose generation is older. Clearing the pause and
// waking all waiters lets a paused utterance leave goOn and see the stop.
void VoiceControl::stop()
{
    std::lock_guard lock(controlLock);
    ++stops;
    pausedNow = false;
    controlChanged.notify_all();
}

// Wakes waiters so that a paused utterance of this number returns from goOn at once, not only on
// resume.
void VoiceControl::drop(uint64_t utterance)
{
    std::lock_guard lock(controlLock);
    dropped.insert(utterance);
    controlChanged.notify_all();
}

void VoiceControl::forget(uint64_t utterance)
{
    std::lock_guard lock(controlLock);
    dropped.erase(utterance);
}

// No waiter needs waking here: the pause takes effect at the next goOn, that is, at the next block
// of samples.
void VoiceControl::pause()
{
    std::lock_guard lock(controlLock);
    pausedNow = true;
}

void VoiceControl::resume()
{
    std::lock_guard lock(controlLock);
    pausedNow = false;
    controlChanged.notify_all();
}

bool VoiceControl::paused() const
{
    std::lock_guard lock(controlLock);
    return pausedNow;
}

uint64_t VoiceControl::generation() const
{
    std::lock_guard lock(controlLock);
    return stops;
}

// Example: an utterance starts with generation 3; stop() raises the count to 4, so ended() is true
// and goOn returns false. An utterance number of 0 is never checked against the dropped set.
bool VoiceControl::goOn(uint64_t generation, uint64_t utterance)
{
    std::unique_lock lock(controlLock);
    auto ended = [generation, utterance] {
        return stops != generation || (utterance != 0 && dropped.count(utterance) != 0);
    };
    // Waits only while paused and not ended; a stop or a drop during a pause releases the wait and
    // the return value is false.
    controlChanged.wait(lock, [&ended] { return !pausedNow || ended(); });
    return !ended();
}

// ------------------------------------------------------------- espeak-ng

namespace {

std::mutex espeakLock; // espeak-ng is not thread-safe
// Set once startEspeak has run: success is kept in espeakReady and failure in espeakFailed, so
// initialisation is tried only once per run.
bool espeakReady = false;
bool espeakFailed = false;

struct Utterance
{
    SoundSink *sink = nullptr;
    uint64_t generation = 0;
    uint64_t number = 0;
    bool stopped = false;
    bool failed = false;
    size_t samples = 0;
};

// espeak-ng's synthesis callback. user_data is the Utterance passed to espeak_Synth; returning 1
// makes espeak abandon the rest of the text, returning 0 lets it go on.
int synthesised(short *wav, int count, espeak_EVENT *events)
{
    auto *utterance = static_cast<Utterance *>(events ? events->user_data : nullptr);
    // Calls without samples, or without an utterance, carry nothing to pace or write.
    if (!utterance || !wav || count <= 0)
        return 0;
    // Samples are counted before the sink check, so voiceSampleCount can count them with no sink
    // at all.
    utterance->samples += size_t(count);
    if (!utterance->sink)
        return 0;
    // The pacing: a paused utterance waits here, a stopped one ends.
    if (!voiceControl().goOn(utterance->generation, utterance->number)) {
        utterance->stopped = true;
        return 1;
    }
    if (!utterance->sink->write(reinterpret_cast<const int16_t *>(wav), size_t(count))) {
        utterance->failed = true;
        return 1;
    }
    return 0;
}

// Under espeakLock.
bool startEspeak()
{
    if (!espeakReady && !espeakFailed) {
        // In synchronous mode espeak_Synth runs this callback in the calling thread and returns
        // when synthesis is done. The engine counts as started only if it reports the rate that
        // the sinks expect.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, 0);
        espeakFailed = rate != VoiceSampleRate;
        espeakReady = !espeakFailed;
        if (espeakReady)
            espeak_SetSynthCallback(synthesised);
    }
    return espeakReady;
}

// Under espeakLock: the language's voice, else the first one listed.
bool chooseVoice(int languageCode)
{
    // Tries the language's own voice first, then each listed voice in order until one can be set.
    if (espeak_SetVoiceByName(voiceNameOf(languageCode)) == EE_OK)
        return true;
    const espeak_VOICE **voices = espeak_ListVoices(nullptr);
    for (; voices && *voices; ++voices)
        if ((*voices)->name && espeak_SetVoiceByName((*voices)->name) == EE_OK)
            return true;
    return false;
}

SpeakResult synthesise(const QByteArray &utf8, int languageCode, Utterance &utterance)
{
    std::lock_guard lock(espeakLock);
    if (!startEspeak())
        return SpeakResult::NoEngine;
    if (!chooseVoice(languageCode))
        return SpeakResult::NoVoice;
    if (utterance.sink && !voiceControl().goOn(utterance.generation, utterance.number))
        return SpeakResult::Stopped; // stopped while waiting for the voice
    // The size passed to espeak_Synth counts the terminating null that is appended here.
    const QByteArray text = utf8 + '\0';
    // The position is 0 with POS_CHARACTER and the end position is 0, so the whole text is spoken.
    // The Utterance pointer comes back to synthesised as user_data.
    espeak_Synth(text.constData(), size_t(text.size()), 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                 &utterance);
    if (utterance.stopped)
        return SpeakResult::Stopped;
    return utterance.failed ? SpeakResult::DeviceFailed : SpeakResult::Spoken;
}

} // namespace

// The sink is told how the utterance ended: drained when spoken to the end, dropped otherwise.
SpeakResult speakInto(const QByteArray &utf8, int languageCode, SoundSink *sink, uint64_t generation,
                      uint64_t number)
{
    // A null sink returns before finish, since there is nothing to finish.
    if (!sink)
        return SpeakResult::DeviceFailed;
    Utterance utterance;
    utterance.sink = sink;
    utterance.generation = generation;
    utterance.number = number;
    const SpeakResult result = synthesise(utf8, languageCode, utterance);
    sink->finish(result == SpeakResult::Spoken);
    return result;
}

// Without a sink, synthesised counts samples and writes none. Unlike speakInto, a missing language
// voice gives 0 here, with no fallback to another voice.
size_t voiceSampleCount(const QByteArray &utf8, int languageCode)
{
    {
        std::lock_guard lock(espeakLock);
        if (!startEspeak() || espeak_SetVoiceByName(voiceNameOf(languageCode)) != EE_OK)
            return 0;
    }
    Utterance utterance;
    return synthesise(utf8, languageCode, utterance) == SpeakResult::Spoken ? utterance.samples : 0;
}

// ---------------------------------------------------------------- Sinks

QString soundDeviceFailure(int error, const QString &words)
{
    // ALSA errors are negative, so the switch tests the positive errno. Example: -EBUSY gives the
    // busy text, and an unlisted error gives the generic text filled with the device's words.
    switch (-error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return QString::fromLatin1(NoSoundDeviceText);
    case EBUSY:
    case EAGAIN: return QString::fromLatin1(SoundDeviceBusyText);
    default: return QString::fromLatin1(SoundDeviceFailedText).arg(words);
    }
}

namespace {

class AlsaSink : public SoundSink
{
public:
    explicit AlsaSink(snd_pcm_t *pcm) : pcm_(pcm) {}
    ~AlsaSink() override { snd_pcm_close(pcm_); }

    // With one channel, a frame is one sample. A short write advances through the buffer until all
    // of it is written.
    bool write(const int16_t *samples, size_t count) override
    {
        while (count > 0) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples, count);
            // Recovers from an underrun or a suspend without messages. A result of 0 advances
            // nothing, so the loop writes the same samples again.
            if (written < 0)
                written = snd_pcm_recover(pcm_, int(written), 1);
            if (written < 0) {
                error_ = int(written);
                return false;
            }
            samples += written;
            count -= size_t(written);
        }
        return true;
    }
    // Drain plays out what is queued; drop discards it so that a stop is heard at once.
    void finish(bool completed) override
    {
        if (completed)
            snd_pcm_drain(pcm_);
        else
            snd_pcm_drop(pcm_);
    }
    QString failure() const override
    {
        return error_ ? soundDeviceFailure(error_, QString::fromLocal8Bit(snd_strerror(error_))) : QString();
    }

private:
    snd_pcm_t *pcm_;
    int error_ = 0;
};

// WAV fields are little-endian: the low byte is written first.
void put16(std::FILE *file, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, file);
}

void put32(std::FILE *file, uint32_t v)
{
    put16(file, uint16_t(v));
    put16(file, uint16_t(v >> 16));
}

// A 44-byte header, so the RIFF size is 36 plus the data. The byte rate is 44100 × 4 = 176400: two
// channels of 2 bytes each.
void writeWavHeader(std::FILE *file, uint32_t dataBytes)
{
    std::fwrite("RIFF", 1, 4, file);
    put32(file, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(file, 16);
    put16(file, 1);     // PCM
    put16(file, 2);     // stereo
    put32(file, 44100); // samples per second
    put32(file, 44100 * 4);
    put16(file, 4);  // block
    put16(file, 16); // bits
    std::fwrite("data", 1, 4, file);
    put32(file, dataBytes);
}

} // namespace

std::unique_ptr<SoundSink> openPlaybackSink(QString &failure)
{
    failure.clear();
    snd_pcm_t *pcm = nullptr;
    // Opened without waiting: a device that another program holds would
    // otherwise hold this utterance until it is let go.
    int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error >= 0) {
        // Blocking is switched back on after the open, so writes wait for the device, and that
        // wait paces the speech.
        error = snd_pcm_nonblock(pcm, 0);
        // S16_LE interleaved, 1 channel at VoiceSampleRate, with resampling allowed and a latency
        // of 200000 µs (0.2 s).
        if (error >= 0)
            error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, VoiceSampleRate,
                                       1, 200000);
        if (error < 0)
            snd_pcm_close(pcm);
    }
    if (error >= 0)
        return std::make_unique<AlsaSink>(pcm);
    failure = soundDeviceFailure(error, QString::fromLocal8Bit(snd_strerror(error)));
    return nullptr;
}

// The header is written with a data size of 0; close seeks back and writes the real size.
WavSink::WavSink(const QString &path)
{
    file_ = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (file_)
        writeWavHeader(file_, 0);
}

WavSink::~WavSink()
{
    close();
}

bool WavSink::write(const int16_t *samples, size_t count)
{
    if (!file_)
        return false;
    for (size_t i = 0; i < count; ++i) {
        // 22.05 kHz mono to 44.1 kHz stereo: each sample twice on both channels.
        const uint16_t v = uint16_t(samples[i]);
        for (int k = 0; k < 4; ++k)
            put16(file_, v);
    }
    // Each input sample becomes 2 frames × 2 channels × 2 bytes = 8 bytes; for example, 100
    // samples add 800 data bytes.
    dataBytes_ += uint32_t(count * 8);
    failed_ = std::ferror(file_) != 0;
    return !failed_;
}

void WavSink::finish(bool)
{
    close();
}

// Runs from finish and from the destructor; once file_ is null, a second call does nothing.
void WavSink::close()
{
    if (!file_)
        return;
    std::fseek(file_, 0, SEEK_SET);
    writeWavHeader(file_, dataBytes_);
    if (std::ferror(file_))
        failed_ = true;
    if (std::fclose(file_) != 0) // it flushes the last data
        failed_ = true;
    file_ = nullptr;
}
