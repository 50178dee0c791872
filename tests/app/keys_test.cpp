// Vellumo without the mouse: every accelerator from the frame and from the
// text window, every menu item by its letters, F10 and Alt, Close and
// Ctrl+F4, the text window's own menu, the spoken key help, messages heard
// as well as shown, and the progress of a reading in the status bar.
#include "engine_stub.h"
#include "gui_support.h"
#include "imaging_support.h"

#include "core/camera.h"
#include "core/capture.h"
#include "core/commands.h"
#include "core/ocrtext.h"
#include "core/speaker.h"
#include "gui/cameradlg.h"
#include "gui/dlghisto.h"
#include "gui/framekeys.h"
#include "gui/pixmiradoc.h"

#include <QClipboard>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every command of the frame records that it ran, in place of its work.
struct RecordedCommands
{
    QList<int> ran;

    explicit RecordedCommands(MainFrame *frame, const QList<int> &ids)
    {
        for (int id : ids)
            frame->setCommandHandler(id, [this, id] { ran.append(id); });
    }
};

QList<int> commandsOfMenus(const QList<QMenu *> &menus)
{
    QList<int> ids;
    for (QMenu *menu : menus)
        for (QAction *action : menu->actions()) {
            if (action->menu())
                ids += commandsOfMenus({action->menu()});
            else if (action->data().isValid())
                ids.append(action->data().toInt());
        }
    return ids;
}

// The letter a text's mnemonic gives, as a key of its own.
char letterOf(const QString &text)
{
    const QKeySequence mnemonic = QKeySequence::mnemonic(text);
    return mnemonic.isEmpty() ? 0 : char(QChar(mnemonic[0].key()).toLower().unicode());
}

void activate(QWidget *window)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

QMenu *openPopup()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

void closePopups()
{
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

// A page window with a white grey page in it.
PixmiraDoc *pageWindow(StartedProgram &program, const QString &title)
{
    auto page = std::make_unique<KitImage>(64, 64, 8);
    std::memset(page->bits(), 0xFF, page->byteCount());
    return program.app->documents()->newDocument(std::make_unique<ImageObject>(std::move(page)), title);
}

} // namespace

// The frame's accelerator table, from the frame and from the text window,
// where the text window's own copy, paste and undo give way to it and
// nothing of the key lands in the text; plain typing still edits.
TEST(Keys, EveryAcceleratorWorksFromTheFrameAndTheTextWindow)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int command;
    } table[] = {
        {Qt::Key_N, Qt::ControlModifier, 57600},     {Qt::Key_O, Qt::ControlModifier, 57601},
        {Qt::Key_S, Qt::ControlModifier, 57603},     {Qt::Key_P, Qt::ControlModifier, 57607},
        {Qt::Key_Z, Qt::ControlModifier, 57643},     {Qt::Key_Backspace, Qt::AltModifier, 57643},
        {Qt::Key_X, Qt::ControlModifier, 57635},     {Qt::Key_Delete, Qt::ShiftModifier, 57635},
        {Qt::Key_C, Qt::ControlModifier, 57634},     {Qt::Key_Insert, Qt::ControlModifier, 57634},
        {Qt::Key_V, Qt::ControlModifier, 57637},     {Qt::Key_Insert, Qt::ShiftModifier, 57637},
        {Qt::Key_Escape, Qt::NoModifier, 32912},     {Qt::Key_Minus, Qt::KeypadModifier, 32925},
        {Qt::Key_Plus, Qt::KeypadModifier, 32924},   {Qt::Key_Slash, Qt::KeypadModifier, 32926},
        {Qt::Key_F4, Qt::ControlModifier, 57602},
    };
    QList<int> ids;
    for (const auto &entry : table)
        if (!ids.contains(entry.command))
            ids.append(entry.command);
    RecordedCommands commands(frame, ids);
    TextWindow *text = program.text();
    TerInsertText(text, "Page text", -1, -1, true);
    text->selectAll();
    for (QWidget *window : {static_cast<QWidget *>(frame), static_cast<QWidget *>(text)}) {
        SCOPED_TRACE(window == frame ? "frame" : "text window");
        activate(window);
        QWidget *focus = window->focusWidget() ? window->focusWidget() : window;
        for (const auto &entry : table) {
            commands.ran.clear();
            QTest::keyClick(focus, entry.key, entry.modifiers);
            EXPECT_EQ(commands.ran, QList<int>{entry.command})
                << QKeySequence(QKeyCombination(entry.modifiers, entry.key)).toString().toStdString();
        }
        EXPECT_EQ(GetTerBuffer(text, nullptr), "Page text") << "no key of the table reached the text";
    }
    commands.ran.clear();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, " +-/");
    EXPECT_EQ(GetTerBuffer(text, nullptr), "Page text +-/") << "the keyboard's own + - / are typed";
    EXPECT_TRUE(commands.ran.isEmpty());
}

