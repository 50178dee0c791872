// The results pane: coloured append, freezing, and the mouse reports.
#include "printers.h"

#include "gui_support.h"

#include "core/grepoutput.h"

#include <QApplication>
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
