// PixmiraView: draws a document's page at its own size (or, for images that
// are drawn scaled, fitted to the window), lets the user drag the one
// selection of the program that Copy uses, and shows the mouse position in
// status pane 0.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>

class MainFrame;
class PixmiraDoc;
struct KitHeader;

// The selection in image pixels (left <= right, top <= bottom); all zero
// is no selection. One for the whole program; a new view clears it.
struct SelectionRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool isSet() const { return left || top || right || bottom; }
};
extern SelectionRect rcSelection;
// The view in which the selection was last dragged.
class PixmiraView;
extern QPointer<PixmiraView> hSelectionWnd;

// The size an image is drawn at in a client area: its own, or, for images
// drawn scaled that are wider than the client, the client width with the
// height in proportion, then if still too tall the client height with the
// width in proportion.
QSize drawnSize(QSize image, QSize client, bool scaledToWindow);

// Printing: the image's dots per inch from its pixels per metre (rounded
// up; 200 when that gives 1 or less), and its size on a printer of the
// given resolution.
int printDpi(int pelsPerMeter);
QSize printSize(const KitHeader &header, int printerDpiX, int printerDpiY);

class PixmiraView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    PixmiraView(PixmiraDoc *doc, MainFrame &frame, QWidget *parent = nullptr);
    ~PixmiraView() override;

    PixmiraDoc *document() const { return doc_; }
    // Scroll sizes from the image, and the window fitted to it.
    void onInitialUpdate();
    void onUpdate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize imageSize() const;
    bool scaledToWindow() const;
    QSize roomFor(QSize content) const;
    void updateScrollSizes();
    void fitFrame(bool growToFit);
    QPoint scrollPosition() const;
    void dragTo(const QPoint &viewportPoint);
    void autoScroll();

    QPointer<PixmiraDoc> doc_;
    MainFrame &frame_;
    bool dragging_ = false;
    QPoint anchor_; // image pixels
    QPoint corner_;
    QPoint lastMouse_;
    QTimer autoScroll_;
    bool fitting_ = false;
};
