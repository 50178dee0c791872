// Speech as the rest of the program reaches it: SpeakAsync starts reading
// a text and returns at once; stopping ends every utterance and a running
// MP3 export. The voice layer replaces these functions; until it is
// installed nothing is spoken.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct SpeechSystem
{
    // Speaks Windows-1252 text on a thread of its own.
    void (*speakAsync)(const QByteArray &text);
    // Stops all speech and a running export before the program ends.
    void (*stopAll)();
};
SpeechSystem &speechSystem();
const SpeechSystem &speechDefaultSystem();

void SpeakAsync(const QByteArray &text);

// Whether speech is on ("F1Speech"): the application says where to look;
// off until it does.
void setSpeechOnQuery(std::function<bool()> speechOn);
bool speechOn();

// A message the user must act on (a message box's text, a page that gave
// no text): spoken when speech is on, at once, beside whatever else shows
// it. Every message goes this one way.
void SpeakNotice(const QString &text);
