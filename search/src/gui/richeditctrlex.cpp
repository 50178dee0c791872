// RichEditCtrlEx: the results pane.
//
//   Source ........... setSource(), linesAppended(), sourceReset()
//   Layout ........... laidOut(), the scroll bars, positions and points
//   Selection ........ setSelection(), selectedText(), copy()
//   Painting ......... paintEvent()
//   Input ............ keys and the mouse
#include "gui/richeditctrlex.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Pixels left free at the left and top; positionAt, pointOf, lineRect and paintEvent all add or
// subtract it.
constexpr int Margin = 4;
// Tab stops every 80 pixels of the laid-out line.
constexpr qreal TabStop = 80;
const QColor Red(Qt::red);

} // namespace

RichEditCtrlEx::RichEditCtrlEx(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // No input-method events, since the pane never edits text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    // The selection is not shown while the pane has no focus.
    QPalette colours = palette();
    // The inactive highlight is set to the base colour and the inactive highlighted text to the
    // text colour, so the selection is hidden without being cleared and shows again on focus.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);
    // The vertical value counts lines, not pixels; the horizontal one counts pixels.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    updateScrollBars();
}

RichEditCtrlEx::~RichEditCtrlEx() = default;

// ---------------------------------------------------------------- Source

void RichEditCtrlEx::setSource(const PaneLineSource *source)
{
    source_ = source;
    // Every cached layout, width and position belongs to the old source, so all are dropped.
    sourceReset();
}

void RichEditCtrlEx::linesAppended()
{
    // Taken before the range grows. With first 100 and 40 lines visible, a paint is needed only
    // while the last line's index is at most 140; beyond that only the range grows.
    const int first = firstVisibleLine();
    updateScrollBars();
    // Only lines that come into view need a paint.
    if (lineCount() - 1 <= first + visibleLines())
        viewport()->update();
}

void RichEditCtrlEx::sourceReset()
{
    layouts_.clear();
    widest_ = 0;
    anchor_ = position_ = rightClickPosition_ = PanePosition();
    selecting_ = false;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

int RichEditCtrlEx::lineCount() const
{
    // No source reads as an empty pane.
    return source_ ? source_->lineCount() : 0;
}

QList<ColouredPiece> RichEditCtrlEx::linePieces(int line) const
{
    // Callers may pass lineCount(), the end position after the last line, and get no pieces.
    if (line < 0 || line >= lineCount())
        return {};
    return source_->linePieces(line);
}

QString RichEditCtrlEx::lineText(int line) const
{
    QString text;
    for (const ColouredPiece &piece : linePieces(line))
        text += piece.text;
    return text;
}

// ---------------------------------------------------------------- Layout

// Lines are laid out when first painted or measured and kept, a bounded
// number of characters' worth, for the paints that follow.
RichEditCtrlEx::LaidOutLine *RichEditCtrlEx::laidOut(int line) const
{
    // The cache is keyed by line index and the entry stays owned by it. A returned pointer is used
    // before the next insert, which may evict it.
    if (LaidOutLine *cached = layouts_.object(line))
        return cached;
    auto *entry = new LaidOutLine;
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const ColouredPiece &piece : linePieces(line)) {
        // Only red pieces get a format; other text is drawn in the painter's pen, the palette's
        // text colour.
        if (piece.colour == PieceColour::Red && !piece.text.isEmpty()) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(text.size());
            range.length = static_cast<int>(piece.text.size());
            range.format.setForeground(Red);
            formats.append(range);
        }
        text += piece.text;
    }
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(TabStop);
    entry->layout.setText(text);
    entry->layout.setFont(font());
    entry->layout.setTextOption(option);
    entry->layout.setFormats(formats);
    entry->layout.setCacheEnabled(true);
    entry->layout.beginLayout();
    // With NoWrap the whole text is one QTextLine at the origin.
    QTextLine textLine = entry->layout.createLine();
    if (textLine.isValid())
        textLine.setPosition(QPointF(0, 0));
    entry->layout.endLayout();
    entry->width = textLine.isValid() ? textLine.naturalTextWidth() : 0;
    // widest_ only grows as lines are laid out, so the horizontal range covers the lines seen so
    // far.
    widest_ = std::max(widest_, entry->width);
    // Cost is characters plus 64, capped at a quarter of LayoutCacheCost: a 36-character line
    // costs 100.
    const int cost = static_cast<int>(std::min<qsizetype>(text.size() + 64, LayoutCacheCost / 4));
    layouts_.insert(line, entry, cost);
    return entry;
}

