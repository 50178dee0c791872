/*
 * Provides a plain-text editor window that underlines misspelt words in red, plus Ter* functions
 * that create these windows, insert and read text in Windows-1252, switch the dictionary of every
 * open window, and register callbacks for window size, position and closing. Shared state lives in
 * one TerState: each TextWindow adds itself on construction and removes itself on destruction, so
 * TerSwitchDict reaches every live window. The context menu is rebuilt so that each item gets its
 * own mnemonic and loses any shortcut label that the main frame's accelerators claim.
 */
#include "gui/textwindow.h"

#include "core/languages.h"
#include "core/wintext.h"
#include "gui/framekeys.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QList>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Each callback is empty until set; after that, every window reports to the same one.
struct TerState
{
    int language = 1;
    QList<TextWindow *> windows;
    TerCallback sizeCallback;
    TerCallback moveCallback;
    TerCallback exitCallback;
};

TerState &ter()
{
    // Built on first use, so it exists before any window registers.
    static TerState state;
    return state;
}

bool frameTakes(const QKeySequence &key)
{
    // Compares every frame accelerator with the key and stops at the first match.
    for (const Accelerator &accelerator : frameAccelerators())
        if (QKeySequence(accelerator.key) == key)
            return true;
    return false;
}

QString dictionaryTag(int language)
{
    // An unknown language code gives an empty dictionary tag.
    const LanguageItem *item = languageByCode(language);
    return item ? QString::fromLatin1(item->dictionary) : QString();
}

} // namespace

// ---------------------------------------------------------- SpellHighlighter

SpellHighlighter::SpellHighlighter(QTextDocument *document, const SpellChecker &speller)
    : QSyntaxHighlighter(document), speller_(speller)
{
}

void SpellHighlighter::highlightBlock(const QString &text)
{
    QTextCharFormat mark;
    mark.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    mark.setUnderlineColor(Qt::red);
    // Called by Qt for each text block; every span the speller reports in that block gets the red
    // wavy underline.
    for (const WordSpan &span : speller_.misspelled(text))
        setFormat(span.start, span.length, mark);
}

// ---------------------------------------------------------------- TextWindow

TextWindow::TextWindow(int language, QWidget *owner)
    : QTextEdit(owner), highlighter_(nullptr)
{
    // Makes the editor a top-level window of its own even when it has an owner.
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("Vellumo Text"));
    // Only plain text is accepted, so pasted formatting cannot enter text that GetTerBuffer reads
    // back as plain.
    setAcceptRichText(false);
    speller_.setDictionary(dictionaryTag(language));
    highlighter_ = new SpellHighlighter(document(), speller_);
    ter().windows.append(this);
}

TextWindow::~TextWindow()
{
    ter().windows.removeAll(this);
}

void TextWindow::setLanguage(int language)
{
    speller_.setDictionary(dictionaryTag(language));
    // Re-runs highlighting over the existing text so its underlines follow the new dictionary.
    highlighter_->rehighlight();
}

void TextWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // The standard menu takes document coordinates, so the scroll values are added to the viewport
    // position.
    QMenu *menu = createStandardContextMenu(event->pos() +
                                            QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    if (!menu)
        return;
    // Every item gets a letter of its own; a key named beside an item that
    // the frame takes (Ctrl+C copies the page) is not shown.
    QList<QAction *> items;
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        QString text = action->text();
        const qsizetype tab = text.indexOf(u'\t');
        // The part after the tab is the shortcut label; for example, "Copy\tCtrl+C" becomes "Copy"
        // when the frame takes Ctrl+C.
        if (tab >= 0 && frameTakes(QKeySequence(text.mid(tab + 1), QKeySequence::NativeText)))
            text.truncate(tab);
        items.append(action);
        texts.append(text);
    }
    // Letters are assigned over the whole list at once so no two items share one; separators were
    // skipped so the two lists stay index-aligned.
    texts = withMnemonics(texts);
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setText(texts[i]);
    // popup does not block, so the menu frees itself once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TextWindow::keyPressEvent(QKeyEvent *event)
{
    // The platform may send no menu event for these keys.
    const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // Only the Menu key with no modifier, or Shift+F10 alone, opens the menu, at the centre of the
    // caret.
    if ((event->key() == Qt::Key_Menu && !held) || (event->key() == Qt::Key_F10 && held == Qt::ShiftModifier)) {
        const QPoint caret = cursorRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, caret, viewport()->mapToGlobal(caret), event->modifiers());
        contextMenuEvent(&menu);
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void TextWindow::moveEvent(QMoveEvent *event)
{
    QTextEdit::moveEvent(event);
    if (ter().moveCallback) {
        // Callbacks get the outer frame, including decorations, matching what placeWindow takes.
        const QRect outer = outerGeometry(this);
        ter().moveCallback(outer.x(), outer.y());
    }
}

void TextWindow::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    if (ter().sizeCallback) {
        const QRect outer = outerGeometry(this);
        ter().sizeCallback(outer.width(), outer.height());
    }
}

void TextWindow::closeEvent(QCloseEvent *event)
{
    // Closing is always accepted; the exit callback gets zeros for both arguments.
    event->accept();
    if (ter().exitCallback)
        ter().exitCallback(0, 0);
}

// ------------------------------------------------------------ Ter functions

TextWindow *TerCreateWindowAlt(int x, int y, int width, int height, QWidget *parent, int language)
{
    ter().language = language;
    auto *window = new TextWindow(language, parent);
    // The rectangle is taken as the outer frame.
    placeWindow(window, QRect(x, y, width, height));
    return window;
}

bool TerInsertText(TextWindow *window, const char *text, int line, int column, bool repaint)
{
    if (!window || !text)
        return false;
    QTextCursor cursor = window->textCursor();
    // A negative line, or a line number past the end, inserts at the current cursor.
    if (line >= 0) {
        const QTextBlock block = window->document()->findBlockByNumber(line);
        if (block.isValid())
            cursor.setPosition(block.position() + qBound(0, column, int(block.length()) - 1));
    }
    cursor.insertText(fromWindows1252(QByteArray(text)));
    window->setTextCursor(cursor);
    if (repaint)
        window->viewport()->update();
    return true;
}

QByteArray GetTerBuffer(TextWindow *window, long *length)
{
    QByteArray text;
    if (window) {
        QString plain = window->document()->toPlainText();
        // Line breaks become CR LF before encoding, so the length counts the added CRs.
        plain.replace(u'\n', QStringLiteral("\r\n"));
        text = toWindows1252(plain);
    }
    if (length)
        *length = long(text.size());
    return text;
}

void TerSwitchDict(int language)
{
    ter().language = language;
    for (TextWindow *window : std::as_const(ter().windows))
        window->setLanguage(language);
}

void TerSetImgScrnSzCall(TerCallback callback)
{
    ter().sizeCallback = std::move(callback);
}

void TerSetImgScrnLocCall(TerCallback callback)
{
    ter().moveCallback = std::move(callback);
}

void TerSetImgExitCall(TerCallback callback)
{
    ter().exitCallback = std::move(callback);
}

// ----------------------------------------------------------------- Placement

QRect outerGeometry(const QWidget *window)
{
    return window->frameGeometry();
}

void placeWindow(QWidget *window, const QRect &outer)
{
    const QRect inner = window->geometry();
    const QRect frame = window->frameGeometry();
    const QSize decoration = frame.size() - inner.size();
    window->move(outer.topLeft());
    // The client size is the outer size minus the decoration, kept at least 1x1: outer 800x600
    // with 16x39 of decoration gives 784x561.
    window->resize((outer.size() - decoration).expandedTo(QSize(1, 1)));
}
