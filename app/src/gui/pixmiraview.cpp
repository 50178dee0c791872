/*
 * Shows a document's page in a scroll area, sizes the scroll bars and the MDI window around the
 * image, and turns a left-button drag into the program's one selection. onInitialUpdate and
 * resizeEvent compute scroll ranges from the image and fit the window to it. A press inside the
 * image starts a drag; moves and the auto-scroll timer move its corner, and the release stores it
 * in rcSelection. paintEvent draws the image shifted by the scroll values, then inverts either the
 * rectangle being dragged or the stored selection, the latter only in the view named by
 * hSelectionWnd.
 */
#include "gui/pixmiraview.h"

#include "core/imagekit.h"
#include "gui/mainframe.h"
#include "gui/pixmiradoc.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

SelectionRect rcSelection;
// Set on every left press in any view, so the stored selection is painted only in the view pressed
// last.
QPointer<PixmiraView> hSelectionWnd;

namespace {

constexpr int LineStep = 16;       // pixels of one scroll line
constexpr int AutoScrollDelay = 100; // ms between scroll steps while dragging outside

// A frame's four edges, one pixel wide, inverted on the screen.
void invertFrame(QPainter &painter, const QRect &rect)
{
    // An empty rectangle would turn negative after the one-pixel shrink below.
    if (rect.width() == 0 || rect.height() == 0)
        return;
    painter.save();
    // XOR with white inverts every pixel under the pen, so the frame shows on any image colour.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 0));
    painter.setBrush(Qt::NoBrush);
    // A cosmetic pen draws one pixel beyond the right and bottom edges, so the shrink keeps the
    // outline on the rectangle's own pixels.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

// The farther point is left out: a=(5,8) and b=(2,3) give left 2, top 3, width 3, height 5.
QRect normalised(QPoint a, QPoint b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
}

} // namespace

// Image 800x600 in a 400x200 client, scaled: the width step gives 400x300, which is too tall, so
// the height step gives 266x200. An image no wider than the client is returned unchanged, even
// when it is taller.
QSize drawnSize(QSize image, QSize client, bool scaledToWindow)
{
    QSize size = image;
    if (!scaledToWindow || size.width() <= client.width() || size.width() <= 0)
        return size;
    // The products use long long so large images do not overflow int.
    size = QSize(client.width(), int((long long)size.height() * client.width() / size.width()));
    if (size.height() > client.height() && size.height() > 0)
        size = QSize(int((long long)size.width() * client.height() / size.height()), client.height());
    return size;
}

int printDpi(int pelsPerMeter)
{
    // 39.37 inches to the metre: 4000 pixels per metre is 101.6, rounded up to 102 dpi; 0 gives 0
    // and so 200.
    const int dpi = int(std::ceil(pelsPerMeter / 39.37));
    return dpi <= 1 ? 200 : dpi;
}

QSize printSize(const KitHeader &header, int printerDpiX, int printerDpiY)
{
    // 1700 pixels at 4000 pixels per metre is 1700 / 102 = 16.67 inches, which on a 600 dpi
    // printer is 10000 dots.
    const double inchesWide = double(header.width) / printDpi(header.xPelsPerMeter);
    const double inchesHigh = double(header.height) / printDpi(header.yPelsPerMeter);
    return QSize(int(std::lround(inchesWide * printerDpiX)), int(std::lround(inchesHigh * printerDpiY)));
}

PixmiraView::PixmiraView(PixmiraDoc *doc, MainFrame &frame, QWidget *parent)
    : QAbstractScrollArea(parent), doc_(doc), frame_(frame)
{
    // A new view starts without a selection.
    rcSelection = SelectionRect();
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Base);
    horizontalScrollBar()->setSingleStep(LineStep);
    verticalScrollBar()->setSingleStep(LineStep);
    autoScroll_.setInterval(AutoScrollDelay);
    connect(&autoScroll_, &QTimer::timeout, this, &PixmiraView::autoScroll);
}

PixmiraView::~PixmiraView() = default;

QSize PixmiraView::imageSize() const
{
    const ImageObject *image = doc_ ? doc_->image() : nullptr;
    const KitHeader *header = image ? image->header() : nullptr;
    return header ? QSize(header->width, header->height) : QSize();
}

bool PixmiraView::scaledToWindow() const
{
    const ImageObject *image = doc_ ? doc_->image() : nullptr;
    return image && (image->infoFlags() & KitInfoScaledToWindow);
}

QPoint PixmiraView::scrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QSize PixmiraView::roomFor(QSize content) const
{
    // The viewport as it will be once the bars this content needs are
    // shown or hidden: bars left over from a smaller window would
    // otherwise keep themselves.
    const int wide = width() - 2 * frameWidth();
    const int high = height() - 2 * frameWidth();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    bool across = false, down = false;
    // Two passes, because a horizontal bar can make a vertical one necessary and the reverse: in a
    // 500x400 viewport with 17-pixel bars, content 490x410 needs the vertical bar, which leaves
    // 483 wide, so both are shown and 483x383 is returned.
    for (int pass = 0; pass < 2; ++pass) {
        across = content.width() > wide - (down ? barWidth : 0);
        down = content.height() > high - (across ? barHeight : 0);
    }
    return QSize(wide - (down ? barWidth : 0), high - (across ? barHeight : 0));
}

