// The main frame: start-up, commands and keys, settings commands, language
// and spelling, the text window's text, dialogs, documents and the exit.
#include "gui_support.h"

#include "core/appevents.h"
#include "core/commands.h"
#include "core/lockkeys.h"
#include "core/mp3export.h"
#include "core/ocrtext.h"
#include "gui/aboutdlg.h"
#include "gui/camconfigdlg.h"
#include "gui/imgsrcdlg.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// A drop as the desktop delivers it: the drag enters, then drops.
void dropFiles(QWidget *target, const QStringList &paths)
{
    // The URLs are built from local paths, the way a file manager's drag carries them.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the drag never sees the drop, as on the desktop.
    if (!enter.isAccepted())
        return;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Top-level menu titles with their & letters, in menu-bar order.
QStringList menuTitles(const MainFrame *frame)
{
    QStringList titles;
    for (QAction *action : frame->menuBar()->actions())
        titles.append(action->text());
    return titles;
}

// Separators and hidden items are left out, and a submenu is listed by its title.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator() && action->isVisible())
            texts.append(action->menu() ? action->menu()->title() : action->text());
    return texts;
}

// If nothing ends the event loop within 10 seconds, the loop exits with 7, so a test expecting 0
// fails instead of hanging.
int runUntilExit()
{
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
    return QCoreApplication::exec();
}

} // namespace

TEST(Startup, NothingIsSpokenWithoutSpeech)
{
    SystemRecorder record;
    StartedProgram program;
    // With default settings, start-up speaks nothing, stores nothing and shows Ready.
    EXPECT_TRUE(record->spoken.isEmpty());
    EXPECT_TRUE(program.writes.isEmpty()) << "start-up writes nothing";
    EXPECT_TRUE(program.text()->isVisible());
    EXPECT_EQ(program.frame()->statusText(), "Ready");
}

TEST(Startup, SpeechOnSaysVellumoReady)
{
    SystemRecorder record;
    StartedProgram program({{"FilterConfig/F1Speech", "1"}});
    EXPECT_EQ(record->spoken, QByteArrayList{"Vellumo Ready"});
}

TEST(Startup, ActivatingTheProgramAgainSaysVellumoReadyWhenSpeechIsOn)
{
    // Runs once with speech off and once with it on. The start-up greeting is cleared before the
    // activation signals are sent.
    for (const char *speech : {"0", "1"}) {
        SystemRecorder record;
        StartedProgram program({{"FilterConfig/F1Speech", speech}});
        record->spoken.clear();
        // As the desktop reports leaving the program and coming back.
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_TRUE(record->spoken.isEmpty()) << "no return without leaving";
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        // Two Inactive-then-Active pairs give two greetings with speech on and none with speech
        // off.
        const QByteArrayList expected =
            speech[0] == '1' ? QByteArrayList{"Vellumo Ready", "Vellumo Ready"} : QByteArrayList{};
        EXPECT_EQ(record->spoken, expected) << "F1Speech " << speech;
    }
}

TEST(Frame, FunctionKeysDeliverTheirCommands)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    // The commands F1 to F9 should deliver, in key order. Each handler records its own id, so the
    // delivered list shows which key reached which command.
    const QList<int> ids{32912, 32913, 32914, 32918, 32919, 32915, 32922, 32923, 32921};
    QList<int> delivered;
    for (int id : ids)
        frame->setCommandHandler(id, [&delivered, id] { delivered.append(id); });
    // Key clicks reach the frame's shortcuts only after its window is active.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    const Qt::Key keys[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5,
                            Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9};
    for (Qt::Key key : keys)
        QTest::keyClick(frame, key);
    EXPECT_EQ(delivered, ids);

    delivered.clear();
    QTest::keyClick(frame, Qt::Key_Escape);
    program.text()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.text()));
    QTest::keyClick(program.text(), Qt::Key_F2);
    // The list expects Esc to deliver the same command as F1, and F2 in the text window the same
    // as in the frame.
    EXPECT_EQ(delivered, (QList<int>{32912, 32913})) << "Esc scans; the keys work from the text window too";
}

