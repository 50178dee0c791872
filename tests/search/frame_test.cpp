// The main frame: its title and Edit menu, and the placement saved when it
// closes and applied when it is first shown.
#include "printers.h"

#include "gui/mainframe.h"
#include "gui/richeditctrlex.h"
#include "gui/trawlexview.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh INI file in its own temporary directory. Members are initialised in
// declaration order, and settings needs file, which needs dir.
class FrameTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString file = dir.path() + "/trawlex.ini";
    TrawlexSettings settings{file};

    QString stored() const
    {
        // Reads the stored placement straight from the file, bypassing TrawlexSettings, to see
        // what was actually written.
        return QSettings(file, QSettings::IniFormat).value("Settings/mainWindowPos").toString();
    }
    // Opens a frame as the program does, lets the caller change it, closes it.
    template <typename Change>
    QString closeAfter(Change change)
    {
        MainFrame frame(settings);
        frame.activateFrame(ShowNormal);
        change(frame);
        // Events queued by change are handled before close, which saves the placement.
        QCoreApplication::processEvents();
        frame.close();
        return stored();
    }
};

// Splits a stored placement at its commas. The tests read field 1 as the show command and fields 6
// to 9 as the rectangle.
QStringList fields(const QString &value)
{
    return value.split(',');
}

} // namespace

TEST_F(FrameTest, TitleAndEditMenu)
{
    MainFrame frame(settings);
    EXPECT_EQ(frame.windowTitle(), "Search in Files");
    EXPECT_EQ(frame.centralWidget(), frame.view());
    // The Edit menu is expected as the first entry of the menu bar.
    QMenu *edit = frame.menuBar()->actions().value(0)->menu();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->title(), "&Edit");
    QStringList texts;
    for (QAction *action : edit->actions())
        texts.append(action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(texts, (QStringList{"&Undo", "-", "Cu&t", "&Copy", "&Paste", "Select All\tCtrl+A", "-",
                                  "Select &Grep Program..."}));
    EXPECT_EQ(frame.copyAction()->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}));
    EXPECT_EQ(frame.undoAction()->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}));
    // Select All names Ctrl+A only in its text and binds no shortcut.
    EXPECT_TRUE(frame.selectAllAction()->shortcuts().isEmpty());
}

TEST_F(FrameTest, EditMenuFollowsTheFocusedField)
{
    MainFrame frame(settings);
    frame.activateFrame(ShowNormal);
    frame.view()->patternCombo()->setEditText("needle");
    frame.view()->patternCombo()->lineEdit()->setFocus();
    QCoreApplication::processEvents();
    // The checks below depend on the combo's field having the focus.
    ASSERT_TRUE(frame.view()->patternCombo()->hasFocus());
    EXPECT_TRUE(frame.pasteAction()->isEnabled());
    EXPECT_TRUE(frame.undoAction()->isEnabled());
    // Select All then Cut empties the field. A single Undo must bring back the whole word.
    frame.selectAllAction()->trigger();
    frame.cutAction()->trigger();
    EXPECT_EQ(frame.view()->patternCombo()->currentText(), "");
    frame.undoAction()->trigger();
    EXPECT_EQ(frame.view()->patternCombo()->currentText(), "needle");

    // On the results pane only Copy stays enabled.
    frame.view()->resultsPane()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame.copyAction()->isEnabled());
    EXPECT_FALSE(frame.pasteAction()->isEnabled());
    EXPECT_FALSE(frame.cutAction()->isEnabled());
    EXPECT_FALSE(frame.undoAction()->isEnabled());
}

TEST_F(FrameTest, NormalFrameSavesItsRectangle)
{
    const QString value = closeAfter([](MainFrame &frame) { frame.setGeometry(100, 120, 500, 400); });
    // The rectangle is stored by its edges. 100 + 500 gives 600 and 120 + 400 gives 520. Field 1
    // is 1 for a normal frame.
    EXPECT_EQ(value.toStdString(), "0,1,-1,-1,-1,-1,100,120,600,520");

    MainFrame again(settings);
    again.activateFrame(ShowNormal);
    EXPECT_FALSE(again.isMaximized());
    // Reading the edges back gives exactly the rectangle that was set.
    EXPECT_EQ(again.geometry(), QRect(100, 120, 500, 400));
}

