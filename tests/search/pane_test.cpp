// The results pane: coloured append, freezing, and the mouse reports.
#include "printers.h"

#include "gui_support.h"

#include "core/grepoutput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QMouseEvent>
#include <QTextCursor>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QTextCursor cursorAt(const RichEditCtrlEx &pane, int position)
{
    QTextCursor cursor(pane.document());
    cursor.setPosition(position);
    return cursor;
}

void sendMouse(RichEditCtrlEx &pane, QEvent::Type type, Qt::MouseButton button, const QPoint &at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF local(at);
    QMouseEvent event(type, local, pane.viewport()->mapToGlobal(local), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, modifiers);
    QApplication::sendEvent(pane.viewport(), &event);
}

} // namespace

TEST(RichEditCtrlEx, AppendsAtTheEndInColourAndKeepsTheSelection)
{
    RichEditCtrlEx pane;
    pane.setPlainText("first\n");
    QTextCursor selection = cursorAt(pane, 1);
    selection.setPosition(4, QTextCursor::KeepAnchor);
    pane.setTextCursor(selection);

    EXPECT_TRUE(pane.appendColored("a ", Qt::black));
    EXPECT_TRUE(pane.appendColored("b", Qt::red));
    EXPECT_TRUE(pane.appendColored(" c\n", Qt::black));

    EXPECT_EQ(paneLines(pane), (QStringList{"first", "a b c"}));
    EXPECT_EQ(redTexts(pane), QStringList{"b"});
    EXPECT_EQ(pane.textCursor().anchor(), 1);
    EXPECT_EQ(pane.textCursor().position(), 4);
    // Black is the automatic colour: no colour of its own, so a dark theme
    // shows it too.
    const QTextBlock second = pane.document()->findBlockByNumber(1);
    EXPECT_FALSE(second.begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
}

TEST(RichEditCtrlEx, CaretAtTheEndDoesNotFollowTheAppendedText)
{
    RichEditCtrlEx pane;
    pane.setPlainText("Searching...\n\n");
    pane.moveCursor(QTextCursor::End);
    const int caret = pane.textCursor().position();
    for (int i = 0; i < 50; ++i)
        pane.appendColored(QString("line %1\n").arg(i), Qt::black);
    pane.flush(); // as the pane shows it
    EXPECT_EQ(pane.textCursor().position(), caret);
    EXPECT_FALSE(pane.textCursor().hasSelection());
    EXPECT_EQ(paneLines(pane).size(), 52);
}

TEST(RichEditCtrlEx, FreezeNests)
{
    RichEditCtrlEx pane;
    EXPECT_TRUE(pane.freeze());
    EXPECT_TRUE(pane.freeze());
    EXPECT_FALSE(pane.viewport()->updatesEnabled());
    EXPECT_TRUE(pane.unfreeze());
    EXPECT_FALSE(pane.viewport()->updatesEnabled());
    EXPECT_TRUE(pane.unfreeze());
    EXPECT_TRUE(pane.viewport()->updatesEnabled());
    EXPECT_FALSE(pane.unfreeze()) << "not frozen";
    EXPECT_EQ(pane.freezeCount(), 0);
}

TEST(RichEditCtrlEx, TextMadeSafeNeverStartsAnotherLine)
{
    // Each of these starts a new block or a new laid-out line in a text pane.
    const QList<char16_t> breakers = {u'\r', u'\n', 0x2028, 0x2029, 0xfdd0, 0xfdd1};
    RichEditCtrlEx pane;
    for (char16_t breaker : breakers) {
        const QString text = QString("a") + QChar(breaker) + "b";
        pane.appendColored(paneSafeText(text), Qt::black);
        pane.appendColored("\n", Qt::black);
    }
    EXPECT_EQ(paneLines(pane).size(), breakers.size());
    EXPECT_EQ(laidOutLines(pane), breakers.size() + 1) << "one per line and the empty last block";

    RichEditCtrlEx unsafe;
    for (char16_t breaker : breakers)
        unsafe.appendColored(QString("a") + QChar(breaker) + "b\n", Qt::black);
    EXPECT_GT(laidOutLines(unsafe), breakers.size() + 1) << "the test would see a break";
}

TEST(RichEditCtrlEx, MouseActionsReachTheParentInItsCoordinates)
{
    QWidget parent;
    auto *pane = new RichEditCtrlEx(&parent);
    pane->setGeometry(20, 30, 400, 300);
    parent.resize(500, 400);
    parent.show();
    for (int i = 0; i < 5; ++i)
        pane->appendColored(QString("line number %1\n").arg(i), Qt::black);

    const auto lineAtParentPoint = [&](const QPoint &point) {
        return pane->cursorForPosition(pane->viewport()->mapFrom(&parent, point)).blockNumber();
    };
    const QPoint onLine2 = pane->cursorRect(cursorAt(*pane, pane->document()->findBlockByNumber(2).position() + 3)).center();

    int doubleClicked = -1;
    Qt::KeyboardModifiers doubleClickModifiers;
    QObject::connect(pane, &RichEditCtrlEx::resultDoubleClicked, [&](Qt::KeyboardModifiers m, int index) {
        doubleClicked = index;
        doubleClickModifiers = m;
    });
    sendMouse(*pane, QEvent::MouseButtonDblClick, Qt::LeftButton, onLine2, Qt::ControlModifier);
    ASSERT_GE(doubleClicked, 0);
    EXPECT_EQ(pane->document()->findBlock(doubleClicked).blockNumber(), 2);
    EXPECT_EQ(doubleClickModifiers, Qt::ControlModifier);
    EXPECT_FALSE(pane->textCursor().hasSelection()) << "a double-click selects no word";

    QPoint leftAt(-1, -1);
    QObject::connect(pane, &RichEditCtrlEx::leftButtonPressed,
                     [&](const QPoint &point, Qt::KeyboardModifiers) { leftAt = point; });
    sendMouse(*pane, QEvent::MouseButtonPress, Qt::LeftButton, onLine2);
    sendMouse(*pane, QEvent::MouseButtonRelease, Qt::LeftButton, onLine2);
    EXPECT_EQ(lineAtParentPoint(leftAt), 2);
    EXPECT_NE(leftAt, onLine2) << "converted to the parent's coordinates";

    // Right button down on line 2, up on line 4: without a selection the
    // report points at the line where it went down.
    const QPoint onLine4 = pane->cursorRect(cursorAt(*pane, pane->document()->findBlockByNumber(4).position() + 1)).center();
    QPoint rightAt(-1, -1);
    QObject::connect(pane, &RichEditCtrlEx::rightButtonReleased,
                     [&](const QPoint &point, Qt::KeyboardModifiers) { rightAt = point; });
    sendMouse(*pane, QEvent::MouseButtonPress, Qt::RightButton, onLine2);
    sendMouse(*pane, QEvent::MouseButtonRelease, Qt::RightButton, onLine4);
    EXPECT_EQ(pane->document()->findBlock(pane->rightClickChar()).blockNumber(), 2);
    EXPECT_EQ(lineAtParentPoint(rightAt), 2);

    // With a selection the release point itself is reported.
    pane->selectAll();
    sendMouse(*pane, QEvent::MouseButtonPress, Qt::RightButton, onLine2);
    sendMouse(*pane, QEvent::MouseButtonRelease, Qt::RightButton, onLine4);
    EXPECT_EQ(lineAtParentPoint(rightAt), 4);
}

TEST(RichEditCtrlEx, AppendedTextIsLaidOutAndPaintedByTheTimer)
{
    RichEditCtrlEx pane;
    pane.resize(400, 300);
    pane.show();
    // Until the first paint is done.
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(pane.viewport()->updatesEnabled());

    pane.appendColored("first line\n", Qt::black);
    pane.appendColored("second line\n", Qt::red);
    EXPECT_EQ(paneLines(pane), (QStringList{"first line", "second line"})) << "in the document at once";
    EXPECT_TRUE(pane.hasPendingText());
    EXPECT_FALSE(pane.viewport()->updatesEnabled()) << "not painted line by line";

    QElapsedTimer clock;
    clock.start();
    while (pane.hasPendingText() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_FALSE(pane.hasPendingText()) << "the timer lays it out without any input";
    EXPECT_TRUE(pane.viewport()->updatesEnabled());
    EXPECT_EQ(pane.verticalScrollBar()->maximum(), 0) << "two lines fit";

    // A frozen pane stays frozen through a flush.
    pane.freeze();
    pane.appendColored("third\n", Qt::black);
    pane.flush();
    EXPECT_FALSE(pane.viewport()->updatesEnabled());
    pane.unfreeze();
    EXPECT_TRUE(pane.viewport()->updatesEnabled());
}

TEST(RichEditCtrlEx, InputSeesThePaneUpToDate)
{
    QWidget parent;
    auto *pane = new RichEditCtrlEx(&parent);
    pane->setGeometry(0, 0, 400, 300);
    parent.resize(400, 300);
    parent.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 200; ++i)
        pane->appendColored(QString("line %1\n").arg(i), Qt::black);
    ASSERT_TRUE(pane->hasPendingText());
    int lines = -1;
    QObject::connect(pane, &RichEditCtrlEx::resultDoubleClicked,
                     [&](Qt::KeyboardModifiers, int index) { lines = pane->document()->findBlock(index).blockNumber(); });
    sendMouse(*pane, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(20, 5));
    EXPECT_FALSE(pane->hasPendingText()) << "flushed before the click is handled";
    EXPECT_EQ(lines, 0);
    EXPECT_GT(pane->verticalScrollBar()->maximum(), 100) << "the scroll range knows all lines";

    pane->appendColored("more\n", Qt::black);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(pane, &key);
    EXPECT_FALSE(pane->hasPendingText());
}
