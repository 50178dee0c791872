/*
 * Keeps one replaceable table of desktop calls that starts as the widget-free defaults: messages
 * printed to standard error, a beep that does nothing, and detached program starts. message speaks
 * a box's text, shows the box, then stops that speech.
 */
#include "core/appsystem.h"

#include "core/speech.h"

#include <QProcess>

#include <cstdio>

namespace {

void printMessage(const QString &caption, const QString &text, MessageIcon)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
}

void silentBeep()
{
}

bool startProgram(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Standard input is the null device, so the started program never reads this process's input.
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (process.startDetached(&pid))
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

AppSystem &current()
{
    // A copy of the defaults: installing other functions changes this live table, while
    // appDefaultSystem still returns the originals.
    static AppSystem system = appDefaultSystem();
    return system;
}

} // namespace

const AppSystem &appDefaultSystem()
{
    static const AppSystem system{printMessage, silentBeep, startProgram};
    return system;
}

AppSystem &appSystem()
{
    return current();
}

void AppSystem::message(const QString &caption, const QString &text, MessageIcon icon) const
{
    // Speech starts before the box because showBox does not return until the box is closed.
    const UtteranceId spoken = SpeakNotice(text);
    showBox(caption, text, icon);
    // Closed, the box is done with: a long text (the EXIF report) would go
    // on, and hold back every message after it until its end.
    StopUtterance(spoken);
}

bool openAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    return appSystem().startDetached(QStringLiteral("xdg-open"), {address}, nullptr);
}