TEST_F(FrameTest, MaximisedFrameSavesItsShowCommandAndOpensMaximised)
{
    const QString value = closeAfter([](MainFrame &frame) {
        frame.setGeometry(50, 60, 420, 300);
        frame.showMaximized();
    });
    // A maximised frame stores show command 3.
    EXPECT_EQ(fields(value).mid(0, 2), (QStringList{"0", "3"})) << value.toStdString();
    // The normal rectangle is still stored: 50 + 420 = 470 and 60 + 300 = 360.
    EXPECT_EQ(fields(value).mid(6), (QStringList{"50", "60", "470", "360"})) << "the normal rectangle";

    MainFrame again(settings);
    again.activateFrame(ShowNormal);
    EXPECT_TRUE(again.isMaximized());
    // The frame opens maximised, but showNormal() returns it to the stored rectangle.
    EXPECT_EQ(again.normalGeometry(), QRect(50, 60, 420, 300));
    again.showNormal();
    EXPECT_EQ(again.geometry(), QRect(50, 60, 420, 300));
}

TEST_F(FrameTest, MinimisedFrameOpensAsItWasBeforeMinimising)
{
    const QString fromMaximised = closeAfter([](MainFrame &frame) {
        frame.showMaximized();
        frame.setWindowState(frame.windowState() | Qt::WindowMinimized);
    });
    // Minimised from maximised stores 2 and 3. The frame then opens maximised, not minimised.
    EXPECT_EQ(fields(fromMaximised).mid(0, 2), (QStringList{"2", "3"}));
    {
        MainFrame again(settings);
        again.activateFrame(ShowNormal);
        EXPECT_TRUE(again.isMaximized());
        EXPECT_FALSE(again.isMinimized());
    }

    // This clears the maximised placement the frame above just saved.
    settings.setString(SettingKey::MainWindowPos, ""); // opens normal this time
    const QString fromNormal = closeAfter([](MainFrame &frame) {
        frame.setGeometry(10, 20, 420, 260);
        frame.showMinimized();
    });
    // Minimised from normal stores show command 5 and edges 10 + 420 = 430 and 20 + 260 = 280. The
    // frame reopens normal at that rectangle.
    EXPECT_EQ(fromNormal.toStdString(), "0,5,-1,-1,-1,-1,10,20,430,280");
    MainFrame again(settings);
    again.activateFrame(ShowNormal);
    EXPECT_FALSE(again.isMaximized());
    EXPECT_FALSE(again.isMinimized());
    EXPECT_EQ(again.geometry(), QRect(10, 20, 420, 260));
}

TEST_F(FrameTest, MalformedPlacementLeavesTheDefaultPlace)
{
    // Three bad values: only nine fields, a letter O inside a number, and an empty string.
    for (const char *value : {"0,3,-1,-1,-1,-1,10,20,310", "0,3,-1,-1,-1,-1,10,2O,310,220", ""}) {
        settings.setString(SettingKey::MainWindowPos, value);
        MainFrame frame(settings);
        // The size is taken before activateFrame, so it is the size the frame has before any
        // placement is applied.
        const QSize defaultSize = frame.size();
        frame.activateFrame(ShowNormal);
        EXPECT_TRUE(frame.isVisible());
        EXPECT_FALSE(frame.isMaximized()) << value;
        EXPECT_EQ(frame.size(), defaultSize) << value;
    }
}

TEST_F(FrameTest, GivenShowCommandWinsOverTheStoredOne)
{
    // The given ShowMaximized beats the stored 1. The stored edges still become the normal
    // rectangle: 480 − 30 = 450 wide and 340 − 40 = 300 high.
    settings.setString(SettingKey::MainWindowPos, "0,1,-1,-1,-1,-1,30,40,480,340");
    MainFrame frame(settings);
    frame.activateFrame(ShowMaximized);
    EXPECT_TRUE(frame.isMaximized());
    EXPECT_EQ(frame.normalGeometry(), QRect(30, 40, 450, 300));

    // -1 leaves a visible frame alone.
    frame.activateFrame(ShowDefaultFromFrame);
    EXPECT_TRUE(frame.isMaximized());
}

TEST_F(FrameTest, StoredHiddenStillShowsTheFrame)
{
    // A stored show command of 0 is not obeyed. The frame is shown at the stored rectangle.
    settings.setString(SettingKey::MainWindowPos, "0,0,-1,-1,-1,-1,30,40,480,340");
    MainFrame frame(settings);
    frame.activateFrame(ShowNormal);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.geometry(), QRect(30, 40, 450, 300));
}

TEST_F(FrameTest, FrameFarOffEveryScreenComesBack)
{
    // Far off every screen, the frame keeps its size (90450 − 90000 by 90300 − 90000 = 450 by 300)
    // but is moved onto the primary screen's available area.
    settings.setString(SettingKey::MainWindowPos, "0,1,-1,-1,-1,-1,90000,90000,90450,90300");
    MainFrame frame(settings);
    frame.activateFrame(ShowNormal);
    EXPECT_EQ(frame.size(), QSize(450, 300));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(frame.geometry()));
}
