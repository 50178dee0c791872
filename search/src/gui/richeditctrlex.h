// RichEditCtrlEx: the results pane. A read-only text pane without wrapping
// (one pane line per output line) that appends coloured text at its end
// without disturbing the user's selection, and reports mouse actions to its
// parent in the parent's coordinates.
#pragma once

#include <QColor>
#include <QTextEdit>

class RichEditCtrlEx : public QTextEdit
{
    Q_OBJECT

public:
    explicit RichEditCtrlEx(QWidget *parent = nullptr);

    // Appends text at the very end. Black is the pane's automatic text
    // colour; any other colour is applied to this text only. The selection
    // and the scrolled position stay as they were.
    bool appendColored(const QString &text, const QColor &colour);

    // Painting stops while frozen; calls nest.
    bool freeze();
    bool unfreeze();
    int freezeCount() const { return freezeCount_; }

    // The character under the mouse at the last right button press.
    int rightClickChar() const { return rightClickChar_; }

signals:
    // A double-click: the keyboard modifiers and the character under the mouse.
    void resultDoubleClicked(Qt::KeyboardModifiers modifiers, int charIndex);
    // The left button went down (after the pane's own handling).
    void leftButtonPressed(const QPoint &parentPosition, Qt::KeyboardModifiers modifiers);
    // The right button came up; without a selection the point is that of
    // the character where the button went down.
    void rightButtonReleased(const QPoint &parentPosition, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint toParent(const QPoint &viewportPosition) const;

    int freezeCount_ = 0;
    int rightClickChar_ = 0;
};