// A command that cannot run now takes its key all the same, as the
// frame's accelerators do: the key does not reach the text either.
TEST(Keys, AKeyOfADisabledCommandDoesNothing)
{
    SystemRecorder record;
    StartedProgram program;
    TextWindow *text = program.text();
    activate(text);
    EXPECT_FALSE(program.frame()->commandAction(Command::EditUndo)->isEnabled());
    TerInsertText(text, "kept", -1, -1, true);
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(GetTerBuffer(text, nullptr), "kept");
}

// Alt with a title's letter opens its menu, and each item's letter runs
// its command (through submenus too), for the menus without and with a
// page window; no two items of a menu share a letter.
TEST(Keys, EveryMenuItemRunsByItsLetters)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    for (bool document : {false, true}) {
        SCOPED_TRACE(document ? "with a page window" : "without");
        if (document) {
            ASSERT_TRUE(pageWindow(program, "Page"));
            ASSERT_TRUE(frame->documentMenusShown());
        }
        RecordedCommands commands(frame, commandsOfMenus(frame->currentMenus()) + QList<int>{Command::Recognize});
        activate(frame);
        int items = 0;
        for (QAction *title : frame->menuBar()->actions()) {
            const char titleKey = letterOf(title->text());
            ASSERT_NE(titleKey, 0) << title->text().toStdString();
            if (!title->menu()) {
                // "<OCR>" is a command of the menu bar.
                commands.ran.clear();
                QTest::keyClick(frame, titleKey, Qt::AltModifier);
                EXPECT_EQ(commands.ran, QList<int>{Command::Recognize});
                EXPECT_FALSE(openPopup()) << "Alt let go after its letter opens nothing";
                continue;
            }
            // Walks the menu's items, a submenu's through its letter.
            std::function<void(QMenu *, QList<char>)> walk = [&](QMenu *menu, QList<char> path) {
                QSet<char> letters;
                for (QAction *item : menu->actions()) {
                    if (item->isSeparator() || !item->isVisible() || !item->isEnabled())
                        continue;
                    const char key = letterOf(item->menu() ? item->menu()->title() : item->text());
                    const std::string name = item->text().toStdString();
                    ASSERT_NE(key, 0) << name;
                    EXPECT_FALSE(letters.contains(key)) << name;
                    letters.insert(key);
                    if (item->menu()) {
                        walk(item->menu(), path + QList<char>{key});
                        continue;
                    }
                    commands.ran.clear();
                    QTest::keyClick(frame, titleKey, Qt::AltModifier);
                    for (char step : path + QList<char>{key}) {
                        QMenu *popup = openPopup();
                        ASSERT_TRUE(popup) << name;
                        QTest::keyClick(popup, step);
                    }
                    EXPECT_EQ(commands.ran, QList<int>{item->data().toInt()}) << name;
                    EXPECT_FALSE(openPopup()) << name;
                    closePopups();
                    ++items;
                }
            };
            walk(title->menu(), {});
        }
        EXPECT_EQ(items, document ? 59 : 24) << "every item was reached";
    }
}

