// RichEditCtrlEx: the results pane. A read-only text pane without wrapping
// (one pane line per output line) that appends coloured text at its end
// without disturbing the user's selection, and reports mouse actions to its
// parent in the parent's coordinates.
//
// Appending is cheap however fast lines come: the text goes into the
// document at once, but the pane lays it out and repaints it only when the
// batch is flushed, by a timer at most FlushInterval after the batch's first
// append, by flush(), or before anything that needs the laid-out pane (input,
// resizing, showing). Only the lines on screen are ever laid out.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

class RichEditCtrlEx : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit RichEditCtrlEx(QWidget *parent = nullptr);
    ~RichEditCtrlEx() override;

    // Appends text at the very end. Black is the pane's automatic text
    // colour; any other colour is applied to this text only. The selection
    // and the scrolled position stay as they were (as the pane shows them:
    // a caret at the end is put back when the batch is flushed).
    bool appendColored(const QString &text, const QColor &colour);

    // Lays out and shows what has been appended since the last flush.
    void flush();
    bool hasPendingText() const { return batchOpen_; }
    static constexpr int FlushInterval = 50; // milliseconds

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
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint toParent(const QPoint &viewportPosition) const;
    void openBatch();
    void updatePainting();

    int freezeCount_ = 0;
    int rightClickChar_ = 0;
    bool batchOpen_ = false;
    int userAnchor_ = 0; // the user's selection when the batch opened
    int userPosition_ = 0;
    QTextCursor batchCursor_;
    QTimer flushTimer_;
    QTextCharFormat automaticFormat_;
    QTextCharFormat colouredFormat_; // the last colour other than black
};