TEST(Frame, CommandsWithoutAHandlerAreDisabled)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    frame->setCommandHandler(Command::DocumentCamera, {}); // left without a handler
    EXPECT_FALSE(frame->commandAction(Command::DocumentCamera)->isEnabled());
    // Neither a command with no handler nor an unknown id is sent.
    EXPECT_FALSE(frame->sendCommand(Command::DocumentCamera));
    EXPECT_FALSE(frame->sendCommand(12345));
    bool ran = false;
    frame->setCommandHandler(Command::DocumentCamera, [&] { ran = true; });
    EXPECT_TRUE(frame->commandAction(Command::DocumentCamera)->isEnabled());
    EXPECT_TRUE(frame->sendCommand(Command::DocumentCamera));
    EXPECT_TRUE(ran);
    // The third argument updates the action before sending. Here it disables the command, so
    // sendCommand returns false and the handler never runs.
    frame->setCommandHandler(
        Command::EditPaste, [] { FAIL() << "disabled commands do not run"; },
        [](QAction *action) { action->setEnabled(false); });
    EXPECT_FALSE(frame->sendCommand(Command::EditPaste));
}

TEST(Frame, MenusFollowWhetherADocumentIsOpen)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    EXPECT_EQ(menuTitles(frame), (QStringList{"&File", "&Edit", "&Settings", "&About"}));
    const QList<QMenu *> plain = frame->currentMenus();
    // Each item has its letter: the first one that no item above it took.
    EXPECT_EQ(menuTexts(plain.at(0)),
              (QStringList{"&Open...\tCtrl+O", "Pr&int Setup...", "S&elect Source", "&Acquire", "&Document Camera...",
                           "&Wireless Capture...", "Recent File", "E&xit"}));
    // Index 2 is the Settings menu, following the title order above.
    EXPECT_EQ(menuTexts(plain.at(2)), (QStringList{"&Auto-OCR", "&Image Source...", "&OCR...", "&Language",
                                                    "&Full-Screen (Restart Program!)"}));

    // The MDI area takes the widget; deleting the sub window below closes the document again.
    QMdiSubWindow *document = frame->mdiArea()->addSubWindow(new QWidget);
    document->show();
    frame->mdiArea()->setActiveSubWindow(document);
    EXPECT_TRUE(frame->documentMenusShown());
    // An active document adds Image, Page, <&OCR> and Window between Settings and About.
    EXPECT_EQ(menuTitles(frame),
              (QStringList{"&File", "&Edit", "&Settings", "&Image", "&Page", "<&OCR>", "&Window", "&About"}));
    EXPECT_EQ(menuTexts(frame->currentMenus().at(4)), (QStringList{"&Next", "&Previous", "&First", "&Last"}));
    // With a document open, File gains Close, Save, Print and Print Preview.
    EXPECT_EQ(menuTexts(frame->currentMenus().at(0)),
              (QStringList{"&Open...\tCtrl+O", "&Close", "&Save...\tCtrl+S", "&Print...\tCtrl+P", "P&rint Preview",
                           "Pr&int Setup...", "S&elect Source", "&Acquire", "&Document Camera...",
                           "&Wireless Capture...", "Recent File", "E&xit"}));
    EXPECT_TRUE(frame->sendCommand(Command::WindowTile));
    delete document;
    // Deleting the only document takes the document menus away.
    EXPECT_FALSE(frame->documentMenusShown());
}

