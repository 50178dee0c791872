#include "core/speech.h"

namespace {

void speakNothing(const QByteArray &)
{
}

void stopNothing()
{
}

} // namespace

const SpeechSystem &speechDefaultSystem()
{
    static const SpeechSystem system{speakNothing, stopNothing};
    return system;
}

SpeechSystem &speechSystem()
{
    static SpeechSystem system = speechDefaultSystem();
    return system;
}

void SpeakAsync(const QByteArray &text)
{
    speechSystem().speakAsync(text);
}