int RichEditCtrlEx::lineHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int RichEditCtrlEx::visibleLines() const
{
    // Whole lines below the top margin, at least 1: a 300-pixel viewport with 15-pixel lines gives
    // (300 - 4) / 15 = 19.
    return std::max(1, (viewport()->height() - Margin) / lineHeight());
}

int RichEditCtrlEx::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void RichEditCtrlEx::updateScrollBars()
{
    const int visible = visibleLines();
    verticalScrollBar()->setPageStep(visible);
    // The vertical range ends where the last line fills the last row: 100 lines with 19 visible
    // give 0 to 81.
    verticalScrollBar()->setRange(0, std::max(0, lineCount() - visible));
    const int width = viewport()->width();
    horizontalScrollBar()->setPageStep(width);
    // The widest text plus both margins, less the viewport width; 0 when everything fits.
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(widest_)) + 2 * Margin - width));
}

int RichEditCtrlEx::lineAt(const QPoint &viewportPosition) const
{
    const int y = viewportPosition.y() - Margin;
    // Points above the top margin count as the first visible line; the result may be lineCount(),
    // the empty line after the last.
    const int line = firstVisibleLine() + (y < 0 ? 0 : y / lineHeight());
    return std::clamp(line, 0, lineCount());
}

PanePosition RichEditCtrlEx::positionAt(const QPoint &viewportPosition) const
{
    PanePosition position;
    position.line = lineAt(viewportPosition);
    if (position.line < lineCount()) {
        // Viewport x to layout x: the margin off, the horizontal scroll added back.
        const qreal x = viewportPosition.x() - Margin + horizontalScrollBar()->value();
        const QTextLine textLine = laidOut(position.line)->layout.lineAt(0);
        // xToCursor gives the character boundary at that x.
        position.column = textLine.isValid() ? textLine.xToCursor(x) : 0;
    }
    return position;
}

QRect RichEditCtrlEx::lineRect(int line) const
{
    // Relative to the first visible line, so lines above it get a negative y.
    return QRect(0, Margin + (line - firstVisibleLine()) * lineHeight(), viewport()->width(), lineHeight());
}

QPoint RichEditCtrlEx::pointOf(PanePosition position) const
{
    qreal x = 0;
    if (position.line < lineCount()) {
        const QTextLine textLine = laidOut(position.line)->layout.lineAt(0);
        if (textLine.isValid())
            x = textLine.cursorToX(position.column);
    }
    const QRect rect = lineRect(position.line);
    // The point lies on the line's vertical centre, at the caret's x.
    return QPoint(Margin + static_cast<int>(x) - horizontalScrollBar()->value(), rect.center().y());
}

void RichEditCtrlEx::scrollToLine(int line)
{
    const int first = firstVisibleLine();
    // Scrolls as little as needed: a line below the view becomes the last visible row.
    if (line < first)
        verticalScrollBar()->setValue(line);
    else if (line >= first + visibleLines())
        verticalScrollBar()->setValue(line - visibleLines() + 1);
}

void RichEditCtrlEx::scrollContentsBy(int, int)
{
    // The deltas are ignored; painting reads the scroll bar values itself.
    viewport()->update();
}

void RichEditCtrlEx::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void RichEditCtrlEx::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Layouts and widths depend on the font, so all are measured again.
        layouts_.clear();
        widest_ = 0;
        updateScrollBars();
        viewport()->update();
    }
}

// ------------------------------------------------------------- Selection

