// The results pane: lines from its source in colour, only what is shown laid
// out, the selection, and the mouse reports.
#include "printers.h"

#include "gui_support.h"

#include "core/grepoutput.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Lines of pieces, or numbered plain lines made when asked for.
class TestSource : public PaneLineSource
{
public:
    // Lines given piece by piece. Line numbers past these are answered with "line N".
    QList<QList<ColouredPiece>> lines;
    int numbered = 0; // lines "line N" after those above
    // Counts linePieces calls, which shows how many lines the pane asked for. It is mutable
    // because linePieces is const.
    mutable int asked = 0;

    int lineCount() const override { return static_cast<int>(lines.size()) + numbered; }
    QList<ColouredPiece> linePieces(int line) const override
    {
        ++asked;
        if (line < lines.size())
            return lines[line];
        return {{QStringLiteral("line %1").arg(line), PieceColour::Black}};
    }
};

// A release carries no held buttons, and the other events carry the button as held. The events go
// to the viewport, where the scroll area takes mouse input.
void sendMouse(RichEditCtrlEx &pane, QEvent::Type type, Qt::MouseButton button, const QPoint &at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF local(at);
    QMouseEvent event(type, local, pane.viewport()->mapToGlobal(local), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, modifiers);
    QApplication::sendEvent(pane.viewport(), &event);
}

// Keys go to the pane itself, not to its viewport.
void sendKey(RichEditCtrlEx &pane, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&pane, &press);
}

// Several passes let events posted by earlier events run as well, such as layout after show.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// A selection from column 1 to column 4 of "first" covers "irs". Appending 500 lines keeps that
// selection and the scroll place. Resetting the source drops the selection.
TEST(RichEditCtrlEx, ShowsItsSourceInColourAndKeepsSelectionAndPlaceAsLinesCome)
{
    TestSource source;
    source.lines = {{{"first", PieceColour::Black}},
                    {{"a ", PieceColour::Black}, {"b", PieceColour::Red}, {" c", PieceColour::Black}}};
    RichEditCtrlEx pane;
    pane.setSource(&source);
    EXPECT_EQ(paneLines(pane), (QStringList{"first", "a b c"}));
    EXPECT_EQ(redTexts(pane), QStringList{"b"});

    pane.setSelection({0, 1}, {0, 4});
    source.numbered = 500;
    pane.linesAppended();
    EXPECT_EQ(pane.lineCount(), 502);
    EXPECT_EQ(pane.selectionAnchor(), (PanePosition{0, 1}));
    EXPECT_EQ(pane.selectionPosition(), (PanePosition{0, 4}));
    EXPECT_EQ(pane.selectedText(), "irs");
    EXPECT_EQ(pane.firstVisibleLine(), 0) << "the pane does not follow the new lines";

    pane.sourceReset();
    EXPECT_FALSE(pane.hasSelection());
}

// Freezing counts its calls. Updates come back only when every freeze has been undone. An unfreeze
// with nothing frozen returns false, and the count stays at 0.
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

// Made-safe text lays out as one line per source line. The unsafe source shows that laidOutLines
// can see a break at all.
TEST(RichEditCtrlEx, TextMadeSafeNeverStartsAnotherLine)
{
    // Each of these starts a new laid-out line in a text layout.
    const QList<char16_t> breakers = {u'\r', u'\n', 0x2028, 0x2029, 0xfdd0, 0xfdd1};
    TestSource safe;
    TestSource unsafe;
    for (char16_t breaker : breakers) {
        const QString text = QString("a") + QChar(breaker) + "b";
        safe.lines.append({{paneSafeText(text), PieceColour::Black}});
        unsafe.lines.append({{text, PieceColour::Black}});
    }
    RichEditCtrlEx pane;
    pane.setSource(&safe);
    EXPECT_EQ(laidOutLines(pane), breakers.size());
    pane.setSource(&unsafe);
    EXPECT_GT(laidOutLines(pane), breakers.size()) << "the test would see a break";
}

// However many lines there are, the pane lays out and asks for those on
// screen only, and keeps a bounded number of them laid out.
TEST(RichEditCtrlEx, OnlyWhatIsShownIsLaidOut)
{
    TestSource source;
    RichEditCtrlEx pane;
    pane.setSource(&source);
    pane.resize(400, 300);
    pane.show();
    settle();
    source.numbered = 1000000;
    source.asked = 0;
    pane.linesAppended();
    pane.repaint();
    settle();
    // One line per line spacing that fits in the viewport, plus two for partly shown lines at the
    // top and bottom. For example, 280 pixels with 20-pixel lines gives 16.
    const int shown = pane.viewport()->height() / pane.fontMetrics().lineSpacing() + 2;
    EXPECT_LE(source.asked, shown);
    EXPECT_LE(pane.laidOutLineCount(), shown);
    EXPECT_GE(pane.verticalScrollBar()->maximum(), 1000000 - shown) << "the scroll range knows every line";

    pane.scrollToLine(999999);
    pane.repaint();
    // The last of a million lines is placed and read back after scrolling to it.
    EXPECT_EQ(pane.lineAt(pane.lineRect(999999).center()), 999999);
    EXPECT_EQ(pane.lineText(999999), "line 999999");
    // The loop visits 500 scroll values 1000 apart (i steps by 10, and the value is i * 100). This
    // fills the layout cache with many different lines.
    for (int i = 0; i < 5000; i += 10) {
        pane.verticalScrollBar()->setValue(i * 100);
        pane.repaint();
    }
    EXPECT_LE(pane.laidOutLineCount(), RichEditCtrlEx::LayoutCacheCost / 64) << "a bounded cache";
}

