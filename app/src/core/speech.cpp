/*
 * Dispatches speech through a table of function pointers that can be replaced. speechSystem starts
 * as a copy of the do-nothing defaults, which return utterance 0. SpeakAsync and StopUtterance
 * call whatever the table holds. Whether speech is on comes from a query the application sets;
 * with no query set, speechOn is false.
 */
#include "core/speech.h"

#include "core/wintext.h"

namespace {

UtteranceId speakNothing(const QByteArray &)
{
    return 0;
}

void stopNothing()
{
}

void stopNoUtterance(UtteranceId)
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
    static const SpeechSystem system{speakNothing, stopNothing, stopNoUtterance};
    return system;
}

SpeechSystem &speechSystem()
{
    static SpeechSystem system = speechDefaultSystem();
    return system;
}

UtteranceId SpeakAsync(const QByteArray &text)
{
    return speechSystem().speakAsync(text);
}

void StopUtterance(UtteranceId utterance)
{
    // 0 means no utterance, so it never reaches the table.
    if (utterance != 0)
        speechSystem().stopUtterance(utterance);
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

UtteranceId SpeakNotice(const QString &text)
{
    if (text.isEmpty() || !speechOn())
        return 0;
    return SpeakAsync(toWindows1252(text));
}