PanePosition RichEditCtrlEx::clamped(PanePosition position) const
{
    position.line = std::clamp(position.line, 0, lineCount());
    // The end position, line lineCount(), has length 0, so its column becomes 0.
    const int length = position.line < lineCount() ? static_cast<int>(lineText(position.line).size()) : 0;
    position.column = std::clamp(position.column, 0, length);
    return position;
}

void RichEditCtrlEx::setSelection(PanePosition anchor, PanePosition position)
{
    anchor_ = clamped(anchor);
    position_ = clamped(position);
    viewport()->update();
}

void RichEditCtrlEx::selectAll()
{
    // To the start of the (empty) line after the last: every line end too.
    setSelection(PanePosition{}, PanePosition{lineCount(), 0});
}

QString RichEditCtrlEx::selectedText() const
{
    // The earlier of the two, by PanePosition's own ordering, starts the selection.
    const PanePosition from = std::min(anchor_, position_);
    const PanePosition to = std::max(anchor_, position_);
    QString text;
    for (int line = from.line; line <= to.line && line < lineCount(); ++line) {
        const QString shown = lineText(line);
        const int start = line == from.line ? from.column : 0;
        const int end = line == to.line ? to.column : static_cast<int>(shown.size());
        text += shown.mid(start, end - start);
        if (line < to.line)
            text += u'\n';
    }
    return text;
}

void RichEditCtrlEx::copy() const
{
    // Without a selection the clipboard is left as it is.
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

bool RichEditCtrlEx::freeze()
{
    // Nested: updates stop at the first freeze and resume only when the count is back to 0, so two
    // freezes need two unfreezes.
    if (freezeCount_++ == 0)
        viewport()->setUpdatesEnabled(false);
    return true;
}

bool RichEditCtrlEx::unfreeze()
{
    // An unmatched unfreeze reports false and changes nothing.
    if (freezeCount_ == 0)
        return false;
    if (--freezeCount_ == 0)
        viewport()->setUpdatesEnabled(true);
    return true;
}

// -------------------------------------------------------------- Painting

void RichEditCtrlEx::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // Laying out new lines below may widen widest_; the old value tells whether the horizontal
    // range needs refreshing.
    const qreal widestBefore = widest_;
    const int first = firstVisibleLine();
    // One line more than fits, so a partly shown bottom line is painted too.
    const int last = std::min(lineCount(), first + visibleLines() + 1);
    const int height = lineHeight();
    const qreal left = Margin - horizontalScrollBar()->value();
    const PanePosition from = std::min(anchor_, position_);
    const PanePosition to = std::max(anchor_, position_);
    const QPalette &colours = palette();
    QTextCharFormat selected;
    selected.setBackground(colours.brush(QPalette::Highlight));
    selected.setForeground(colours.brush(QPalette::HighlightedText));
    painter.setPen(colours.color(QPalette::Text));
    painter.setFont(font());
    for (int line = first; line < last; ++line) {
        LaidOutLine *entry = laidOut(line);
        const QPointF at(left, Margin + (line - first) * height);
        QList<QTextLayout::FormatRange> selections;
        if (hasSelection() && line >= from.line && line <= to.line) {
            const int length = static_cast<int>(entry->layout.text().size());
            const int start = line == from.line ? from.column : 0;
            const int end = line == to.line ? to.column : length;
            if (end > start)
                selections.append({start, end - start, selected});
            if (line < to.line) // the line end is selected too
                painter.fillRect(QRectF(at.x() + entry->width, at.y(), fontMetrics().horizontalAdvance(u' '), height),
                                 selected.background());
        }
        entry->layout.draw(&painter, at, selections);
        // The caret is drawn only with focus, at position_, never at the anchor.
        if (hasFocus() && line == position_.line && entry->layout.lineCount() > 0)
            entry->layout.drawCursor(&painter, at, position_.column);
    }
    // Lines laid out for this paint widened the text, so the horizontal range grows.
    if (widest_ != widestBefore)
        updateScrollBars();
}

// ----------------------------------------------------------------- Input

