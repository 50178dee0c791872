// Speech threads on the voice: each utterance speaks on a thread of its
// own; the frame's commands stop, replay, pause and resume them. Messages
// of the speech threads go to the UI thread through the installed shower,
// each one once: a device that is missing at start stays missing, and a
// box at every try would pile up.
#pragma once

#include "core/voice.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct VoiceSetup
{
    // The "Language" setting's bit code, read when an utterance starts.
    std::function<int()> language;
    // The sink an utterance plays into; null with the message that says
    // why when there is none.
    std::function<std::unique_ptr<SoundSink>(QString &failure)> openSink = openPlaybackSink;
    // Shows a message box on the UI thread, not spoken (speech is what
    // failed); called from speech threads, each message once per install.
    std::function<void(const QString &)> message;
};

// Makes SpeakAsync speak through the voice, and the program's stop end
// every speech thread.
void installVoice(VoiceSetup setup);
// Back to speaking nothing; every speech thread has ended when it returns.
void uninstallVoice();

// Messages of the voice.
inline constexpr const char *NoSpeechEngineText = "Error to initialize Text To Speech";
inline constexpr const char *NoVoiceText = "Unable to find a usable Voice";
inline constexpr const char *KeyHelpText =
    "F1 key is the Scan, O C R and reed key, F2 key is the stop reading key, F3 key is the replay last document "
    "from beginning key, F4 key is the pause or continue reading key, F5 key is the Help key, F6 key is the exit "
    "application key, F7 key is the reed text window key, F8 key is the M P 3 export key, F9 key is the insert "
    "last document key, F10 key is the menu key, Escape key is the Scan, O C R and reed key";

// Whether an utterance is under way (speaking or paused).
bool speaking();
// Waits until every speech thread has ended (tests).
void waitForSpeech();

// The frame's speech commands; `beep` is the desktop's beep.
void OnStopReading(const std::function<void()> &beep);
void OnReplayText(const std::function<void()> &beep);
void OnPauseResume(const std::function<void()> &beep);
