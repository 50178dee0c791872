#include "gui/framekeys.h"

#include "core/commands.h"
#include "core/vellumosettings.h"
#include "gui/mainframe.h"
#include "gui/textwindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

namespace {

// Modifiers that tell one accelerator from another.
constexpr Qt::KeyboardModifiers ChordModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

} // namespace

const QList<Accelerator> &frameAccelerators()
{
    using namespace Command;
    static const QList<Accelerator> table{
        {Qt::CTRL | Qt::Key_N, FileNew},
        {Qt::CTRL | Qt::Key_O, FileOpen},
        {Qt::CTRL | Qt::Key_S, FileSave},
        {Qt::CTRL | Qt::Key_P, FilePrint},
        {Qt::CTRL | Qt::Key_Z, EditUndo},
        {Qt::ALT | Qt::Key_Backspace, EditUndo},
        {Qt::CTRL | Qt::Key_X, EditCut},
        {Qt::SHIFT | Qt::Key_Delete, EditCut},
        {Qt::CTRL | Qt::Key_C, EditCopy},
        {Qt::CTRL | Qt::Key_Insert, EditCopy},
        {Qt::CTRL | Qt::Key_V, EditPaste},
        {Qt::SHIFT | Qt::Key_Insert, EditPaste},
        {Qt::KeypadModifier | Qt::Key_Minus, ZoomOut},
        {Qt::KeypadModifier | Qt::Key_Plus, ZoomIn},
        {Qt::KeypadModifier | Qt::Key_Slash, NormalViewing},
        // A page window closes as every MDI child window does.
        {Qt::CTRL | Qt::Key_F4, FileClose},
    };
    return table;
}

QList<QKeySequence> acceleratorKeys(int command)
{
    QList<QKeySequence> keys;
    for (const Accelerator &accelerator : frameAccelerators())
        if (accelerator.command == command)
            keys.append(QKeySequence(accelerator.key));
    return keys;
}

int acceleratorCommand(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers held = event.modifiers();
    for (const Accelerator &accelerator : frameAccelerators()) {
        const Qt::KeyboardModifiers wanted = accelerator.key.keyboardModifiers();
        if (accelerator.key.key() != event.key() || (held & ChordModifiers) != (wanted & ChordModifiers))
            continue;
        // A keypad key is only that key; the others may come from the
        // keypad too (Shift+Insert with Num Lock off).
        if ((wanted & Qt::KeypadModifier) && !(held & Qt::KeypadModifier))
            continue;
        return accelerator.command;
    }
    return 0;
}

// ---------------------------------------------------------------- Mnemonics

namespace {

// The position of the text's mnemonic letter; -1 when it has none.
qsizetype mnemonicAt(const QString &text)
{
    const qsizetype end = text.indexOf(u'\t') < 0 ? text.size() : text.indexOf(u'\t');
    for (qsizetype i = 0; i + 1 < end; ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return i + 1;
        ++i; // "&&" is an ampersand
    }
    return -1;
}

QString withMnemonic(const QString &text, QSet<QChar> &taken)
{
    const qsizetype at = mnemonicAt(text);
    if (at >= 0) {
        taken.insert(text[at].toLower());
        return text;
    }
    const qsizetype end = text.indexOf(u'\t') < 0 ? text.size() : text.indexOf(u'\t');
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text[i].toLower();
        if (!c.isLetter() || taken.contains(c))
            continue;
        taken.insert(c);
        return text.left(i) + u'&' + text.mid(i);
    }
    return text;
}

// Menu items are commands (with their id) and submenus; the recent-file
// entries are numbered and the "Recent File" line is no command.
bool takesMnemonic(const QAction *action)
{
    return !action->isSeparator() && (action->menu() || action->data().isValid()) &&
           !(action->data().toInt() >= Command::FileMru1 &&
             action->data().toInt() < Command::FileMru1 + VellumoSettings::RecentFileCount);
}

} // namespace

QStringList withMnemonics(const QStringList &texts)
{
    QSet<QChar> taken;
    // Letters given in the texts themselves come first.
    for (const QString &text : texts)
        if (mnemonicAt(text) >= 0)
            taken.insert(text[mnemonicAt(text)].toLower());
    QStringList out;
    for (const QString &text : texts)
        out.append(withMnemonic(text, taken));
    return out;
}

