#include "gui/richeditctrlex.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>

RichEditCtrlEx::RichEditCtrlEx(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::NoContextMenu);
    // The selection is not shown while the pane has no focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);
}

bool RichEditCtrlEx::appendColored(const QString &text, const QColor &colour)
{
    const QTextCursor user = textCursor();
    const int anchor = user.anchor();
    const int position = user.position();
    const int horizontal = horizontalScrollBar()->value();
    const int vertical = verticalScrollBar()->value();

    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    QTextCharFormat format;
    if (colour.isValid() && colour != QColor(Qt::black))
        format.setForeground(colour);
    end.insertText(text, format);

    // A caret at the end would move along with the text; put it back.
    if (textCursor().anchor() != anchor || textCursor().position() != position) {
        QTextCursor restored(document());
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
        horizontalScrollBar()->setValue(horizontal);
        verticalScrollBar()->setValue(vertical);
    }
    return true;
}

bool RichEditCtrlEx::freeze()
{
    if (freezeCount_++ == 0)
        viewport()->setUpdatesEnabled(false);
    return true;
}

bool RichEditCtrlEx::unfreeze()
{
    if (freezeCount_ == 0)
        return false;
    if (--freezeCount_ == 0)
        viewport()->setUpdatesEnabled(true);
    return true;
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
    QTextEdit::mousePressEvent(event);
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
        QTextEdit::mouseReleaseEvent(event);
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