// F10 and Alt pressed alone open the first menu, from the frame and from
// the text window; Alt with a title's letter opens that menu from the
// text window too; Alt used with another key opens nothing.
TEST(Keys, F10AndAltOpenTheMenuBar)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    QMenu *fileMenu = frame->currentMenus().at(0);
    QMenu *settingsMenu = frame->currentMenus().at(2);
    for (QWidget *window : {static_cast<QWidget *>(frame), static_cast<QWidget *>(program.text())}) {
        SCOPED_TRACE(window == frame ? "frame" : "text window");
        activate(window);
        QTest::keyClick(window, Qt::Key_F10);
        EXPECT_EQ(openPopup(), fileMenu);
        closePopups();
        activate(window);
        QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
        EXPECT_EQ(openPopup(), fileMenu);
        closePopups();
        activate(window);
        QTest::keyClick(window, 's', Qt::AltModifier);
        EXPECT_EQ(openPopup(), settingsMenu);
        closePopups();
        activate(window);
        QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(window, Qt::Key_Backspace, Qt::AltModifier);
        QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
        EXPECT_FALSE(openPopup()) << "Alt+Backspace is Undo, not Alt alone";
        closePopups();
    }
}

// Esc scans from the frame and the text window only: in a dialog of the
// program it closes the dialog, in the histogram window it closes that
// window, and no scan starts; the function keys still reach the frame.
TEST(Keys, EscInAnotherWindowIsThatWindowsOwn)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    RecordedCommands commands(frame, {Command::ScanPage, Command::StopReading});
    QDialog dialog(frame);
    dialog.show();
    activate(&dialog);
    QTest::keyClick(&dialog, Qt::Key_F2);
    EXPECT_EQ(commands.ran, QList<int>{Command::StopReading});
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());

    QPointer<DlgHisto> histogram = new DlgHisto;
    histogram->show();
    activate(histogram);
    QTest::keyClick(histogram, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(histogram);
    EXPECT_EQ(commands.ran, QList<int>{Command::StopReading}) << "no scan";
}

// File > Close and Ctrl+F4 close the active page window (from the text
// window too); without one, Close is greyed.
TEST(Keys, CloseAndCtrlF4CloseTheActivePageWindow)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    DocTemplate *docs = program.app->documents();
    frame->updateCommands();
    EXPECT_FALSE(frame->commandAction(Command::FileClose)->isEnabled());
    pageWindow(program, "One");
    pageWindow(program, "Two");
    pageWindow(program, "Three");
    frame->updateCommands();
    EXPECT_TRUE(frame->commandAction(Command::FileClose)->isEnabled());
    auto titles = [docs] {
        QStringList open;
        for (PixmiraDoc *doc : docs->documents())
            open.append(doc->title());
        return open;
    };
    ASSERT_EQ(docs->activeDocument()->title(), "Three");
    EXPECT_TRUE(frame->sendCommand(Command::FileClose));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(titles(), (QStringList{"One", "Two"}));
    activate(frame);
    QTest::keyClick(frame, Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(titles().size(), 1);
    activate(program.text());
    QTest::keyClick(program.text(), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(titles().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame->mdiArea()->subWindowList().isEmpty());
    EXPECT_FALSE(frame->commandAction(Command::FileClose)->isEnabled());
}

// F5 speaks the key help: the six keys in their first words, then every
// other key that the program answers without a menu.
TEST(Keys, TheKeyHelpNamesEveryKey)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    activate(frame);
    QTest::keyClick(frame, Qt::Key_F5);
    ASSERT_EQ(record->spoken.size(), 1);
    const QByteArray help = record->spoken[0];
    EXPECT_TRUE(help.startsWith(
        "F1 key is the Scan, O C R and reed key, F2 key is the stop reading key, F3 key is the replay last document "
        "from beginning key, F4 key is the pause or continue reading key, F5 key is the Help key, F6 key is the exit "
        "application key, "));
    // The keys of the commands that no menu carries, F10 and Esc.
    QStringList keys{"F10"};
    for (QAction *action : frame->actions())
        for (const QKeySequence &key : action->shortcuts())
            if (action->shortcutContext() == Qt::ApplicationShortcut)
                keys.append(key.toString());
    EXPECT_GE(keys.size(), 11);
    for (const QString &key : keys) {
        const QByteArray named = (key == "Esc" ? QStringLiteral("Escape") : key).toLatin1() + " key is the ";
        EXPECT_EQ(help.count(named), 1) << key.toStdString();
    }
}