void assignMnemonics(const QList<QAction *> &items)
{
    QList<QAction *> named;
    QStringList texts;
    for (QAction *action : items) {
        if (!takesMnemonic(action))
            continue;
        named.append(action);
        texts.append(action->menu() ? action->menu()->title() : action->text());
    }
    const QStringList given = withMnemonics(texts);
    for (qsizetype i = 0; i < named.size(); ++i) {
        QAction *action = named[i];
        if (QMenu *menu = action->menu()) {
            menu->setTitle(given[i]);
            assignMnemonics(menu);
        } else {
            action->setText(given[i]);
        }
    }
}

void assignMnemonics(QMenu *menu)
{
    assignMnemonics(menu->actions());
}

// ---------------------------------------------------------------- FrameKeys

FrameKeys::FrameKeys(MainFrame &frame) : QObject(&frame), frame_(frame)
{
    qApp->installEventFilter(this);
}

FrameKeys::~FrameKeys()
{
    qApp->removeEventFilter(this);
}

bool FrameKeys::ours(const QObject *receiver) const
{
    // Keys reach a window's focus widget; the window's own copy of the
    // event is not looked at, so each key is seen once.
    if (!receiver || !receiver->isWidgetType())
        return false;
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget() || frame_.exiting())
        return false;
    const QWidget *window = static_cast<const QWidget *>(receiver)->window();
    return window == &frame_ || (frame_.textWindow() && window == frame_.textWindow());
}

bool FrameKeys::otherWindow(const QObject *receiver) const
{
    if (!receiver || !receiver->isWidgetType())
        return false;
    const QWidget *window = static_cast<const QWidget *>(receiver)->window();
    return window != &frame_ && window != frame_.textWindow();
}

bool FrameKeys::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The frame's keys are not the focus widget's shortcuts: the text
        // window's copy and paste give way to the frame's.
        auto *key = static_cast<QKeyEvent *>(event);
        // A key that a shortcut takes (Alt and a menu's letter) comes no
        // further than this: Alt was not alone.
        if (key->key() != Qt::Key_Alt)
            altAlone_ = false;
        if (ours(watched) && (acceleratorCommand(*key) || (key->key() == Qt::Key_F10 && !key->modifiers()))) {
            event->accept();
            return true;
        }
        // Esc scans only from the frame and the text window: in any other
        // window it is that window's (a dialog closes), as the frame's
        // accelerators never reach its dialogs.
        if (key->key() == Qt::Key_Escape && !(key->modifiers() & ChordModifiers) && otherWindow(watched)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        if (ours(watched))
            return keyPressed(*static_cast<QKeyEvent *>(event), watched);
        altAlone_ = false;
        break;
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Alt || key->isAutoRepeat() || !ours(watched))
            break;
        const bool open = altAlone_;
        altAlone_ = false;
        if (open) {
            frame_.openMenuBar();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut: altAlone_ = false; break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool FrameKeys::keyPressed(const QKeyEvent &event, const QObject *receiver)
{
    if (event.key() == Qt::Key_Alt) {
        // Whether the press itself counts as Alt held differs between
        // platforms; any other modifier held makes it a chord.
        if (!event.isAutoRepeat())
            altAlone_ = !(event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier));
        return false;
    }
    altAlone_ = false;
    if (const int command = acceleratorCommand(event)) {
        frame_.sendCommand(command);
        return true;
    }
    if (event.key() == Qt::Key_F10 && !(event.modifiers() & ChordModifiers)) {
        frame_.openMenuBar();
        return true;
    }
    // Alt and a menu's letter: the frame's menu bar answers it in the frame
    // itself; from the text window the frame opens that menu.
    const QWidget *window = static_cast<const QWidget *>(receiver)->window();
    if (window != &frame_ && (event.modifiers() & ChordModifiers) == Qt::AltModifier) {
        const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(event.key())));
        for (QAction *title : frame_.menuBar()->actions())
            if (title->isVisible() && QKeySequence::mnemonic(title->text()) == pressed) {
                frame_.openMenuBar(title);
                return true;
            }
    }
    return false;
}
