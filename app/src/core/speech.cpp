#include "core/speech.h"

#include "core/wintext.h"

namespace {

void speakNothing(const QByteArray &)
{
}

void stopNothing()
{
}

std::function<bool()> &speechOnQuery()
{
    static std::function<bool()> query;
    return query;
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

void setSpeechOnQuery(std::function<bool()> speechOn)
{
    speechOnQuery() = std::move(speechOn);
}

bool speechOn()
{
    const std::function<bool()> &query = speechOnQuery();
    return query && query();
}

void SpeakNotice(const QString &text)
{
    if (!text.isEmpty() && speechOn())
        SpeakAsync(toWindows1252(text));
}
