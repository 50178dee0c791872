// What the program asks of the desktop: message boxes, beeps and program
// starts, each through one replaceable function so that tests can see and
// answer every call. The core's defaults need no widgets (messages go to
// standard error, beeps are silent); the widgets layer installs the real
// ones at start. A message box is also spoken when speech is on: someone
// who cannot see the screen hears what it says.
#pragma once

#include <QString>
#include <QStringList>

enum class MessageIcon { None, Information, Question, Warning, Error };

struct AppSystem
{
    // A modal message box with an OK button, nothing spoken.
    void (*showBox)(const QString &caption, const QString &text, MessageIcon icon);
    // The default beep.
    void (*beep)();
    // Starts program detached with an argument list (never through a
    // shell); false with the system's words on failure.
    bool (*startDetached)(const QString &program, const QStringList &arguments, QString *error);

    // The box, its text spoken first when speech is on (SpeakNotice), so
    // that it is heard while the box waits; closing the box ends its
    // speech.
    void message(const QString &caption, const QString &text, MessageIcon icon) const;
};
AppSystem &appSystem();
const AppSystem &appDefaultSystem();

// Opens an address in the desktop's web browser: xdg-open with the address
// as its one argument. Reports nothing when the browser does not start.
bool openAddress(const QString &address);