TEST(Frame, SettingsTogglesWriteAtOnce)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    FilterSettings &s = program.app->settings();
    EXPECT_TRUE(frame->commandAction(Command::AutoOcr)->isChecked());
    // AutoOcr starts checked, and one toggle writes AutoOCR=0 at once.
    EXPECT_TRUE(frame->sendCommand(Command::AutoOcr));
    EXPECT_EQ(s.autoOcr, 0);
    EXPECT_FALSE(frame->commandAction(Command::AutoOcr)->isChecked());
    // FullScreen stores TextWindow=0 and checks its item, but the text window stays until the next
    // start.
    EXPECT_TRUE(frame->sendCommand(Command::FullScreen));
    EXPECT_EQ(s.textWindow, 0);
    EXPECT_TRUE(frame->commandAction(Command::FullScreen)->isChecked());
    EXPECT_TRUE(program.text()->isVisible()) << "the layout changes at the next start";
    // Exactly these two writes, in toggle order.
    EXPECT_EQ(program.writes, (QStringList{"FilterConfig/AutoOCR=0", "FilterConfig/TextWindow=0"}));
}

TEST(Frame, LanguageChecksItsItemWritesItAndSwitchesTheDictionary)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    TextWindow *text = program.text();
    ASSERT_TRUE(TerInsertText(text, "Haus Hauss talox", -1, -1, true));
    EXPECT_EQ(markedWords(text), (QStringList{"Haus", "Hauss", "talox"})) << "English";

    // After 32855, only that item is checked among the language commands. The setting becomes 8,
    // stored as "8", and the dictionary becomes de_DE, under which Haus is no longer marked.
    EXPECT_TRUE(frame->sendCommand(32855));
    for (int id = Command::LanguageFirst; id <= Command::LanguageLast; ++id)
        EXPECT_EQ(frame->commandAction(id)->isChecked(), id == 32855) << id;
    EXPECT_EQ(program.app->settings().language, 8);
    EXPECT_EQ(program.stored("FilterConfig/Language"), "8");
    EXPECT_EQ(text->speller().dictionary(), "de_DE");
    EXPECT_EQ(markedWords(text), (QStringList{"Hauss", "talox"}));

    // Command 32853 stores 2048, and all three words are marked again.
    EXPECT_TRUE(frame->sendCommand(32853));
    EXPECT_EQ(program.stored("FilterConfig/Language"), "2048");
    EXPECT_EQ(markedWords(text), (QStringList{"Haus", "Hauss", "talox"})) << "Finnish";
}

TEST(TextWindow, TextCrossesAsWindows1252)
{
    SystemRecorder record;
    StartedProgram program;
    TextWindow *text = program.text();
    // Bytes 0x80 to 0x94 and 0xE9 go in and come out unchanged, and the reported length equals the
    // byte count.
    const QByteArray bytes("caf\xE9 \x80 \x93quoted\x94 \x91single\x92");
    ASSERT_TRUE(TerInsertText(text, bytes.constData(), -1, -1, true));
    long length = 0;
    EXPECT_EQ(GetTerBuffer(text, &length), bytes);
    EXPECT_EQ(length, bytes.size());

    text->clear();
    // CR LF line ends, including an empty line, come back as CR LF.
    TerInsertText(text, "one\r\ntwo\r\n\r\nthree", -1, -1, true);
    text->moveCursor(QTextCursor::Start);
    // Inserted at the caret, which was just moved to the start.
    TerInsertText(text, "zero ", -1, -1, true);
    EXPECT_EQ(GetTerBuffer(text, nullptr), "zero one\r\ntwo\r\n\r\nthree") << "inserted at the caret";
    // A character outside the code page comes back as '?'.
    text->setPlainText(QString::fromUtf8("Ω ok"));
    EXPECT_EQ(GetTerBuffer(text, nullptr), "? ok");
    // A null window inserts nothing, reads as an empty buffer and sets the length to 0.
    EXPECT_FALSE(TerInsertText(nullptr, "x", -1, -1, true));
    EXPECT_EQ(GetTerBuffer(nullptr, &length), QByteArray());
    EXPECT_EQ(length, 0);
}

