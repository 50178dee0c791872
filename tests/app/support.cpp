#include "support.h"

Recorded &recorded()
{
    static Recorded record;
    return record;
}

SystemRecorder::SystemRecorder()
{
    recorded() = Recorded();
    appSystem().showBox = [](const QString &caption, const QString &text, MessageIcon) {
        recorded().messages.append(caption + u'|' + text);
    };
    appSystem().beep = [] { ++recorded().beeps; };
    appSystem().startDetached = [](const QString &program, const QStringList &arguments, QString *) {
        recorded().starts.append(QStringList{program} + arguments);
        return true;
    };
    speechSystem().speakAsync = [](const QByteArray &text) { recorded().spoken.append(text); };
    speechSystem().stopAll = [] { ++recorded().stops; };
}

SystemRecorder::~SystemRecorder()
{
    appSystem() = appDefaultSystem();
    speechSystem() = speechDefaultSystem();
}