void PixmiraView::updateScrollSizes()
{
    const QSize image = imageSize();
    // Scaled images are passed as empty so they ask for no bars and get scroll ranges of 0.
    const QSize room = roomFor(scaledToWindow() ? QSize() : image);
    const QSize content = scaledToWindow() ? room : image;
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - room.height()));
    horizontalScrollBar()->setPageStep(std::max(1, room.width()));
    verticalScrollBar()->setPageStep(std::max(1, room.height()));
}

void PixmiraView::fitFrame(bool growToFit)
{
    auto *window = qobject_cast<QMdiSubWindow *>(parentWidget());
    // A maximised or minimised window keeps the size it was given.
    if (!window || fitting_ || imageSize().isEmpty() || window->isMaximized() || window->isMinimized())
        return;
    // Resizing the window resizes this view, whose resizeEvent calls fitFrame again; the flag
    // stops that recursion.
    fitting_ = true;
    // The subwindow's decoration plus the scroll area's own border, added to the image size, gives
    // the window size that shows the whole image without bars.
    const QSize extra = window->size() - size() + QSize(2 * frameWidth(), 2 * frameWidth());
    const QSize wanted = imageSize() + extra;
    // Only the space right and below the window's current corner counts, so a grown window stays
    // within the MDI area.
    const QSize room = frame_.mdiArea()->viewport()->size() - QSize(window->x(), window->y());
    // Growing happens only when the full size fits; otherwise the window only shrinks to the
    // image, never past it.
    if (growToFit && wanted.width() <= room.width() && wanted.height() <= room.height())
        window->resize(wanted);
    else
        window->resize(window->size().boundedTo(wanted));
    fitting_ = false;
}

void PixmiraView::onInitialUpdate()
{
    updateScrollSizes();
    fitFrame(true);
    // The fit changes the viewport, so the ranges are computed again.
    updateScrollSizes();
}

void PixmiraView::onUpdate()
{
    updateScrollSizes();
    viewport()->update();
}

void PixmiraView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollSizes();
    auto *window = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (window && !window->isMaximized() && !window->isMinimized())
        fitFrame(false);
}

void PixmiraView::scrollContentsBy(int, int)
{
    // paintEvent places everything from the scroll bars' values, so a full repaint replaces Qt's
    // default pixel scroll.
    viewport()->update();
}

void PixmiraView::paintEvent(QPaintEvent *)
{
    const ImageObject *image = doc_ ? doc_->image() : nullptr;
    if (!image || image->isEmpty())
        return;
    QPainter painter(viewport());
    const QPoint scroll = scrollPosition();
    const QSize size = drawnSize(imageSize(), viewport()->size(), scaledToWindow());
    image->draw(painter, QRect(-scroll, size));
    // During a drag, the live rectangle is drawn instead of the stored selection.
    if (dragging_)
        invertFrame(painter, normalised(anchor_, corner_).translated(-scroll));
    else if (hSelectionWnd == this && rcSelection.isSet())
        invertFrame(painter, QRect(QPoint(rcSelection.left, rcSelection.top),
                                 QPoint(rcSelection.right - 1, rcSelection.bottom - 1))
                               .translated(-scroll));
}

void PixmiraView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Taken before the bounds test, so a press outside the image still claims the selection's view
    // while starting no drag and leaving the old selection.
    hSelectionWnd = this;
    viewport()->update();
    // Viewport position plus scroll values gives image pixels.
    const QPoint at = event->position().toPoint() + scrollPosition();
    const QSize image = imageSize();
    if (at.x() < 0 || at.x() >= image.width() || at.y() < 0 || at.y() >= image.height())
        return;
    dragging_ = true;
    anchor_ = corner_ = at;
    lastMouse_ = event->position().toPoint();
}

void PixmiraView::dragTo(const QPoint &viewportPoint)
{
    lastMouse_ = viewportPoint;
    const QSize image = imageSize();
    const QPoint at = viewportPoint + scrollPosition();
    // Clamped inside the image: in a 640x480 image, any point past the bottom right gives (639,
    // 479).
    corner_ = QPoint(std::clamp(at.x(), 0, image.width() - 1), std::clamp(at.y(), 0, image.height() - 1));
    // Outside the viewport the timer keeps scrolling even when the mouse stops, using lastMouse_.
    const bool outside = !viewport()->rect().contains(viewportPoint);
    if (outside && !autoScroll_.isActive())
        autoScroll_.start();
    else if (!outside)
        autoScroll_.stop();
    viewport()->update();
}

void PixmiraView::autoScroll()
{
    if (!dragging_) {
        autoScroll_.stop();
        return;
    }
    const QRect room = viewport()->rect();
    if (lastMouse_.x() < room.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (lastMouse_.x() > room.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (lastMouse_.y() < room.top())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (lastMouse_.y() > room.bottom())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Re-running the drag at the same mouse position moves the corner along with the scroll just
    // made.
    dragTo(lastMouse_);
}

void PixmiraView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // The position is in viewport pixels, without the scroll offset.
    frame_.setStatusText(QString::asprintf("x = %4d y = %4d", at.x(), at.y()));
    if (dragging_)
        dragTo(at);
}

void PixmiraView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    dragTo(event->position().toPoint());
    dragging_ = false;
    autoScroll_.stop();
    const int left = std::min(anchor_.x(), corner_.x());
    const int right = std::max(anchor_.x(), corner_.x());
    const int top = std::min(anchor_.y(), corner_.y());
    const int bottom = std::max(anchor_.y(), corner_.y());
    // A click or a tiny drag keeps the selection there was.
    if ((long long)(right - left) * (bottom - top) > 4)
        rcSelection = SelectionRect{left, top, right, bottom};
    viewport()->update();
}
