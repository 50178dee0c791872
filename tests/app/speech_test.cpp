// Speech on espeak-ng into a fake sink: what is spoken of a page, pause,
// resume, replay and stop, messages without a sound device, the WAV
// writer, and a voice for every language.
#include "support.h"

#include "vellumo/ocr.h"
#include "core/languages.h"
#include "core/ocrtext.h"
#include "core/speaker.h"
#include "core/speech.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// What every fake sink of a test received: per utterance, the samples and
// how it ended.
struct Heard
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<int16_t>> utterances;
    std::vector<int> endings; // 1 completed, 0 stopped
    std::vector<int> endedAs; // the same per utterance, -1 while it lasts
    int writes = 0;
    // Called at each write with the write's number (1-based) of the utterance.
    std::function<void(int)> onWrite;
    // With holdAt, each utterance's write of that number waits until
    // release(), as a sound device does while it plays.
    int holdAt = 0;
    bool released = false;

    void release()
    {
        {
            std::lock_guard l(lock);
            released = true;
        }
        changed.notify_all();
    }

    template <typename Predicate>
    bool waitFor(Predicate done)
    {
        std::unique_lock l(lock);
        return changed.wait_for(l, std::chrono::seconds(20), done);
    }
};

class FakeSink : public SoundSink
{
public:
    // With `failAt`, the write of that number fails as a device that went
    // away would.
    FakeSink(Heard &heard, int failAt = 0) : heard_(heard), failAt_(failAt)
    {
        std::lock_guard l(heard_.lock);
        index_ = heard_.utterances.size();
        heard_.utterances.emplace_back();
        heard_.endedAs.push_back(-1);
    }
    bool write(const int16_t *samples, size_t count) override
    {
        if (failAt_ && writes_ + 1 == failAt_)
            return false;
        if (heard_.holdAt && writes_ + 1 == heard_.holdAt) {
            std::unique_lock l(heard_.lock);
            heard_.changed.wait(l, [this] { return heard_.released; });
        }
        // The test's action runs before the write is counted, so a test
        // that waits for the count sees what the action did.
        if (heard_.onWrite)
            heard_.onWrite(writes_ + 1);
        {
            std::lock_guard l(heard_.lock);
            auto &u = heard_.utterances[index_];
            u.insert(u.end(), samples, samples + count);
            ++writes_;
            ++heard_.writes;
        }
        heard_.changed.notify_all();
        return true;
    }
    void finish(bool completed) override
    {
        {
            std::lock_guard l(heard_.lock);
            heard_.endings.push_back(completed ? 1 : 0);
            heard_.endedAs[index_] = completed ? 1 : 0;
        }
        heard_.changed.notify_all();
    }

    QString failure() const override
    {
        return failAt_ ? QString::fromLatin1(SoundDeviceFailedText).arg("device unplugged") : QString();
    }

private:
    Heard &heard_;
    int failAt_ = 0;
    size_t index_ = 0;
    int writes_ = 0;
};

Heard *heardNow = nullptr;

// Installs the voice with fake sinks for one test.
struct FakeVoice
{
    Heard heard;
    QStringList messages;
    std::mutex messageLock;
    int language = kLanguageEnglish;
    // Empty: a working device; else why the device cannot be opened.
    QString noDevice;
    int failAt = 0;

    FakeVoice()
    {
        heardNow = &heard;
        VoiceSetup setup;
        setup.language = [this] { return language; };
        setup.openSink = [this](QString &failure) -> std::unique_ptr<SoundSink> {
            if (!noDevice.isEmpty()) {
                failure = noDevice;
                return nullptr;
            }
            return std::make_unique<FakeSink>(heard, failAt);
        };
        setup.message = [this](const QString &text) {
            std::lock_guard l(messageLock);
            messages.append(text);
        };
        installVoice(std::move(setup));
    }
    ~FakeVoice()
    {
        uninstallVoice();
        voiceControl().resume();
        heardNow = nullptr;
    }
};

const QByteArray LongText = QByteArray("This page is long enough to be paused and stopped while it is being read. ")
                                .repeated(6);

} // namespace

