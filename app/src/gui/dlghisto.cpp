/*
 * Implements the histogram window and the functions that keep at most one of it.
 * installHistogramWindow puts showHistogramWindow into histogramSystem's show hook. Each show
 * deletes any open window and opens a new one, tracked by a QPointer that clears itself when
 * WA_DeleteOnClose deletes the window. paintEvent draws a dotted grid, a frame and the curve built
 * from GrayHistogramOfPage.
 */
#include "gui/dlghisto.h"

#include "core/imageglue.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace {

QPointer<DlgHisto> openWindow;

void showHistogramWindow()
{
    // Deleting null does nothing, and the QPointer is already null after the window closed itself.
    delete openWindow.data();
    openWindow = new DlgHisto;
    openWindow->show();
    openWindow->activateWindow();
    openWindow->raise();
}

} // namespace

DlgHisto::DlgHisto()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("32876"));
    setWindowTitle(QStringLiteral("Image Histogram"));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    setGeometry(100, 100, 295, 380);
}

QPolygon DlgHisto::curve(int h)
{
    int bins[256] = {};
    // When the largest count is zero or less, the polygon is empty and nothing is drawn.
    const int largest = GrayHistogramOfPage(bins);
    if (largest <= 0)
        return {};
    // The tallest bin rises h - 50 pixels above the baseline. For h = 380 and largest = 1000, a
    // bin of 500 sits at 370 - 165 = 205.
    const float scale = float(h - 50) / float(largest);
    QPolygon points;
    points << QPoint(11, h - 10);
    for (int i = 0; i < 256; ++i)
        points << QPoint(10 + i, int(float(h - 10) - float(bins[i]) * scale));
    return points;
}

void DlgHisto::paintEvent(QPaintEvent *)
{
    const int h = height();
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DotLine));
    // Dotted verticals run at x = 41, 73, …, 233: seven lines.
    for (int x = 41; x < 265; x += 32)
        painter.drawLine(x, 32, x, h - 6);
    const int step = (h - 38) / 10;
    // For h = 380, step is 34 and k runs from 0 to 10, giving 11 lines. step > 0 stops the loop
    // from running forever below a height of 48.
    for (int k = 0; step > 0 && k * step < h - 38; ++k)
        painter.drawLine(8, h - 9 - k * step, 268, h - 9 - k * step);
    painter.setPen(QPen(palette().color(QPalette::Dark), 1, Qt::SolidLine));
    painter.drawPolyline(QPolygon{QPoint(9, 32), QPoint(9, h - 9), QPoint(266, h - 9), QPoint(266, 31)});
    painter.drawLine(9, 31, 266, 31);
    painter.setPen(QPen(QColor(64, 64, 64), 1, Qt::SolidLine));
    painter.drawPolyline(curve(h));
}

void DlgHisto::keyPressEvent(QKeyEvent *event)
{
    // Only an unmodified Esc closes the window. Because of WA_DeleteOnClose, closing also deletes
    // it.
    if (event->key() == Qt::Key_Escape && !event->modifiers()) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void installHistogramWindow()
{
    histogramSystem().show = showHistogramWindow;
}

DlgHisto *histogramWindow()
{
    return openWindow.data();
}

void closeHistogramWindow()
{
    delete openWindow.data();
}
