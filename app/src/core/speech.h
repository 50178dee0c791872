// Speech as the rest of the program reaches it: SpeakAsync starts reading
// a text and returns at once; stopping ends every utterance and a running
// MP3 export. The voice layer replaces these functions; until it is
// installed nothing is spoken.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// The number of one utterance; 0 is none.
using UtteranceId = uint64_t;

struct SpeechSystem
{
    // Speaks Windows-1252 text on a thread of its own; the utterance's
    // number, 0 when nothing was started.
    UtteranceId (*speakAsync)(const QByteArray &text);
    // Stops all speech and a running export before the program ends.
    void (*stopAll)();
    // Ends one utterance, speaking, paused or still waiting for the voice;
    // every other one goes on. One that has ended is left alone.
    void (*stopUtterance)(UtteranceId utterance);
};
SpeechSystem &speechSystem();
const SpeechSystem &speechDefaultSystem();

UtteranceId SpeakAsync(const QByteArray &text);
void StopUtterance(UtteranceId utterance);

// Whether speech is on ("F1Speech"): the application says where to look;
// off until it does.
void setSpeechOnQuery(std::function<bool()> speechOn);
bool speechOn();

// A message the user must act on (a message box's text, a page that gave
// no text): spoken when speech is on, at once, beside whatever else shows
// it. Every message goes this one way. The utterance's number, 0 when
// nothing is spoken.
UtteranceId SpeakNotice(const QString &text);
