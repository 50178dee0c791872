/*
 * Binarises 8-bit grey buffers, setting each pixel from the mean and variance of a window centred
 * on it. BinarizeWithSettings turns a setting and a strength in hundredths into a window and a
 * fraction. BinarizeGrayBuffer copies the padded rows into unpadded work images. AdaptiveThreshold
 * keeps per-column sums over a band of rows and passes each output row to ThresholdRowFlagged,
 * which slides a window along those sums. Both windows shrink by two near each border, so every
 * window stays centred.
 */
#include "adaptive_threshold.h"

#include <algorithm>
#include <cstring>

#include "dib_rows.h"

namespace {

std::vector<uint16_t> sqrtTable()
{
    std::vector<uint16_t> table(SqrtTableSize);
    int root = 0;
    for (int v = 0; v < SqrtTableSize; ++v) {
        // Each root starts from the previous one and only steps up, so the table is built in one
        // pass.
        while ((root + 1) * (root + 1) <= v)
            ++root;
        table[size_t(v)] = uint16_t(root);
    }
    return table;
}

int makeOdd(int window)
{
    return window % 2 == 0 ? window + 1 : window;
}

void progress(int percent)
{
    if (adaptiveThresholdProgress)
        adaptiveThresholdProgress(percent);
}

} // namespace

int BinarizeWindow(int width, int height, int setting)
{
    setting = std::max(setting, 1);
    // A 1000 x 600 page with setting 8 gives min(125, 75) = 75, already odd; setting 10 gives 60,
    // made 61.
    return makeOdd(std::min(width / setting, height / setting));
}

int ThresholdOf(int64_t mean, int64_t variance, int k)
{
    // Sums are 64-bit and the root's index is clamped: windows over 181
    // pixels a side overflowed 32 bits on camera pages.
    static const std::vector<uint16_t> roots = sqrtTable();
    const int d = roots[size_t(std::clamp<int64_t>(variance, 0, SqrtTableSize - 1))];
    // With mean 200, variance 100 (d = 10, so d / 128 = 0) and k = 51, T = 200 x 205 >> 8 = 160. A
    // variance of 16384 or more gives d = 128 and T equal to the mean.
    const int32_t t = int32_t(mean) * (k * (d / 128 - 1) + 256) >> 8;
    return int16_t(t);
}

namespace {

std::vector<uint8_t> binarize(int winSize, int strengthSize, const uint8_t *bits, int width, int height)
{
    // The output keeps the padded stride and starts at 0; that is what an empty size or a null
    // input returns.
    std::vector<uint8_t> out(size_t(dib_stride(width, 8)) * size_t(std::max(height, 0)), 0);
    if (width < 1 || height < 1 || !bits)
        return out;
    const int window = std::min(width / std::max(winSize, 1), height / std::max(winSize, 1));
    BinarizeGrayBuffer(window, float(strengthSize) / 100.0f, bits, out.data(), width, height);
    return out;
}

} // namespace

std::vector<uint8_t> BinarizeWithSettings(int setting, int strength, const uint8_t *bits, int width, int height)
{
    return binarize(setting, strength, bits, width, height);
}

void (*adaptiveThresholdProgress)(int percent) = nullptr;