// A message box speaks its text as it opens when speech is on, while it
// waits to be closed.
TEST(Keys, MessageBoxesAreHeardWithSpeechOn)
{
    for (const char *speech : {"0", "1"}) {
        SCOPED_TRACE(speech);
        SystemRecorder record;
        StartedProgram program({{"FilterConfig/F1Speech", speech}});
        record->spoken.clear();
        installDesktopSystem();
        QByteArrayList spokenWhileOpen;
        QString shown;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            shown = box->text();
            spokenWhileOpen = record->spoken;
            box->accept();
        });
        appSystem().message(QStringLiteral("Vellumo"), QStringLiteral("No scanner was found"), MessageIcon::Error);
        EXPECT_EQ(shown, "No scanner was found");
        EXPECT_EQ(spokenWhileOpen, speech[0] == '1' ? QByteArrayList{"No scanner was found"} : QByteArrayList{});
        appSystem() = appDefaultSystem();
    }
}

// While a page is read the status bar shows the reading's progress; then
// "Ready", or that the page has no text, which is also heard with speech
// on.
TEST(Keys, TheStatusBarFollowsTheReading)
{
    SystemRecorder record;
    StartedProgram program({{"FilterConfig/F1Speech", "1"}});
    MainFrame *frame = program.frame();
    ASSERT_TRUE(pageWindow(program, "Page"));
    record->spoken.clear();
    for (const std::string answer : {"Some text", ""}) {
        SCOPED_TRACE(answer);
        EngineStub engine;
        QStringList seen;
        engine.answer = [&](size_t, const EngineCall &) {
            seen.append(frame->statusText() + ' ' + QString::number(frame->progressShown()));
            return answer;
        };
        EXPECT_TRUE(frame->sendCommand(Command::FileNew));
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.first(), "Preprocessing... 60");
        EXPECT_EQ(frame->progressShown(), -1);
        if (answer.empty()) {
            EXPECT_EQ(frame->statusText(), "No text found on the page");
            EXPECT_EQ(record->spoken, QByteArrayList{"No text found on the page"});
        } else {
            EXPECT_EQ(frame->statusText(), "Ready");
            EXPECT_EQ(GetTerBuffer(program.text(), nullptr), "Some text\r\n");
        }
    }
}

namespace {

// The letters of a menu's items (and of a menu bar's titles): one on each
// item, none twice.
void expectLettersOfTheirOwn(const QList<QAction *> &items, const std::string &where)
{
    QSet<char> letters;
    for (QAction *item : items) {
        if (item->isSeparator())
            continue;
        const QString text = item->menu() ? item->menu()->title() : item->text();
        const char key = letterOf(text);
        const std::string name = where + " > " + text.toStdString();
        // "Recent File" is a line of the menu, not a command; the recent
        // files carry their numbers.
        if (!text.isEmpty() && text != QLatin1String("Recent File")) {
            EXPECT_NE(key, 0) << name;
        }
        if (key) {
            EXPECT_FALSE(letters.contains(key)) << name << " shares its letter";
            letters.insert(key);
        }
        if (item->menu())
            expectLettersOfTheirOwn(item->menu()->actions(), name);
    }
}

} // namespace