TEST(Frame, InsertCommandShowsTheRecognisedText)
{
    SystemRecorder record;
    StartedProgram program;
    EXPECT_EQ(OcrTextBuffer, "") << "cleared when the frame is made";
    // OcrTextBuffer is global; InsertText copies it into the text window byte for byte.
    OcrTextBuffer = "Page \x80 text\r\n";
    EXPECT_TRUE(program.frame()->sendCommand(Command::InsertText));
    EXPECT_EQ(GetTerBuffer(program.text(), nullptr), "Page \x80 text\r\n");
    // Cleared again so later tests start from an empty buffer.
    clearOcrText();
}

// F8 with nothing in the text window to say: a message (heard with speech
// on) instead of the export's three steps, and the last MP3 stays.
TEST(Frame, ExportWithNoTextSaysSoAndKeepsTheLastMp3)
{
    // The export's pauses are removed for the whole test and restored at its end.
    setMp3ExportWait([](int) {});
    // Speech off and on, each with an empty text and with blank lines only.
    for (const char *speech : {"0", "1"})
        for (const char *text : {"", "\r\n  \r\n"}) {
            SCOPED_TRACE(testing::Message() << "speech " << speech << ", text \"" << text << '"');
            QTemporaryDir out;
            const QString base = out.filePath("book");
            QFile last(base + ".mp3");
            ASSERT_TRUE(last.open(QIODevice::WriteOnly));
            last.write("the last export");
            last.close();
            SystemRecorder record;
            // MP3BasePath points the export at base, where the earlier MP3 waits.
            StartedProgram program({{"FilterConfig/F1Speech", speech}, {"Settings/MP3BasePath", qPrintable(base)}});
            TerInsertText(program.text(), text, -1, -1, true);
            record->spoken.clear();
            EXPECT_TRUE(program.frame()->sendCommand(Command::ExportMp3));
            waitForMp3Export();
            // The message is recorded as title|text, and it is spoken only with speech on.
            EXPECT_EQ(record->messages, QStringList{"Vellumo|There is no text to export"});
            EXPECT_EQ(record->spoken,
                      speech[0] == '1' ? QByteArrayList{"There is no text to export"} : QByteArrayList{});
            EXPECT_EQ(record->beeps, 0);
            ASSERT_TRUE(last.open(QIODevice::ReadOnly));
            EXPECT_EQ(last.readAll(), "the last export");
        }
    setMp3ExportWait({});
}

TEST(Frame, ClosingTheTextWindowTakesTheExitPath)
{
    SystemRecorder record;
    StartedProgram program;
    // Posted, so the close happens inside the running event loop.
    QTimer::singleShot(0, [&] { program.text()->close(); });
    EXPECT_EQ(runUntilExit(), 0);
    EXPECT_TRUE(program.frame()->exiting());
    // stops counts the program's stop calls; exactly one is expected.
    EXPECT_EQ(record->stops, 1) << "speech and the export stop";
    EXPECT_FALSE(program.frame()->isVisible());
    EXPECT_EQ(record->beeps, 0);
}

TEST(Frame, ExitNowBeepsAndTakesTheExitPath)
{
    SystemRecorder record;
    StartedProgram program;
    QTimer::singleShot(0, [&] { program.frame()->sendCommand(Command::ExitNow); });
    EXPECT_EQ(runUntilExit(), 0);
    EXPECT_EQ(record->beeps, 1);
    EXPECT_EQ(record->stops, 1);
    // A second exit command after the program is already exiting does not stop again.
    program.frame()->sendCommand(Command::AppExit);
    EXPECT_EQ(record->stops, 1) << "the way out is taken once";
}

