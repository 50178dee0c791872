/*
 * Speaks each utterance on a thread of its own, through the installed VoiceSetup and the voice
 * control that the speech threads and the frame's commands share. speakThroughVoice numbers an
 * utterance and starts its thread. The thread opens a sink, speaks, shows any failure once, and
 * marks itself done. Later calls join the finished threads. threadsLock guards the thread list,
 * the count of active utterances, the last number and the set of shown messages. installVoice and
 * uninstallVoice first stop and join every thread, so no thread reads the setup while it is
 * replaced.
 */
#include "core/speaker.h"

#include "core/ocrtext.h"
#include "core/speech.h"

#include <QSet>

#include <algorithm>
#include <list>
#include <mutex>
#include <thread>

namespace {

// An element of a std::list, so its address stays valid while others are added or erased; the
// thread writes done through that address.
struct SpeechThread
{
    std::thread thread;
    UtteranceId number = 0;
    // Set by the thread itself, under threadsLock, as its last step; reapEnded joins only entries
    // that have it.
    bool done = false;
};

std::mutex threadsLock;
std::list<SpeechThread> threads;
VoiceSetup installed;
// Counts utterances whose threads have not yet reached their end; speaking() reads it.
int active = 0;
UtteranceId lastNumber = 0;
QSet<QString> told; // the voice's messages shown since the install

// Joins the threads that have ended; under threadsLock.
void reapEnded()
{
    for (auto it = threads.begin(); it != threads.end();) {
        if (it->done) {
            // done is the thread's final step, so this join waits at most for the thread to
            // return.
            it->thread.join();
            it = threads.erase(it);
        } else
            ++it;
    }
}

// Shows a message of the voice unless this install has shown it already.
void tellOnce(const QString &text)
{
    {
        // The text is recorded before the message is shown, and the shower runs outside the lock,
        // so a slow message box holds up no other thread.
        std::lock_guard lock(threadsLock);
        if (told.contains(text))
            return;
        told.insert(text);
    }
    if (installed.message)
        installed.message(text);
}

QString failureOf(SpeakResult result, const SoundSink *sink)
{
    switch (result) {
    case SpeakResult::Spoken:
    case SpeakResult::Stopped: return QString();
    case SpeakResult::NoEngine: return QString::fromLatin1(NoSpeechEngineText);
    case SpeakResult::NoVoice: return QString::fromLatin1(NoVoiceText);
    case SpeakResult::DeviceFailed: break;
    }
    // Only DeviceFailed gets here; the sink's own words are used when it has any, else the general
    // device text.
    const QString words = sink ? sink->failure() : QString();
    return words.isEmpty() ? QString::fromLatin1(NoSoundDeviceText) : words;
}

void speakOnThread(const QByteArray &text, uint64_t generation, UtteranceId number, SpeechThread *self)
{
    const QByteArray spoken = spokenText(text);
    // Falls back to language code 1 when no language function is installed.
    const int language = installed.language ? installed.language() : 1;
    QString failure;
    std::unique_ptr<SoundSink> sink = installed.openSink ? installed.openSink(failure) : nullptr;
    if (!sink) {
        if (failure.isEmpty())
            failure = QString::fromLatin1(NoSoundDeviceText);
    } else {
        const SpeakResult result = speakInto(spoken, language, sink.get(), generation, number);
        failure = failureOf(result, sink.get());
        // The sink is released before any message is shown, so the device is free while the box is
        // up.
        sink.reset();
    }
    if (!failure.isEmpty())
        tellOnce(failure);
    // Forgetting the number and setting done under the same lock that stopOneUtterance holds means
    // a number is never dropped after it is forgotten.
    std::lock_guard lock(threadsLock);
    voiceControl().forget(number);
    --active;
    self->done = true;
}

UtteranceId speakThroughVoice(const QByteArray &text)
{
    // The text is a copy: the caller's buffer may change at once.
    const uint64_t generation = voiceControl().generation();
    std::lock_guard lock(threadsLock);
    reapEnded();
    SpeechThread &entry = threads.emplace_back();
    // Numbers start at 1, so an utterance is never 0, which stands for none.
    entry.number = ++lastNumber;
    ++active;
    // The entry's address is handed to the thread; it stays valid until reapEnded or waitForSpeech
    // removes the entry after the thread is done.
    entry.thread = std::thread(speakOnThread, text, generation, entry.number, &entry);
    return entry.number;
}

// A number is dropped only while its thread has not ended (both under
// threadsLock): the thread's end forgets it, and none is kept for ever.
void stopOneUtterance(UtteranceId number)
{
    std::lock_guard lock(threadsLock);
    for (const SpeechThread &t : threads)
        if (t.number == number && !t.done)
            voiceControl().drop(number);
}

void stopEverything()
{
    voiceControl().stop();
    waitForSpeech();
}

} // namespace

void installVoice(VoiceSetup setup)
{
    // Every thread is ended before the setup is replaced, because running threads read installed.
    stopEverything();
    installed = std::move(setup);
    told.clear();
    speechSystem().speakAsync = speakThroughVoice;
    speechSystem().stopAll = stopEverything;
    speechSystem().stopUtterance = stopOneUtterance;
}

void uninstallVoice()
{
    stopEverything();
    speechSystem() = speechDefaultSystem();
    installed = VoiceSetup{};
    told.clear();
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
        // Joining happens outside the lock, because each thread takes threadsLock at its end and a
        // join under it would never return. A list swap moves the nodes, so the threads' self
        // pointers stay valid.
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
    // Replay beeps twice: once inside the stop and once here, then starts the OCR text again from
    // its beginning.
    OnStopReading(beep);
    beep();
    if (!OcrTextBuffer.empty())
        SpeakAsync(QByteArray::fromStdString(OcrTextBuffer));
}

void OnPauseResume(const std::function<void()> &beep)
{
    beep();
    // With no utterance under way there is nothing to pause, and the beep alone is given.
    if (!speaking())
        return;
    if (voiceControl().paused())
        voiceControl().resume();
    else
        voiceControl().pause();
}
