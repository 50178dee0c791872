#include "gui/richeditctrlex.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

RichEditCtrlEx::RichEditCtrlEx(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::NoContextMenu);
    // The selection is not shown while the pane has no focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);

    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(FlushInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &RichEditCtrlEx::flush);
}

RichEditCtrlEx::~RichEditCtrlEx()
{
    flush();
}

// The document hears of the batch's changes only when it ends: until then
// nothing is laid out or painted.
void RichEditCtrlEx::openBatch()
{
    const QTextCursor user = textCursor();
    userAnchor_ = user.anchor();
    userPosition_ = user.position();
    batchCursor_ = QTextCursor(document());
    batchCursor_.movePosition(QTextCursor::End);
    batchCursor_.beginEditBlock();
    batchOpen_ = true;
    updatePainting();
    flushTimer_.start();
}

bool RichEditCtrlEx::appendColored(const QString &text, const QColor &colour)
{
    if (text.isEmpty())
        return true;
    if (!batchOpen_)
        openBatch();
    const bool automatic = !colour.isValid() || colour == QColor(Qt::black);
    if (!automatic && colouredFormat_.foreground().color() != colour)
        colouredFormat_.setForeground(colour);
    batchCursor_.movePosition(QTextCursor::End);
    batchCursor_.insertText(text, automatic ? automaticFormat_ : colouredFormat_);
    return true;
}

void RichEditCtrlEx::flush()
{
    if (!batchOpen_)
        return;
    flushTimer_.stop();
    batchOpen_ = false;
    const int horizontal = horizontalScrollBar()->value();
    const int vertical = verticalScrollBar()->value();
    batchCursor_.endEditBlock();
    batchCursor_ = QTextCursor();
    // A caret at the end has moved along with the text; put it back.
    const QTextCursor user = textCursor();
    if (user.anchor() != userAnchor_ || user.position() != userPosition_) {
        QTextCursor restored(document());
        restored.setPosition(userAnchor_);
        restored.setPosition(userPosition_, QTextCursor::KeepAnchor);
        setTextCursor(restored);
    }
    horizontalScrollBar()->setValue(horizontal);
    verticalScrollBar()->setValue(vertical);
    updatePainting();
}

bool RichEditCtrlEx::freeze()
{
    ++freezeCount_;
    updatePainting();
    return true;
}

bool RichEditCtrlEx::unfreeze()
{
    if (freezeCount_ == 0)
        return false;
    --freezeCount_;
    updatePainting();
    return true;
}

void RichEditCtrlEx::updatePainting()
{
    const bool paint = freezeCount_ == 0 && !batchOpen_;
    if (viewport()->updatesEnabled() != paint)
        viewport()->setUpdatesEnabled(paint);
}

// Whatever the user does with the pane sees it laid out and up to date.
bool RichEditCtrlEx::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::FocusIn:
        flush();
        break;
    default:
        break;
    }
    return QPlainTextEdit::event(event);
}

bool RichEditCtrlEx::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Resize:
    case QEvent::Paint:
    case QEvent::ContextMenu:
    case QEvent::ToolTip:
        flush();
        break;
    default:
        break;
    }
    return QPlainTextEdit::viewportEvent(event);
}

QPoint RichEditCtrlEx::toParent(const QPoint &viewportPosition) const
{
    QWidget *parent = parentWidget();
    return parent ? viewport()->mapTo(parent, viewportPosition) : viewport()->mapToGlobal(viewportPosition);
}

void RichEditCtrlEx::mousePressEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    if (event->button() == Qt::RightButton)
        rightClickChar_ = cursorForPosition(position).position();
    QPlainTextEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit leftButtonPressed(toParent(position), event->modifiers());
}

void RichEditCtrlEx::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Opens the match instead of selecting a word.
    const int charIndex = cursorForPosition(event->position().toPoint()).position();
    emit resultDoubleClicked(event->modifiers(), charIndex);
    event->accept();
}

void RichEditCtrlEx::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::RightButton) {
        QPlainTextEdit::mouseReleaseEvent(event);
        return;
    }
    QPoint position = event->position().toPoint();
    if (!textCursor().hasSelection()) {
        QTextCursor atChar(document());
        atChar.setPosition(qBound(0, rightClickChar_, document()->characterCount() - 1));
        position = cursorRect(atChar).center();
    }
    emit rightButtonReleased(toParent(position), event->modifiers());
    event->accept();
}