TEST(Frame, AboutButtonsOpenTheirAddresses)
{
    SystemRecorder record;
    StartedProgram program;
    VellumoSettings &store = program.app->store();
    // A stored tutorial address replaces the default one.
    store.setString(VellumoKey::TutorialAddress, "https://tutorial.example/");
    // Handles the modal About dialog while sendCommand is still inside it.
    onNextDialog<AboutDlg>([](AboutDlg *about) {
        EXPECT_EQ(about->windowTitle(), "About Vellumo 1.6");
        about->tutorialButton()->click();
        about->helpButton()->click();
    });
    EXPECT_TRUE(program.frame()->sendCommand(Command::AppAbout));
    EXPECT_TRUE(program.frame()->sendCommand(Command::HelpWebSite));
    // Each button or command starts xdg-open with one address: the stored tutorial address, then
    // the default help and web site addresses, in click order.
    const QList<QStringList> expected{
        {"xdg-open", "https://tutorial.example/"},
        {"xdg-open", VellumoSettings::defaultAddress(VellumoKey::HelpAddress)},
        {"xdg-open", VellumoSettings::defaultAddress(VellumoKey::WebSiteAddress)},
    };
    EXPECT_EQ(record->starts, expected);
}

TEST(Dialogs, OcrOptionsBarsAndUseDefault)
{
    SystemRecorder record;
    StartedProgram program;
    FilterSettings &s = program.app->settings();
    {
        CamConfigDlg dialog(s, program.app->store());
        QScrollBar *window = dialog.scrollBar(CamConfigDlg::WindowSizeBar);
        window->setValue(24);
        // The dialog changes s as soon as a bar moves. One page step right from 24 gives 25.
        window->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(s.winSize, 25) << "page right at 24";
        EXPECT_EQ(dialog.valueLabel(CamConfigDlg::WindowSizeBar)->text(), "  25    ");
        window->triggerAction(QAbstractSlider::SliderPageStepSub);
        // Three page steps left from 25 bring winSize to 2.
        window->triggerAction(QAbstractSlider::SliderPageStepSub);
        window->triggerAction(QAbstractSlider::SliderPageStepSub);
        EXPECT_EQ(s.winSize, 2);
        dialog.scrollBar(CamConfigDlg::SharpeningBar)->setValue(7);
        // A sharpening value of 7 sets depthSize to 3.
        EXPECT_EQ(s.depthSize, 3) << "sharpening 7";
        // The layout boxes act as a pair: checking one unchecks the other, and clicking the
        // checked one again leaves it checked.
        dialog.checkBox(CamConfigDlg::OriginalLayoutBox)->click();
        EXPECT_FALSE(dialog.checkBox(CamConfigDlg::FlowLayoutBox)->isChecked());
        dialog.checkBox(CamConfigDlg::OriginalLayoutBox)->click();
        EXPECT_TRUE(dialog.checkBox(CamConfigDlg::OriginalLayoutBox)->isChecked()) << "a pair's checked box stays";
        dialog.checkBox(CamConfigDlg::SharpenBox)->click();
        dialog.accept();
    }
    EXPECT_EQ(program.stored("FilterConfig/DepthSize"), "3");
    EXPECT_EQ(program.stored("FilterConfig/WinSize"), "2");
    EXPECT_EQ(program.stored("FilterConfig/OrigLayout"), "1");
    EXPECT_TRUE(s.bSharpen);
    // Accepting the first dialog has stored 15 entries in all.
    EXPECT_EQ(program.writes.size(), 15);

    program.writes.clear();
    {
        CamConfigDlg dialog(s, program.app->store());
        // A new dialog reads the settings the first one left, so the sharpen box starts checked.
        EXPECT_TRUE(dialog.checkBox(CamConfigDlg::SharpenBox)->isChecked());
        // Use Default resets the settings with 12 writes, the last being GammaSize=-17, and leaves
        // the dialog rejected.
        dialog.useDefaultButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(program.writes.size(), 12);
    EXPECT_EQ(program.writes.last(), "FilterConfig/GammaSize=-17");
    EXPECT_TRUE(s.bResEnhance);
    EXPECT_FALSE(s.bSharpen);
}

TEST(Dialogs, ImageSourceThroughTheFrame)
{
    SystemRecorder record;
    StartedProgram program;
    onNextDialog<ImgSrcDlg>([](ImgSrcDlg *dialog) {
        EXPECT_TRUE(dialog->cameraButton()->isChecked());
        dialog->scannerButton()->click();
        dialog->accept();
    });
    EXPECT_TRUE(program.frame()->sendCommand(Command::ImageSource));
    // Choosing the scanner clears bCameraSource and writes ImageSource=0 once.
    EXPECT_FALSE(program.app->settings().bCameraSource);
    EXPECT_EQ(program.writes, QStringList{"FilterConfig/ImageSource=0"});
}

TEST(Frame, DroppedFilesOpenAndJoinTheRecentList)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    // With no opener, dropped files open nothing and File Open is disabled.
    frame->setDocumentOpener({});
    dropFiles(frame, {"/pages/one.png"});
    EXPECT_TRUE(program.app->store().recentFiles().isEmpty()) << "without an opener nothing opens";
    EXPECT_FALSE(frame->commandAction(Command::FileOpen)->isEnabled());

    QStringList opened;
    // The opener records each path and reports failure only for bad.png.
    frame->setDocumentOpener([&](const QString &path) {
        opened.append(path);
        return path != "/pages/bad.png";
    });
    EXPECT_TRUE(frame->commandAction(Command::FileOpen)->isEnabled());
    dropFiles(frame, {"/pages/one.png", "/pages/two.png", "/pages/bad.png"});
    EXPECT_EQ(opened, (QStringList{"/pages/one.png", "/pages/two.png", "/pages/bad.png"}));
    // Only files that opened join the recent list, newest first, so two comes before one and bad
    // is left out.
    EXPECT_EQ(program.app->store().recentFiles(), (QStringList{"/pages/two.png", "/pages/one.png"}));
    EXPECT_EQ(program.stored("Recent File List/File1"), "/pages/two.png");
    // A recent item's text is its & number followed by the path.
    EXPECT_EQ(frame->commandAction(Command::FileMru1 + 1)->text(), "&2 /pages/one.png");

    opened.clear();
    // Sending the second recent item opens that file again and moves it to the top.
    EXPECT_TRUE(frame->sendCommand(Command::FileMru1 + 1));
    EXPECT_EQ(opened, QStringList{"/pages/one.png"});
    EXPECT_EQ(program.app->store().recentFiles().first(), "/pages/one.png");
}

