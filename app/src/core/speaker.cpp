#include "core/speaker.h"

#include "core/ocrtext.h"
#include "core/speech.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <thread>

namespace {

struct SpeechThread
{
    std::thread thread;
    bool done = false;
};

std::mutex threadsLock;
std::list<SpeechThread> threads;
VoiceSetup installed;
int active = 0;

// Joins the threads that have ended; under threadsLock.
void reapEnded()
{
    for (auto it = threads.begin(); it != threads.end();) {
        if (it->done) {
            it->thread.join();
            it = threads.erase(it);
        } else
            ++it;
    }
}

void speakOnThread(const QByteArray &text, uint64_t generation, SpeechThread *self)
{
    const QByteArray spoken = spokenText(text);
    const int language = installed.language ? installed.language() : 1;
    std::unique_ptr<SoundSink> sink = installed.openSink ? installed.openSink() : nullptr;
    const SpeakResult result = speakInto(spoken, language, sink.get(), generation);
    sink.reset();
    if (result == SpeakResult::NoEngine && installed.message)
        installed.message(QString::fromLatin1(NoSpeechEngineText));
    else if (result == SpeakResult::NoVoice && installed.message)
        installed.message(QString::fromLatin1(NoVoiceText));
    std::lock_guard lock(threadsLock);
    --active;
    self->done = true;
}

void speakThroughVoice(const QByteArray &text)
{
    // The text is a copy: the caller's buffer may change at once.
    const uint64_t generation = voiceControl().generation();
    std::lock_guard lock(threadsLock);
    reapEnded();
    SpeechThread &entry = threads.emplace_back();
    ++active;
    entry.thread = std::thread(speakOnThread, text, generation, &entry);
}

void stopEverything()
{
    voiceControl().stop();
    waitForSpeech();
}

} // namespace

void installVoice(VoiceSetup setup)
{
    stopEverything();
    installed = std::move(setup);
    speechSystem().speakAsync = speakThroughVoice;
    speechSystem().stopAll = stopEverything;
}

void uninstallVoice()
{
    stopEverything();
    speechSystem() = speechDefaultSystem();
    installed = VoiceSetup{};
}

bool speaking()
{
    std::lock_guard lock(threadsLock);
    return active > 0;
}

void waitForSpeech()
{
    std::list<SpeechThread> ending;
    {
        std::lock_guard lock(threadsLock);
        ending.swap(threads);
    }
    for (SpeechThread &t : ending)
        t.thread.join();
}

void OnStopReading(const std::function<void()> &beep)
{
    beep();
    voiceControl().stop();
}

void OnReplayText(const std::function<void()> &beep)
{
    OnStopReading(beep);
    beep();
    if (OcrTextBuffer[0])
        SpeakAsync(QByteArray(OcrTextBuffer));
}

void OnPauseResume(const std::function<void()> &beep)
{
    beep();
    if (!speaking())
        return;
    if (voiceControl().paused())
        voiceControl().resume();
    else
        voiceControl().pause();
}