TEST(Speech, SpokenTextOfAPage)
{
    const struct
    {
        QByteArray page;
        QByteArray spoken;
    } cases[] = {
        {"h^undreds of pages", "hundreds of pages"},
        {"^one\r\ntwo\r\n\n", "one two  "},
        {"\x93quoted\x94 \x96 \x80 5", "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 \xE2\x82\xAC 5"},
        {"caf\xE9", "caf\xC3\xA9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(spokenText(c.page), c.spoken) << c.page.constData();
}

TEST(Speech, EveryLanguageHasAVoice)
{
    for (const LanguageItem &item : languageItems())
        EXPECT_GT(voiceSampleCount("1 2 3", item.code), size_t(1000)) << item.name << " " << voiceNameOf(item.code);
}

TEST(Speech, AnUtteranceIsSpokenWholeFromACopy)
{
    FakeVoice voice;
    OcrTextBuffer = "Hello there";
    SpeakAsync(QByteArray::fromStdString(OcrTextBuffer));
    // The next page overwrites the buffer while the last is spoken.
    OcrTextBuffer = "Second page";
    SpeakAsync(QByteArray::fromStdString(OcrTextBuffer));
    clearOcrText();
    waitForSpeech();
    ASSERT_EQ(voice.heard.endings, (std::vector<int>{1, 1}));
    EXPECT_GT(voice.heard.utterances[0].size(), size_t(VoiceSampleRate / 4));
    EXPECT_GT(voice.heard.utterances[1].size(), size_t(VoiceSampleRate / 4));
    EXPECT_TRUE(voice.messages.isEmpty());
    EXPECT_FALSE(speaking());
}

TEST(Speech, DoubtMarksAreNotSpoken)
{
    FakeVoice voice;
    SpeakAsync("h^undreds");
    SpeakAsync("hundreds");
    waitForSpeech();
    ASSERT_EQ(voice.heard.utterances.size(), 2u);
    // espeak-ng varies its output a little from one utterance to the next;
    // a spoken "caret" would add a word.
    const double marked = double(voice.heard.utterances[0].size());
    const double plain = double(voice.heard.utterances[1].size());
    EXPECT_NEAR(marked, plain, plain * 0.03);
}

TEST(Speech, PauseHoldsThePositionAndPauseAgainResumes)
{
    FakeVoice voice;
    int beeps = 0;
    auto beep = [&beeps] { ++beeps; };
    OnPauseResume(beep);
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(voiceControl().paused()) << "nothing speaks: only a beep";

    // The user pauses during the third write.
    voice.heard.onWrite = [&beep](int number) {
        if (number == 3)
            OnPauseResume(beep);
    };
    SpeakAsync(LongText);
    ASSERT_TRUE(voice.heard.waitFor([&] { return voice.heard.writes >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard l(voice.heard.lock);
        EXPECT_EQ(voice.heard.writes, 3) << "paused: nothing more is written";
    }
    EXPECT_TRUE(voiceControl().paused());
    EXPECT_TRUE(speaking());
    OnPauseResume(beep);
    EXPECT_FALSE(voiceControl().paused());
    waitForSpeech();
    EXPECT_EQ(voice.heard.endings, std::vector<int>{1}) << "resumed to the end";
    EXPECT_GT(voice.heard.writes, 3);
}

TEST(Speech, StopEndsAlsoAPausedUtterance)
{
    for (bool paused : {false, true}) {
        FakeVoice voice;
        int beeps = 0;
        auto beep = [&beeps] { ++beeps; };
        voice.heard.onWrite = [&beep, paused](int number) {
            if (number == 2 && paused)
                OnPauseResume(beep);
            if (number == 2 && !paused)
                OnStopReading(beep);
        };
        SpeakAsync(LongText);
        ASSERT_TRUE(voice.heard.waitFor([&] { return voice.heard.writes >= 2; }));
        if (paused)
            OnStopReading(beep);
        waitForSpeech();
        EXPECT_EQ(voice.heard.endings, std::vector<int>{0}) << paused;
        EXPECT_LE(voice.heard.writes, 3) << paused;
        EXPECT_FALSE(voiceControl().paused());
    }
}

// One utterance stops by its number (a message box that is closed) where
// it is: speaking, paused, or waiting for the voice behind another. The
// others go on, and the one waiting behind it starts at once; an
// utterance that has ended is left alone.
TEST(Speech, OneUtteranceStopsWhereItIsAndTheOthersGoOn)
{
    // The first utterance is held in its second write, as a playing sound
    // device holds it, until the test has done its stop.
    auto speaking = [](Heard &heard) { return heard.waitFor([&] { return heard.writes >= 1; }); };
    {
        SCOPED_TRACE("speaking");
        FakeVoice voice;
        voice.heard.holdAt = 2;
        const UtteranceId first = SpeakAsync(LongText);
        ASSERT_TRUE(speaking(voice.heard));
        const UtteranceId second = SpeakAsync("The next message");
        EXPECT_NE(first, second);
        StopUtterance(first);
        voice.heard.release();
        waitForSpeech();
        EXPECT_EQ(voice.heard.endedAs, (std::vector<int>{0, 1}));
        ASSERT_EQ(voice.heard.utterances.size(), 2u);
        EXPECT_GT(voice.heard.utterances[1].size(), size_t(VoiceSampleRate / 4));
    }
    {
        SCOPED_TRACE("paused");
        FakeVoice voice;
        int beeps = 0;
        voice.heard.onWrite = [&beeps](int number) {
            if (number == 2 && !voiceControl().paused())
                OnPauseResume([&beeps] { ++beeps; });
        };
        const UtteranceId first = SpeakAsync(LongText);
        ASSERT_TRUE(voice.heard.waitFor([&] { return voice.heard.writes >= 2; }));
        voice.heard.onWrite = nullptr;
        SpeakAsync("The next message");
        StopUtterance(first);
        ASSERT_TRUE(voice.heard.waitFor([&] { return !voice.heard.endings.empty(); }));
        EXPECT_EQ(voice.heard.endings, std::vector<int>{0});
        EXPECT_TRUE(voiceControl().paused()) << "the others stay paused";
        OnPauseResume([&beeps] { ++beeps; });
        waitForSpeech();
        EXPECT_EQ(voice.heard.endedAs, (std::vector<int>{0, 1}));
    }
    {
        SCOPED_TRACE("waiting for the voice");
        FakeVoice voice;
        voice.heard.holdAt = 2;
        SpeakAsync(LongText);
        ASSERT_TRUE(speaking(voice.heard));
        const UtteranceId waiting = SpeakAsync("The next message");
        StopUtterance(waiting);
        voice.heard.release();
        waitForSpeech();
        EXPECT_EQ(voice.heard.endedAs, (std::vector<int>{1, 0}));
        ASSERT_EQ(voice.heard.utterances.size(), 2u);
        EXPECT_TRUE(voice.heard.utterances[1].empty()) << "not a word of it";
    }
    {
        SCOPED_TRACE("ended");
        FakeVoice voice;
        const UtteranceId ended = SpeakAsync("Short");
        waitForSpeech();
        StopUtterance(ended);
        StopUtterance(0); // none
        SpeakAsync("The next message");
        waitForSpeech();
        EXPECT_EQ(voice.heard.endedAs, (std::vector<int>{1, 1}));
    }
}

// A message box is read out while it is open (with speech on); closing it
// ends that reading, so that a long report neither goes on after its box
// nor holds back the next message.
TEST(Speech, ClosingAMessageBoxEndsItsSpeech)
{
    SystemRecorder record;
    FakeVoice voice;
    voice.heard.holdAt = 2; // still playing when the box closes
    setSpeechOnQuery([] { return true; });
    appSystem().showBox = [](const QString &, const QString &, MessageIcon) {
        // The user closes the box while it is being read.
        heardNow->waitFor([] { return heardNow->writes >= 1; });
    };
    appSystem().message(QStringLiteral("EXIF"), QString::fromLatin1(LongText), MessageIcon::Question);
    voice.heard.release();
    SpeakAsync("The next message");
    waitForSpeech();
    setSpeechOnQuery({});
    EXPECT_EQ(voice.heard.endedAs, (std::vector<int>{0, 1}));
    ASSERT_EQ(voice.heard.utterances.size(), 2u);
    EXPECT_GT(voice.heard.utterances[1].size(), size_t(VoiceSampleRate / 4));
}

TEST(Speech, ReplayStartsOverAndReplayOfNoTextOnlyBeeps)
{
    FakeVoice voice;
    int beeps = 0;
    auto beep = [&beeps] { ++beeps; };
    OcrTextBuffer = "Replayed page of text, read once more from its start.";
    voice.heard.onWrite = [&beep](int number) {
        if (number == 2 && heardNow->utterances.size() == 1)
            OnReplayText(beep);
    };
    SpeakAsync(QByteArray::fromStdString(OcrTextBuffer));
    ASSERT_TRUE(voice.heard.waitFor([&] { return voice.heard.endings.size() == 2; }));
    waitForSpeech();
    EXPECT_EQ(beeps, 2);
    ASSERT_EQ(voice.heard.endedAs, (std::vector<int>{0, 1}));
    // The replay speaks the whole text, as long as a reading of it alone.
    voice.heard.onWrite = nullptr;
    SpeakAsync(QByteArray::fromStdString(OcrTextBuffer));
    waitForSpeech();
    ASSERT_EQ(voice.heard.utterances.size(), 3u);
    const double replayed = double(voice.heard.utterances[1].size());
    const double whole = double(voice.heard.utterances[2].size());
    EXPECT_LT(voice.heard.utterances[0].size(), voice.heard.utterances[1].size());
    EXPECT_NEAR(replayed, whole, whole * 0.03) << "the replay starts at the beginning";

    clearOcrText();
    OnReplayText(beep);
    waitForSpeech();
    EXPECT_EQ(beeps, 4);
    EXPECT_EQ(voice.heard.utterances.size(), 3u) << "nothing more is spoken";
}

// A missing, busy or failing sound device is said as such, not as a
// missing voice, and once per start: every utterance tries the device
// again, and a box at each try would pile up.
TEST(Speech, ASoundDeviceThatCannotPlayIsSaidOncePerStart)
{
    const QString noDevice = QString::fromLatin1(NoSoundDeviceText);
    const QString busy = QString::fromLatin1(SoundDeviceBusyText);
    const QString unplugged = QString::fromLatin1(SoundDeviceFailedText).arg("device unplugged");
    const struct
    {
        const char *name;
        QString open; // why the device does not open
        int failAt;   // else the write that fails
        QString said;
    } cases[] = {
        {"missing", noDevice, 0, noDevice},
        {"busy", busy, 0, busy},
        {"failing", QString(), 2, unplugged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int start = 0; start < 2; ++start) {
            FakeVoice voice;
            voice.noDevice = c.open;
            voice.failAt = c.failAt;
            for (int i = 0; i < 3; ++i) {
                SpeakAsync("Vellumo Ready");
                waitForSpeech();
            }
            EXPECT_EQ(voice.messages, QStringList{c.said}) << "start " << start;
        }
    }
}

TEST(Speech, SoundDeviceErrorsInTheirOwnWords)
{
    const struct
    {
        int error;
        QString said;
    } cases[] = {
        {-ENOENT, QString::fromLatin1(NoSoundDeviceText)},
        {-ENODEV, QString::fromLatin1(NoSoundDeviceText)},
        {-EBUSY, QString::fromLatin1(SoundDeviceBusyText)},
        {-EAGAIN, QString::fromLatin1(SoundDeviceBusyText)},
        {-EIO, "The sound device cannot play speech: Input/output error"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(soundDeviceFailure(c.error, "Input/output error"), c.said) << c.error;
    // The device of this machine: playing, or said in one of those words.
    QString failure;
    std::unique_ptr<SoundSink> sink = openPlaybackSink(failure);
    EXPECT_EQ(sink == nullptr, !failure.isEmpty()) << failure.toStdString();
    EXPECT_NE(failure, QString::fromLatin1(NoVoiceText));
}

TEST(Speech, TheWavWriterMakesFortyFourKiloHertzStereo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.wav");
    {
        WavSink sink(path);
        ASSERT_TRUE(sink.ok());
        const int16_t samples[] = {1, -2, 0x1234};
        EXPECT_TRUE(sink.write(samples, 3));
        sink.finish(true);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    ASSERT_EQ(wav.size(), 44 + 3 * 8);
    auto u16 = [&wav](int at) { return int(uint8_t(wav[at])) | int(uint8_t(wav[at + 1])) << 8; };
    auto u32 = [&u16](int at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 24u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);
    EXPECT_EQ(u16(22), 2) << "stereo";
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 44100u * 4);
    EXPECT_EQ(u16(32), 4);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(u32(40), 24u);
    // Each sample twice, on both channels.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int16_t(u16(44 + 2 * i)), 1);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(int16_t(u16(44 + 2 * i)), -2);
    EXPECT_EQ(u16(44 + 2 * 8), 0x1234);
}

TEST(Speech, TheWavWriterReportsADiskThatIsFull)
{
    if (!QFile::exists("/dev/full"))
        GTEST_FAIL() << "Linux has /dev/full";
    WavSink sink("/dev/full");
    ASSERT_TRUE(sink.ok());
    const std::vector<int16_t> samples(100, 7);
    sink.write(samples.data(), samples.size()); // may only reach the buffer
    sink.finish(true);
    EXPECT_TRUE(sink.failed()) << "the lost samples are not taken for a written file";
}
