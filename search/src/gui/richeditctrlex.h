// RichEditCtrlEx: the results pane. A read-only pane of lines without
// wrapping (one pane line per output line) with matches in colour, a
// selection by mouse and keyboard, and mouse actions reported to its parent
// in the parent's coordinates.
//
// The pane keeps no text of its own: it asks its line source for the lines
// it shows, lays out and paints only those, and keeps a few hundred of them
// laid out for the next paint. Appending lines costs the pane nothing but
// its scroll range, so a search of millions of lines takes the pane's
// memory and time for what is on screen only.
#pragma once

#include "core/grepoutput.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QTextLayout>

#include <memory>

// What the pane shows: a number of lines, each a run of coloured pieces
// (without a line end).
class PaneLineSource
{
public:
    virtual ~PaneLineSource() = default;
    virtual int lineCount() const = 0;
    virtual QList<ColouredPiece> linePieces(int line) const = 0;
};

// A place in the pane's text: a line and a character (UTF-16) in it.
struct PanePosition
{
    int line = 0;
    int column = 0;
    friend bool operator==(const PanePosition &, const PanePosition &) = default;
    friend auto operator<=>(const PanePosition &, const PanePosition &) = default;
};

class RichEditCtrlEx : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit RichEditCtrlEx(QWidget *parent = nullptr);
    ~RichEditCtrlEx() override;

    // The source is borrowed; it must outlive the pane or be replaced first.
    void setSource(const PaneLineSource *source);
    // Lines were added at the end (the selection and the scrolled place stay).
    void linesAppended();
    // The source's lines were replaced: the selection, the scrolled place
    // and what was laid out go.
    void sourceReset();

    int lineCount() const;
    // The text of a line as shown, and its pieces.
    QString lineText(int line) const;
    QList<ColouredPiece> linePieces(int line) const;

    // The selection; anchor and position are equal when nothing is selected.
    bool hasSelection() const { return anchor_ != position_; }
    PanePosition selectionAnchor() const { return anchor_; }
    PanePosition selectionPosition() const { return position_; }
    void setSelection(PanePosition anchor, PanePosition position);
    QString selectedText() const;
    void selectAll();
    void copy() const;

    // Pane line under a point of the viewport: below the last line the
    // line after it (as a text that ends with a line end shows).
    int lineAt(const QPoint &viewportPosition) const;
    PanePosition positionAt(const QPoint &viewportPosition) const;
    // Where a line, or a character, is in the viewport.
    QRect lineRect(int line) const;
    QPoint pointOf(PanePosition position) const;
    void scrollToLine(int line);
    int firstVisibleLine() const;

    // Painting stops while frozen; calls nest.
    bool freeze();
    bool unfreeze();
    int freezeCount() const { return freezeCount_; }

    // The line and character under the mouse at the last right button press.
    PanePosition rightClickPosition() const { return rightClickPosition_; }

    // Lines laid out and kept for painting: at most about LayoutCacheCost
    // characters' worth.
    int laidOutLineCount() const { return static_cast<int>(layouts_.count()); }
    static constexpr int LayoutCacheCost = 256 * 1024;

signals:
    // A double-click: the keyboard modifiers and the pane line under the mouse.
    void resultDoubleClicked(Qt::KeyboardModifiers modifiers, int line);
    // The left button went down (after the pane's own handling).
    void leftButtonPressed(const QPoint &parentPosition, Qt::KeyboardModifiers modifiers);
    // The right button came up; without a selection the point is that of
    // the character where the button went down.
    void rightButtonReleased(const QPoint &parentPosition, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct LaidOutLine
    {
        QTextLayout layout;
        qreal width = 0;
    };
    LaidOutLine *laidOut(int line) const;
    int lineHeight() const;
    int visibleLines() const;
    void updateScrollBars();
    void moveTo(PanePosition position, bool keepAnchor);
    PanePosition clamped(PanePosition position) const;
    QPoint toParent(const QPoint &viewportPosition) const;

    const PaneLineSource *source_ = nullptr;
    mutable QCache<int, LaidOutLine> layouts_{LayoutCacheCost};
    mutable qreal widest_ = 0; // the widest line laid out so far
    PanePosition anchor_;
    PanePosition position_;
    PanePosition rightClickPosition_;
    bool selecting_ = false; // the left button drags a selection
    int freezeCount_ = 0;
};