// No two items of one menu share a letter, whether shown or not, enabled
// or not: the frame's menus without and with a page window, the page
// window's own, the camera window's and the text window's.
TEST(Keys, NoMenuHasTwoItemsWithOneLetter)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    frame->updateCommands();
    expectLettersOfTheirOwn(frame->menuBar()->actions(), "frame");
    PixmiraDoc *page = pageWindow(program, "Page");
    ASSERT_TRUE(frame->documentMenusShown());
    expectLettersOfTheirOwn(frame->menuBar()->actions(), "frame with a page");
    expectLettersOfTheirOwn(page->frame()->systemMenu()->actions(), "page window");

    {
        // No camera: the window's capture thread ends at once.
        struct CameraPutBack
        {
            CameraPutBack() { cameraSystem().listDevices = [] { return QList<CameraDevice>{}; }; }
            ~CameraPutBack()
            {
                JoinCapture();
                cameraSystem() = cameraDefaultSystem();
            }
        } putBack;
        QuorvixLiteDlg camera(0, nullptr, frame);
        auto *menus = camera.findChild<QMenuBar *>();
        ASSERT_TRUE(menus);
        expectLettersOfTheirOwn(menus->actions(), "camera window");
        // Alt+C, C captures.
        int captures = 0;
        QObject::connect(camera.captureAction(), &QAction::triggered, [&captures] { ++captures; });
        camera.show();
        activate(&camera);
        QTest::keyClick(&camera, 'c', Qt::AltModifier);
        QMenu *popup = openPopup();
        ASSERT_TRUE(popup);
        QTest::keyClick(popup, 'c');
        EXPECT_EQ(captures, 1);
        closePopups();
    }

    TextWindow *text = program.text();
    activate(text);
    QTest::keyClick(text, Qt::Key_Menu);
    QMenu *menu = openPopup();
    ASSERT_TRUE(menu);
    expectLettersOfTheirOwn(menu->actions(), "text window");
    for (QAction *item : menu->actions())
        EXPECT_FALSE(item->text().contains(QStringLiteral("Ctrl+C"))) << "Ctrl+C copies the page";
    closePopups();
}

// The text window's own menu opens with Shift+F10 and the Menu key; its
// Copy, chosen by its letter, puts the selected text on the clipboard, and
// Select All selects the whole text. Ctrl+C still copies the page.
TEST(Keys, TheTextWindowsMenuCopiesTheSelectedTextByKeys)
{
    SystemRecorder record;
    StartedProgram program;
    ASSERT_TRUE(pageWindow(program, "Page"));
    TextWindow *text = program.text();
    TerInsertText(text, "first words second words", -1, -1, true);
    activate(text);
    QClipboard *clipboard = QApplication::clipboard();
    // The item of the menu open now that is `name` (Qt's object names).
    auto chooseByLetter = [](const char *name) {
        QMenu *menu = openPopup();
        ASSERT_TRUE(menu) << name;
        QAction *item = menu->findChild<QAction *>(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        ASSERT_TRUE(item->isEnabled()) << name;
        QTest::keyClick(menu, letterOf(item->text()));
        EXPECT_FALSE(openPopup()) << name << " closes the menu";
    };
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } menuKeys[] = {{Qt::Key_F10, Qt::ShiftModifier}, {Qt::Key_Menu, Qt::NoModifier}};
    for (const auto &key : menuKeys) {
        SCOPED_TRACE(key.key);
        clipboard->clear();
        QTextCursor selection(text->document());
        selection.setPosition(12);
        selection.setPosition(18, QTextCursor::KeepAnchor);
        text->setTextCursor(selection);
        QTest::keyClick(text, key.key, key.modifiers);
        chooseByLetter("edit-copy");
        EXPECT_EQ(clipboard->text(), "second");
    }
    QTest::keyClick(text, Qt::Key_Menu);
    chooseByLetter("select-all");
    QTest::keyClick(text, Qt::Key_Menu);
    chooseByLetter("edit-copy");
    EXPECT_EQ(clipboard->text(), "first words second words");

    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(clipboard->mimeData()->hasImage()) << "Ctrl+C copies the page";
    EXPECT_EQ(clipboard->image().size(), QSize(64, 64));
    EXPECT_EQ(GetTerBuffer(text, nullptr), "first words second words");
}
