// The frame's keys, as the frame's accelerator table answers them: every
// accelerator works whichever of the frame and the text window has the
// focus (the text window's own editing keys give way to them), the keypad
// keys included; F10 and Alt pressed alone open the menu bar, and Alt with
// a menu's letter opens that menu also from the text window. The keys are
// taken before any widget of the two windows sees them; dialogs, popups and
// other windows keep theirs, Esc included, which scans only from the two.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

class MainFrame;
class QAction;
class QKeyEvent;
class QMenu;

// One accelerator: the key with its modifiers (Ctrl, Alt, Shift; Keypad
// for a keypad key) and the command it sends to the frame.
struct Accelerator
{
    QKeyCombination key;
    int command;
};

// The frame's accelerator table.
const QList<Accelerator> &frameAccelerators();

// The keys of one command in the table (its QAction's shortcuts).
QList<QKeySequence> acceleratorKeys(int command);

// The command of a key event; 0 when the table has none.
int acceleratorCommand(const QKeyEvent &event);

// Gives each item of the list its mnemonic, in order: an item that has one
// keeps it; any other gets its first letter that no item before it took
// (the text after a tab, the accelerator's, is not looked at). Texts
// without a free letter stay as they are.
QStringList withMnemonics(const QStringList &texts);

// The same for a menu's items and submenus (not the recent-file entries,
// which carry their numbers), and for their submenus in turn.
void assignMnemonics(QMenu *menu);
void assignMnemonics(const QList<QAction *> &items);

class FrameKeys : public QObject
{
public:
    explicit FrameKeys(MainFrame &frame);
    ~FrameKeys() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether a key for this widget is the frame's to answer.
    bool ours(const QObject *receiver) const;
    // Whether a key for this widget goes to a window of its own (a dialog,
    // the histogram window), neither the frame nor the text window.
    bool otherWindow(const QObject *receiver) const;
    bool keyPressed(const QKeyEvent &event, const QObject *receiver);

    MainFrame &frame_;
    bool altAlone_ = false; // Alt is down and no other key came with it
};