void BinarizeGrayBuffer(int window, float strength, const uint8_t *in, uint8_t *out, int width, int height)
{
    if (width < 1 || height < 1)
        return;
    const int stride = dib_stride(width, 8);
    // The work images hold rows without padding, so rows are copied one by one in both directions.
    GrayRowImage source{1, width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
    GrayRowImage result{1, width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
    for (int y = 0; y < height; ++y)
        std::memcpy(source.row(y), in + size_t(y) * size_t(stride), size_t(width));
    AdaptiveThresholdOdd(window, strength, source, result, width, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(out + size_t(y) * size_t(stride), result.row(y), size_t(width));
}

void AdaptiveThresholdOdd(int window, float strength, const GrayRowImage &in, GrayRowImage &out, int width,
                          int height)
{
    window = makeOdd(std::max(window, 0));
    AdaptiveThreshold(in, out, window, window, strength, 1, width, height);
}

void AccumulateRowSums(const uint8_t *row, int64_t *columnSums, int64_t *columnSquareSums, int width, bool add)
{
    if (add) {
        for (int x = 0; x < width; ++x) {
            columnSums[x] += row[x];
            columnSquareSums[x] += row[x] * row[x];
        }
    } else {
        for (int x = 0; x < width; ++x) {
            columnSums[x] -= row[x];
            columnSquareSums[x] -= row[x] * row[x];
        }
    }
}

void ThresholdRowFlagged(const uint8_t *source, uint8_t *out, const int64_t *columnSums,
                         const int64_t *columnSquareSums, int width, int window, int rows, int k)
{
    int h = window;
    if (width < h)
        h = width - 1;
    // A window wider than the row is cut to width - 1 and made odd: width 4 with window 9 gives 3,
    // and width 1 gives 0, made 1.
    h = makeOdd(std::max(h, 0));
    int64_t s = 0, q = 0, n = 0;
    int next = 0;
    auto outputPixel = [&] {
        const int64_t m = s / n;
        // Integer variance: sum of squares minus sum times the truncated mean, over n = columns x
        // rows.
        const int64_t v = (q - s * m) / n;
        out[next] = source[next] < ThresholdOf(m, v, k) ? 0 : 255;
        ++next;
    };
    auto addColumn = [&](int x) {
        s += columnSums[x];
        q += columnSquareSums[x];
        n += rows;
    };
    auto removeColumn = [&](int x) {
        s -= columnSums[x];
        q -= columnSquareSums[x];
        n -= rows;
    };
    // Left border: windows growing by two columns per pixel.
    for (int i = 1; i <= h; ++i) {
        // With h = 5 the odd steps emit pixel 0 from column 0, pixel 1 from columns 0 to 2 and
        // pixel 2 from columns 0 to 4.
        addColumn(i - 1);
        if (i % 2 == 1)
            outputPixel();
    }
    // Middle: the full window slides.
    for (int j = 0; j < width - h; ++j) {
        // The window now covers columns j + 1 to j + h and emits pixel j + 1 + h / 2; with h = 5
        // and width 10 that is pixels 3 to 7.
        addColumn(h + j);
        removeColumn(j);
        outputPixel();
    }
    // Right border: windows shrinking by two columns per pixel.
    for (int r = 1, left = width - h; r <= h; ++r, ++left) {
        removeColumn(left);
        // Even steps emit the last (h - 1) / 2 pixels, so the three loops write (h + 1) / 2 +
        // (width - h) + (h - 1) / 2 = width pixels.
        if (r % 2 == 0)
            outputPixel();
    }
}

void AdaptiveThreshold(const GrayRowImage &in, GrayRowImage &out, int horizontalWindow, int verticalWindow,
                       float strength, int flag, int width, int height)
{
    if (flag != 1 || width < 1 || height < 1)
        return;
    std::vector<int64_t> sums(size_t(width), 0), squares(size_t(width), 0);
    // Strength as 8.8 fixed point, rounded: 0.2 gives 51.
    const int k = int(strength * 256.0f + 0.5f);
    int v = verticalWindow;
    if (height < v)
        v = height - 1;
    v = makeOdd(std::max(v, 0));
    int next = 0;
    auto thresholdRow = [&](int rows) {
        ThresholdRowFlagged(in.row(next), out.row(next), sums.data(), squares.data(), width, horizontalWindow, rows,
                            k);
        ++next;
    };
    // Top border.
    for (int i = 1; i <= v; ++i) {
        AccumulateRowSums(in.row(i - 1), sums.data(), squares.data(), width, true);
        if (i % 2 == 1)
            thresholdRow(i);
    }
    progress(10);
    // Middle.
    const int middle = height - v;
    int painted = 10;
    for (int j = 0; j < middle; ++j) {
        AccumulateRowSums(in.row(v + j), sums.data(), squares.data(), width, true);
        AccumulateRowSums(in.row(j), sums.data(), squares.data(), width, false);
        thresholdRow(v);
        const int done = int((j + 1) * 100LL / middle);
        // Sends 20 to 50 as the middle rows pass 20, 30, 40 and 50 percent; with no middle rows
        // the loop and its division are skipped.
        while (painted < 50 && done >= painted + 10) {
            painted += 10;
            progress(painted);
        }
    }
    // Bottom border.
    for (int r = 1, top = middle; r <= v; ++r, ++top) {
        AccumulateRowSums(in.row(top), sums.data(), squares.data(), width, false);
        // v - r rows remain after each removal, and only odd counts centre the row; with v = 5 the
        // last two rows use 3 rows and then 1.
        if ((v - r) % 2 == 1)
            thresholdRow(v - r);
    }
    progress(60);
}