void RichEditCtrlEx::moveTo(PanePosition position, bool keepAnchor)
{
    position_ = clamped(position);
    // Without keepAnchor the selection collapses to the caret.
    if (!keepAnchor)
        anchor_ = position_;
    scrollToLine(position_.line);
    const QPoint point = pointOf(position_);
    QScrollBar *horizontal = horizontalScrollBar();
    // Scrolls sideways just enough to keep the caret inside the margins.
    if (point.x() < Margin)
        horizontal->setValue(horizontal->value() + point.x() - Margin);
    else if (point.x() > viewport()->width() - Margin)
        horizontal->setValue(horizontal->value() + point.x() - viewport()->width() + Margin);
    viewport()->update();
}

void RichEditCtrlEx::keyPressEvent(QKeyEvent *event)
{
    // Matched against the platform's standard bindings before any movement key.
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // Shift keeps the anchor, so the move extends the selection.
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    PanePosition target = position_;
    // The caret line's length, used by End and Right.
    const int length = static_cast<int>(lineText(position_.line).size());
    switch (event->key()) {
    case Qt::Key_Up: target.line -= 1; break;
    case Qt::Key_Down: target.line += 1; break;
    case Qt::Key_PageUp: target.line -= visibleLines(); break;
    case Qt::Key_PageDown: target.line += visibleLines(); break;
    case Qt::Key_Home: target = control ? PanePosition{} : PanePosition{position_.line, 0}; break;
    // Ctrl+End goes to the end position after the last line, column 0.
    case Qt::Key_End: target = control ? PanePosition{lineCount(), 0} : PanePosition{position_.line, length}; break;
    case Qt::Key_Left:
        target = position_.column > 0 || position_.line == 0
            ? PanePosition{position_.line, position_.column - 1}
            : PanePosition{position_.line - 1, static_cast<int>(lineText(position_.line - 1).size())};
        break;
    case Qt::Key_Right:
        // Past a line's end Right goes to the start of the next; from the last line that is the
        // end position.
        target = position_.column < length ? PanePosition{position_.line, position_.column + 1}
                                           : PanePosition{position_.line + 1, 0};
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    moveTo(target, extend);
}

QPoint RichEditCtrlEx::toParent(const QPoint &viewportPosition) const
{
    QWidget *parent = parentWidget();
    // Signals carry points in the parent's coordinates, or screen coordinates when there is no
    // parent.
    return parent ? viewport()->mapTo(parent, viewportPosition) : viewport()->mapToGlobal(viewportPosition);
}

void RichEditCtrlEx::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const PanePosition position = positionAt(point);
    if (event->button() == Qt::RightButton) {
        // A right press only records the spot; the menu is signalled on release.
        rightClickPosition_ = position;
    } else if (event->button() == Qt::LeftButton) {
        // Shift-click extends the selection from the current anchor.
        moveTo(position, event->modifiers() & Qt::ShiftModifier);
        selecting_ = true;
        emit leftButtonPressed(toParent(point), event->modifiers());
    }
    event->accept();
}

void RichEditCtrlEx::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging extends only while a drag begun with a left press in this pane is on.
    if (selecting_ && (event->buttons() & Qt::LeftButton))
        moveTo(positionAt(event->position().toPoint()), true);
    event->accept();
}

// The line sent comes from lineAt, so a click below the text gives lineCount(), which the receiver
// has to check.
void RichEditCtrlEx::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Opens the match instead of selecting a word.
    emit resultDoubleClicked(event->modifiers(), lineAt(event->position().toPoint()));
    event->accept();
}

void RichEditCtrlEx::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        selecting_ = false;
    // Only the right button's release is signalled.
    if (event->button() != Qt::RightButton) {
        event->accept();
        return;
    }
    QPoint position = event->position().toPoint();
    // With no selection, the point is where the right button went down, snapped to that position's
    // caret point; with one, the release point is used.
    if (!hasSelection())
        position = pointOf(rightClickPosition_);
    emit rightButtonReleased(toParent(position), event->modifiers());
    event->accept();
}

void RichEditCtrlEx::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Repainted so the caret and the selection colours follow the focus.
    viewport()->update();
}

void RichEditCtrlEx::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