TEST(Frame, ImageArrivalReachesThePipelineHandler)
{
    SystemRecorder record;
    StartedProgram program;
    int arrived = 0;
    program.frame()->setImageArrivedHandler([&](const ImageArrivedEvent &event) {
        EXPECT_EQ(event.image().width(), 4);
        ++arrived;
    });
    postToUi(program.frame(), std::make_unique<ImageArrivedEvent>(QImage(4, 4, QImage::Format_Grayscale8)));
    // The event was posted; sendPostedEvents delivers it at once, so the handler has run before
    // the count is read.
    QCoreApplication::sendPostedEvents(program.frame());
    EXPECT_EQ(arrived, 1);
}

TEST(Frame, LockKeyPanesShowTheKeyboard)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    // The real reader is kept and put back at the end, so later tests read the keyboard again.
    const LockKeyReader real = lockKeyReader();
    lockKeyReader() = [] { return LockKeyState{true, false, true}; };
    // The panes show the fake state, with the first and third locks on, only after
    // refreshLockPanes.
    frame->refreshLockPanes();
    EXPECT_EQ(frame->lockPane(0)->text(), "CAP");
    EXPECT_EQ(frame->lockPane(1)->text(), "");
    EXPECT_EQ(frame->lockPane(2)->text(), "SCRL");
    lockKeyReader() = real;
    frame->refreshLockPanes();
    EXPECT_EQ(frame->lockPane(0)->text(), "");
}
