// The progress painter: a hatched bar with a label in status-bar pane 0
// while image clean-up runs. The core computes what to paint; the widgets
// layer installs the painter that draws it.
#pragma once

#include <QRect>
#include <QString>

class KitImage;

// What the painter labels: 0 nothing, 1 "Preprocessing...", 2
// "Binarizing...", 3 "Sharpening...", 5 "DeSkew...", 6 "DeWarp...".
extern int nProgressStage;

// Sets the stage for the length of a piece of work, then 0.
class ProgressStage
{
public:
    explicit ProgressStage(int stage) { nProgressStage = stage; }
    ~ProgressStage() { nProgressStage = 0; }
    ProgressStage(const ProgressStage &) = delete;
    ProgressStage &operator=(const ProgressStage &) = delete;
};

// The label of a stage; empty for stages without one.
QString progressLabel(int stage);

// The bar inside pane 0's rectangle for a percentage: one pixel in from
// top and bottom, from 126 pixels right of the pane's left edge to
// left + 123 + (pane width + 1) x (percent / 2) / 100.
QRect progressBarRect(const QRect &pane, int percent);

// Paints the bar for the current stage; also the kit's load callback (the
// image and the last two arguments are not used). Returns 1: go on.
int DrawProgress(KitImage *image, int percent, int, int);

// The painter: sets pane 0's text to the label and fills the bar. The
// default paints nothing (no widgets).
struct ProgressSystem
{
    void (*paint)(const QString &label, int percent);
};
ProgressSystem &progressSystem();
