// The frame and the text window on a real X display (Xvfb, 1280 x 1024):
// where start-up puts them and how each follows the other.
#include "gui_support.h"

#include "core/lockkeys.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QTest>

#include <xcb/xcb.h>
// xkb.h names a field "explicit"; C++ needs another name for it.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <gtest/gtest.h>

namespace {

// Polls the condition every 20 ms, letting Qt events run meanwhile, until it holds or the deadline
// passes; the default deadline is 5000 ms.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(20);
    // The condition is tested once more after the loop, so one that turns true just as the
    // deadline expires still counts as met.
    return condition();
}

// Lets the X server's answers to the last moves arrive.
void settle()
{
    QTest::qWait(150);
}

} // namespace

TEST(Layout, SideBySideAtStart)
{
    // The expected outer geometries hold only on the X platform, so any other platform stops the
    // test here.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    SystemRecorder record;
    StartedProgram program;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.frame()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.text()));
    EXPECT_TRUE(waitFor([&] { return outerGeometry(program.frame()) == QRect(213, 128, 384, 768); }));
    // The text window sits right of the frame at the same top and size: 213 + 384 = 597.
    EXPECT_TRUE(waitFor([&] { return outerGeometry(program.text()) == QRect(597, 128, 384, 768); }));
    EXPECT_TRUE(program.text()->isVisible());
}

TEST(Layout, EachWindowFollowsTheOther)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    TextWindow *text = program.text();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(text));
    settle();

    frame->move(100, 90);
    // The text window follows the frame's new left edge: 100 + 384 = 484, at the frame's top of
    // 90.
    EXPECT_TRUE(waitFor([&] { return outerGeometry(text) == QRect(484, 90, 384, 768); }))
        << "frame moved";
    settle();

    frame->resize(420, 600);
    // The text window takes the frame's new size and shifts to stay beside it: 100 + 420 = 520.
    EXPECT_TRUE(waitFor([&] { return outerGeometry(text) == QRect(520, 90, 420, 600); })) << "frame resized";
    settle();

    text->move(800, 200);
    // The frame follows in the other direction and keeps its right edge on the text window's left:
    // 800 - 420 = 380.
    EXPECT_TRUE(waitFor([&] { return outerGeometry(frame) == QRect(380, 200, 420, 600); })) << "text window moved";
    settle();

    text->resize(300, 500);
    // The frame takes the text window's size, and its left edge moves to 800 - 300 = 500.
    EXPECT_TRUE(waitFor([&] { return outerGeometry(frame) == QRect(500, 200, 300, 500); })) << "text window resized";
    settle();
    // The resized text window itself stays where it was moved.
    EXPECT_EQ(outerGeometry(text), QRect(800, 200, 300, 500));
}

TEST(Layout, WithoutTheTextWindowTheFrameFillsTheScreen)
{
    SystemRecorder record;
    // With the text window turned off in the settings, the frame alone takes the start-up space.
    StartedProgram program({{"FilterConfig/TextWindow", "0"}});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.frame()));
    EXPECT_TRUE(waitFor([&] { return outerGeometry(program.frame()) == QRect(1, 1, 1279, 904); }));
    EXPECT_FALSE(program.text()->isVisible());

    program.frame()->move(40, 30);
    EXPECT_TRUE(waitFor([&] { return outerGeometry(program.frame()).topLeft() == QPoint(40, 30); }));
    settle();
    // The hidden window starts at x = 1280, the right edge of the 1280-pixel screen, and does not
    // follow the frame's move.
    EXPECT_EQ(outerGeometry(program.text()), QRect(1280, 1, 1279, 904)) << "a hidden text window stays put";
    // The byte string holds a non-ASCII byte, so the check covers raw bytes.
    const QByteArray bytes("still \xE9 there");
    EXPECT_TRUE(TerInsertText(program.text(), bytes.constData(), -1, -1, true));
    EXPECT_EQ(GetTerBuffer(program.text(), nullptr), bytes) << "insertion and reading still use it";
}

namespace {

// Locks or unlocks the Lock modifier (Caps Lock) on the server.
void setCapsLock(bool on)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    // Only the Lock modifier is affected, and it is set or cleared. The zero arguments leave group
    // locks and latches unchanged.
    xcb_xkb_latch_lock_state(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, on ? XCB_MOD_MASK_LOCK : 0,
                             0, 0, 0, 0, 0);
    // The request is buffered until this flush sends it to the server.
    xcb_flush(connection);
}

} // namespace

TEST(LockKeys, PanesFollowTheXKeyboard)
{
    SystemRecorder record;
    StartedProgram program;
    MainFrame *frame = program.frame();
    EXPECT_EQ(readXkbLockKeys(), LockKeyState{});
    setCapsLock(true);
    EXPECT_TRUE(waitFor([&] { return frame->lockPane(0)->text() == "CAP"; })) << "the panes are polled";
    // Only the first flag is set, and it matches the server's state once the pane shows it.
    EXPECT_EQ(readXkbLockKeys(), (LockKeyState{true, false, false}));
    EXPECT_EQ(frame->lockPane(1)->text(), "");
    setCapsLock(false);
    // Unlocking also leaves Caps Lock off for any test that runs after this one.
    EXPECT_TRUE(waitFor([&] { return frame->lockPane(0)->text().isEmpty(); }));
}
