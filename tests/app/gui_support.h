// Helpers of the widget tests: a started program on a temporary INI file
// and the words the text window marks.
#pragma once

#include "modal_dialog.h"
#include "support.h"

#include "gui/mainframe.h"
#include "gui/pixmiraapp.h"
#include "gui/textwindow.h"

#include <QApplication>
#include <QSettings>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <functional>

// Runs a whole program on a fresh temporary INI file. The given keys are written first. The
// program is then built on a recording backend that appends each write to writes, and initInstance
// is run.
struct StartedProgram
{
    TempIni ini;
    QStringList writes;
    std::unique_ptr<PixmiraApp> app;

    explicit StartedProgram(std::initializer_list<std::pair<const char *, const char *>> values = {})
    {
        {
            // The QSettings lives in its own block, so it is destroyed and writes the keys out
            // before the program reads the file.
            QSettings seed(ini.file, QSettings::IniFormat);
            for (const auto &[key, value] : values)
                seed.setValue(QString::fromLatin1(key), QString::fromLatin1(value));
        }
        app = std::make_unique<PixmiraApp>(
            std::make_unique<VellumoSettings>(std::make_unique<RecordingBackend>(ini.file, writes)));
        app->initInstance();
    }
    MainFrame *frame() const { return app->mainFrame(); }
    TextWindow *text() const { return app->mainFrame()->textWindow(); }
    // Reads the file anew on each call, so it sees whatever the program has written since it
    // started.
    QString stored(const char *key) const { return QSettings(ini.file, QSettings::IniFormat).value(key).toString(); }
};

// Collects, in document order, the text of every range in each block's layout formats that carries
// the spell-check underline.
inline QStringList markedWords(const TextWindow *window)
{
    QStringList words;
    for (QTextBlock block = window->document()->begin(); block.isValid(); block = block.next())
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                words.append(block.text().mid(range.start, range.length));
    return words;
}

