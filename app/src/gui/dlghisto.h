// DlgHisto: the "Image Histogram" window, a top-level window of its own
// that draws the grey histogram of the page that ShowHistogram recorded.
// One at a time: the Histogram command replaces an open one; its close
// button ends it.
#pragma once

#include <QWidget>

class DlgHisto : public QWidget
{
    Q_OBJECT

public:
    DlgHisto();

    // The curve's points for a client height: from (11, h - 10) through
    // (10 + i, h - 10 - count[i] x (h - 50) / largest) for the 256 greys;
    // empty when the page has no pixels.
    static QPolygon curve(int clientHeight);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Esc closes the window, as it closes a dialog.
    void keyPressEvent(QKeyEvent *event) override;
};

// Makes ShowHistogram show the window (the core's default shows nothing).
void installHistogramWindow();
// The open window, or null.
DlgHisto *histogramWindow();
// Closes an open window (the program's end).
void closeHistogramWindow();
