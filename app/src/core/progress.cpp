/*
 * Turns the current stage and a percentage into a label and a bar rectangle, and hands them to the
 * installed painter, which paints nothing until the widgets layer replaces it.
 */
#include "core/progress.h"

int nProgressStage = 0;

namespace {

void paintNothing(const QString &, int)
{
}

} // namespace

ProgressSystem &progressSystem()
{
    static ProgressSystem system{paintNothing};
    return system;
}

QString progressLabel(int stage)
{
    switch (stage) {
    case 1: return QStringLiteral("Preprocessing...");
    case 2: return QStringLiteral("Binarizing...");
    case 3: return QStringLiteral("Sharpening...");
    case 5: return QStringLiteral("DeSkew...");
    case 6: return QStringLiteral("DeWarp...");
    }
    return QString();
}

QRect progressBarRect(const QRect &pane, int percent)
{
    // In edge coordinates (right and bottom exclusive), as the pane is.
    const int left = pane.left() + 126;
    // Example: pane at x 0, width 299, 50 %: right = 123 + 300 × 25 / 100 = 198, a bar 72 wide;
    // percent / 2 divides first, so 51 % draws as 50 %.
    const int right = pane.left() + 123 + (pane.width() + 1) * (percent / 2) / 100;
    const int top = pane.top() + 1;
    const int bottom = pane.top() + pane.height() - 1;
    return QRect(left, top, right - left, bottom - top);
}

int DrawProgress(KitImage *, int percent, int, int)
{
    const QString label = progressLabel(nProgressStage);
    // Stages without a label (0, 4 and any other) paint nothing.
    if (!label.isEmpty())
        progressSystem().paint(label, percent);
    return 1;
}
