// The text window: the recognised text in a top-level rich-text window
// beside the frame, the source for reading aloud and the MP3 export. It is
// our own layer on QTextEdit that offers the text-control functions the
// frame binds: create with a language, insert at the caret, the whole text,
// switching the spelling dictionary, and callbacks for resize, move and
// close. Text crosses in Windows-1252; paragraphs come back with CR LF.
// Its own menu, a text field's, opens by the mouse, Shift+F10 and the Menu
// key: the frame's keys (Ctrl+C copies the page) leave it the only road
// from the text to the clipboard.
#pragma once

#include "core/spellchecker.h"

#include <QRect>
#include <QSyntaxHighlighter>
#include <QTextEdit>

#include <functional>

// Marks the words the current dictionary does not know.
class SpellHighlighter : public QSyntaxHighlighter
{
public:
    SpellHighlighter(QTextDocument *document, const SpellChecker &speller);

protected:
    void highlightBlock(const QString &text) override;

private:
    const SpellChecker &speller_;
};

class TextWindow : public QTextEdit
{
    Q_OBJECT

public:
    TextWindow(int language, QWidget *owner);
    ~TextWindow() override;

    // Follows a language bit code: the dictionary of the language, or none
    // (no marks) when it is not installed.
    void setLanguage(int language);
    const SpellChecker &speller() const { return speller_; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    SpellChecker speller_;
    SpellHighlighter *highlighter_;
};

using TerCallback = std::function<void(int, int)>;

// Creates the text window at (x, y) with the given outer size, owned by
// parent, checking spelling in the language; hidden until shown.
TextWindow *TerCreateWindowAlt(int x, int y, int width, int height, QWidget *parent, int language);
// Inserts zero-ended Windows-1252 text; line and column -1 insert at the
// caret. False without a window or text.
bool TerInsertText(TextWindow *window, const char *text, int line, int column, bool repaint);
// The window's whole text as Windows-1252 with CR LF between paragraphs
// (characters outside the code page as "?"); its length in *length.
QByteArray GetTerBuffer(TextWindow *window, long *length);
// The spelling dictionary of every text window follows the language.
void TerSwitchDict(int language);
// Called with the new outer size, the new outer position, and on close.
void TerSetImgScrnSzCall(TerCallback callback);
void TerSetImgScrnLocCall(TerCallback callback);
void TerSetImgExitCall(TerCallback callback);

// Top-level placement by outer rectangles (decorations included, as the
// window manager draws them; none without one).
void placeWindow(QWidget *window, const QRect &outer);
QRect outerGeometry(const QWidget *window);
