/*
 * Keeps one process-wide Recorded that every test reads through recorded(). While a SystemRecorder
 * lives, the desktop's and the voice's replaceable functions are lambdas that append to that
 * record instead of acting, and each one is captureless so it reaches the record only through
 * recorded(). The destructor puts the default functions back.
 */
#include "support.h"

Recorded &recorded()
{
    static Recorded record;
    return record;
}

SystemRecorder::SystemRecorder()
{
    // Each recorder starts from an empty record, so counts and lists from an earlier test do not
    // carry over.
    recorded() = Recorded();
    appSystem().showBox = [](const QString &caption, const QString &text, MessageIcon) {
        recorded().messages.append(caption + u'|' + text);
    };
    appSystem().beep = [] { ++recorded().beeps; };
    appSystem().startDetached = [](const QString &program, const QStringList &arguments, QString *) {
        recorded().starts.append(QStringList{program} + arguments);
        return true;
    };
    speechSystem().speakAsync = [](const QByteArray &text) {
        Recorded &r = recorded();
        r.spoken.append(text);
        // Numbers start at 1 and follow the count so far: the third call since the reset gets 3,
        // and stopUtterance looks the text up by that number.
        const UtteranceId number = UtteranceId(r.utterances.size()) + 1;
        r.utterances.insert(number, text);
        return number;
    };
    speechSystem().stopAll = [] { ++recorded().stops; };
    speechSystem().stopUtterance = [](UtteranceId number) {
        recorded().silenced.append(recorded().utterances.value(number));
    };
}

SystemRecorder::~SystemRecorder()
{
    appSystem() = appDefaultSystem();
    speechSystem() = speechDefaultSystem();
}