TEST(RichEditCtrlEx, KeysAndMouseSelectAndCopy)
{
    TestSource source;
    source.lines = {{{"alpha", PieceColour::Black}}, {{"beta", PieceColour::Black}}, {{"gamma", PieceColour::Black}}};
    RichEditCtrlEx pane;
    pane.setSource(&source);
    pane.resize(400, 300);
    pane.show();
    settle();

    // Right moves to column 1 of "alpha", Shift+Down extends the selection to column 1 of "beta",
    // and Shift+End extends it to the end of "beta".
    sendKey(pane, Qt::Key_Right);
    sendKey(pane, Qt::Key_Down, Qt::ShiftModifier);
    sendKey(pane, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(pane.selectedText(), "lpha\nbeta");
    // The clipboard first holds another text, so the check shows that the copy replaced it.
    QApplication::clipboard()->setText("kept");
    sendKey(pane, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "lpha\nbeta");
    sendKey(pane, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pane.selectedText(), "alpha\nbeta\ngamma\n") << "every line with its line end";

    // A drag from line 0 to line 2 selects across.
    const QPoint from = pane.pointOf({0, 2});
    const QPoint to = pane.pointOf({2, 3});
    sendMouse(pane, QEvent::MouseButtonPress, Qt::LeftButton, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), pane.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.viewport(), &move);
    sendMouse(pane, QEvent::MouseButtonRelease, Qt::LeftButton, to);
    EXPECT_EQ(pane.selectedText(), "pha\nbeta\ngam");
}

// The pane sits at (20, 30) in its parent, so parent coordinates differ from the viewport's.
// lineAtParentPoint maps a reported point back to find its line.
TEST(RichEditCtrlEx, MouseActionsReachTheParentInItsCoordinates)
{
    QWidget parent;
    TestSource source;
    source.numbered = 5;
    auto *pane = new RichEditCtrlEx(&parent);
    pane->setSource(&source);
    pane->setGeometry(20, 30, 400, 300);
    parent.resize(500, 400);
    parent.show();
    settle();

    const auto lineAtParentPoint = [&](const QPoint &point) {
        return pane->lineAt(pane->viewport()->mapFrom(&parent, point));
    };
    const QPoint onLine2 = pane->pointOf({2, 3});

    int doubleClicked = -1;
    Qt::KeyboardModifiers doubleClickModifiers;
    QObject::connect(pane, &RichEditCtrlEx::resultDoubleClicked, [&](Qt::KeyboardModifiers m, int line) {
        doubleClicked = line;
        doubleClickModifiers = m;
    });
    sendMouse(*pane, QEvent::MouseButtonDblClick, Qt::LeftButton, onLine2, Qt::ControlModifier);
    EXPECT_EQ(doubleClicked, 2);
    EXPECT_EQ(doubleClickModifiers, Qt::ControlModifier);
    EXPECT_FALSE(pane->hasSelection()) << "a double-click selects no word";
    sendMouse(*pane, QEvent::MouseButtonDblClick, Qt::LeftButton, pane->lineRect(40).center());
    EXPECT_EQ(doubleClicked, 5) << "below the last line: the line after it";

    QPoint leftAt(-1, -1);
    QObject::connect(pane, &RichEditCtrlEx::leftButtonPressed,
                     [&](const QPoint &point, Qt::KeyboardModifiers) { leftAt = point; });
    sendMouse(*pane, QEvent::MouseButtonPress, Qt::LeftButton, onLine2);
    sendMouse(*pane, QEvent::MouseButtonRelease, Qt::LeftButton, onLine2);
    EXPECT_EQ(lineAtParentPoint(leftAt), 2);
    EXPECT_NE(leftAt, onLine2) << "converted to the parent's coordinates";

    // Right button down on line 2, up on line 4: without a selection the
    // report points at the line where it went down.
    const QPoint onLine4 = pane->pointOf({4, 1});
    QPoint rightAt(-1, -1);
    QObject::connect(pane, &RichEditCtrlEx::rightButtonReleased,
                     [&](const QPoint &point, Qt::KeyboardModifiers) { rightAt = point; });
    sendMouse(*pane, QEvent::MouseButtonPress, Qt::RightButton, onLine2);
    sendMouse(*pane, QEvent::MouseButtonRelease, Qt::RightButton, onLine4);
    EXPECT_EQ(pane->rightClickPosition().line, 2);
    EXPECT_EQ(lineAtParentPoint(rightAt), 2);

    // With a selection the release point itself is reported.
    pane->selectAll();
    sendMouse(*pane, QEvent::MouseButtonPress, Qt::RightButton, onLine2);
    sendMouse(*pane, QEvent::MouseButtonRelease, Qt::RightButton, onLine4);
    EXPECT_EQ(lineAtParentPoint(rightAt), 4);
}
