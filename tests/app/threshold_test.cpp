// The adaptive threshold: windows, the threshold of a pixel, uniform pages,
// windows wider than the page, a camera-sized page, padded rows and the
// progress it paints.
#include "imaging_support.h"

#include "core/imagestate.h"
#include "core/progress.h"
#include "core/threshold.h"

#include "dib_rows.h"

#include <gtest/gtest.h>

namespace {

// Rows are padded to dib_stride bytes. Only the first width bytes of each row get the grey, and
// the padding stays 0.
std::vector<uint8_t> uniformPage(int width, int height, uint8_t grey)
{
    std::vector<uint8_t> page(size_t(dib_stride(width, 8)) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        std::fill_n(page.begin() + y * dib_stride(width, 8), width, grey);
    return page;
}

// The index goes through the padded stride, so an x at or past width reaches padding bytes, as
// PaddedRowsOfAnyWidth relies on.
uint8_t &at(std::vector<uint8_t> &page, int width, int x, int y)
{
    return page[size_t(y) * size_t(dib_stride(width, 8)) + size_t(x)];
}

// Swaps the progress painter for a captureless lambda that collects labels and percents, and on
// destruction restores the saved painter and sets nProgressStage to 0. The lists are static and
// shared by every instance, so building a second recorder clears what the first one collected.
// Nested recorders are destroyed in reverse order, so the inner one puts back the outer lambda and
// the outer one the real painter.
struct ProgressRecorder
{
    static inline QList<int> percents;
    static inline QStringList labels;
    ProgressRecorder()
    {
        percents.clear();
        labels.clear();
        saved = progressSystem().paint;
        progressSystem().paint = [](const QString &label, int percent) {
            labels.append(label);
            percents.append(percent);
        };
    }
    ~ProgressRecorder()
    {
        progressSystem().paint = saved;
        nProgressStage = 0;
    }
    void (*saved)(const QString &, int);
};

} // namespace

TEST(Threshold, WindowsFromTheSettings)
{
    EXPECT_EQ(BinarizeWindow(992, 696, 4), 175) << "min(248, 174) made odd";
    // 1000 x 500 gives min(250, 125), already odd, so it stays. 2560 x 1936 gives min(640, 484),
    // which becomes 485.
    EXPECT_EQ(BinarizeWindow(1000, 500, 4), 125);
    EXPECT_EQ(BinarizeWindow(2560, 1936, 4), 485);
    // 0 counts as 1, so 100 / 1 = 100, made odd to 101.
    EXPECT_EQ(BinarizeWindow(100, 100, 0), 101) << "a setting of 0 counts as 1";

    // BinarizeForOcr and BinarizeBits use their own keys.
    FilterSettings settings;
    // The two window settings differ, 4 and 25, so a call that read the other key would miss its
    // expected buffer.
    settings.winSize = 4;
    settings.winSizeBin = 25;
    auto page = uniformPage(992, 696, 255);
    // A dark bar, 300 by 10 pixels, on white gives the threshold something to mark, so results
    // with different windows can differ.
    for (int x = 100; x < 400; ++x)
        for (int y = 300; y < 310; ++y)
            at(page, 992, x, y) = 100;
    std::vector<uint8_t> expected(page.size());
    // The expected output uses window 175, which BinarizeWindow gives for this page with winSize
    // 4, and the factor 0.11.
    BinarizeGrayBuffer(175, 0.11f, page.data(), expected.data(), 992, 696);
    EXPECT_EQ(BinarizeForOcr(settings, page.data(), 992, 696, nullptr), expected);
    auto image = std::make_unique<KitImage>(4, 4, 8);
    // The same page with winSizeBin 25: 992 / 25 = 39 and 696 / 25 = 27, and 27 is already odd.
    BinarizeGrayBuffer(BinarizeWindow(992, 696, 25), 0.11f, page.data(), expected.data(), 992, 696);
    EXPECT_EQ(BinarizeBits(settings, page.data(), 992, 696, image.get()), expected);
    EXPECT_EQ(hCurrentImage, image.get()) << "the Binarize command's image becomes the current one";
    image.reset();
}

TEST(Threshold, APixelIsBlackBelowTheReducedMean)
{
    // 0.11 in 256ths, rounded: 28.16 + 0.5 cut to 28. This is the factor the ThresholdOf calls
    // take.
    EXPECT_EQ(int(0.11f * 256.0f + 0.5f), 28);
    // The reduced mean: 200 less 28/256 of itself is 178.125, so T = 178.
    EXPECT_EQ(ThresholdOf(200, 0, 28), 178);
    EXPECT_EQ(ThresholdOf(200, 16000, 28), 178) << "the deviation does not move it for 8-bit data";
    EXPECT_EQ(ThresholdOf(200, 16256, 28), 178) << "the largest variance of 8-bit data";
    EXPECT_EQ(ThresholdOf(200, 1LL << 40, 28), 200) << "a variance past the table takes its last root, 129";

    // Each 15-pixel window around the two dark pixels still averages close to 200, so T there is
    // about 178. 150 falls below it and 185 does not.
    auto page = uniformPage(41, 41, 200);
    at(page, 41, 20, 20) = 150;
    at(page, 41, 10, 10) = 185;
    // The output is prefilled with 7, a value the binarizer does not write as a result, so an
    // unwritten pixel would show.
    std::vector<uint8_t> out(page.size(), 7);
    BinarizeGrayBuffer(15, 0.11f, page.data(), out.data(), 41, 41);
    EXPECT_EQ(at(out, 41, 20, 20), 0);
    EXPECT_EQ(at(out, 41, 10, 10), 255) << "185 is above T = 178";
    EXPECT_EQ(at(out, 41, 0, 0), 255) << "grey 200 in a uniform 200 area stays white";
}

TEST(Threshold, APageOfOneGreyComesOutWhite)
{
    // Even an all-black page comes out white. For grey 0 the reduced mean is 0 too, and 0 is not
    // below 0.
    for (int grey : {0, 1, 100, 200, 255}) {
        auto page = uniformPage(23, 17, uint8_t(grey));
        std::vector<uint8_t> out(page.size(), 7);
        BinarizeGrayBuffer(5, 0.11f, page.data(), out.data(), 23, 17);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                ASSERT_EQ(at(out, 23, x, y), 255) << grey << " at " << x << ", " << y;
    }
}

TEST(Threshold, AWindowWiderThanThePageIsCut)
{
    // One row: a window of 1001 on a width of 10 is the window 9 (10 - 1,
    // made odd); every pixel is written once.
    const uint8_t row[10] = {250, 10, 240, 30, 220, 200, 15, 230, 240, 250};
    // With a single row, each column's sum is its pixel and its sum of squares the pixel squared.
    int64_t sums[10], squares[10];
    for (int x = 0; x < 10; ++x) {
        sums[x] = row[x];
        squares[x] = row[x] * row[x];
    }
    uint8_t wide[10], cut[10];
    // The two buffers are prefilled with different values, 7 and 9, so equal results show that
    // both calls wrote every byte.
    std::fill_n(wide, 10, 7);
    std::fill_n(cut, 10, 9);
    ThresholdRowFlagged(row, wide, sums, squares, 10, 1001, 1, 28);
    ThresholdRowFlagged(row, cut, sums, squares, 10, 9, 1, 28);
    EXPECT_TRUE(std::equal(wide, wide + 10, cut));
    for (uint8_t v : wide)
        EXPECT_TRUE(v == 0 || v == 255);
    // The row's mean is 1685 / 10 = 168.5. 10 falls far below it and 250 is above it.
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[0], 255);

    // Whole pages taller and wider than the window.
    for (const QSize size : {QSize(3, 2), QSize(1, 1), QSize(2, 7), QSize(9, 1)}) {
        // Pages down to one pixel, each smaller than the window of 301. Every output byte must be
        // written.
        auto page = uniformPage(size.width(), size.height(), 90);
        at(page, size.width(), 0, 0) = 5;
        std::vector<uint8_t> out(page.size(), 7);
        BinarizeGrayBuffer(301, 0.11f, page.data(), out.data(), size.width(), size.height());
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                EXPECT_NE(at(out, size.width(), x, y), 7) << size.width() << " x " << size.height();
    }
}

TEST(Threshold, CameraPageWithAWideWindow)
{
    // 2560 x 1936 with "WinSize" 4: window 485, whose squares overflow 32
    // bits. A black bar stays black, the paper white.
    const int width = 2560, height = 1936;
    auto page = uniformPage(width, height, 230);
    for (int y = 900; y < 960; ++y)
        for (int x = 200; x < 2300; ++x)
            at(page, width, x, y) = 20;
    FilterSettings settings;
    settings.winSize = 4;
    const std::vector<uint8_t> out = BinarizeForOcr(settings, page.data(), width, height, nullptr);
    ASSERT_EQ(out.size(), page.size());
    // at() takes a non-const vector, and out is const.
    auto copy = out;
    // The bar's first pixel, its middle and its last pixel.
    for (const QPoint p : {QPoint(200, 900), QPoint(1280, 930), QPoint(2299, 959)})
        EXPECT_EQ(at(copy, width, p.x(), p.y()), 0) << p.x() << ", " << p.y();
    // Corners of the page, and the paper above and 40 rows below the bar.
    for (const QPoint p : {QPoint(0, 0), QPoint(1280, 100), QPoint(2559, 1935), QPoint(1280, 1000)})
        EXPECT_EQ(at(copy, width, p.x(), p.y()), 255) << p.x() << ", " << p.y();
}

TEST(Threshold, PaddedRowsOfAnyWidth)
{
    // Width 13: rows of 16 bytes. A dark column stays in its place in
    // every row, and the padding is not read as pixels.
    const int width = 13, height = 12;
    auto page = uniformPage(width, height, 210);
    for (int y = 0; y < height; ++y) {
        at(page, width, 6, y) = 40;
        for (int x = width; x < 16; ++x)
            at(page, width, x, y) = 0; // padding
    }
    // The output starts at 0, so a white pixel that was missed would read as black.
    std::vector<uint8_t> out(page.size(), 0);
    BinarizeGrayBuffer(5, 0.11f, page.data(), out.data(), width, height);
    // Only columns below width are compared. The output's padding is not checked.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(at(out, width, x, y), x == 6 ? 0 : 255) << x << ", " << y;
}

TEST(Threshold, PaintsItsProgress)
{
    ProgressRecorder record;
    // Stage 2 paints: over 200 rows the bar gets six calls, from 10 to 60 per cent.
    nProgressStage = 2;
    auto page = uniformPage(64, 200, 128);
    std::vector<uint8_t> out(page.size());
    BinarizeGrayBuffer(11, 0.11f, page.data(), out.data(), 64, 200);
    EXPECT_EQ(record.percents, (QList<int>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(record.labels.value(0), "Binarizing...");

    // Building this one clears the shared lists, so only the two calls below are counted.
    ProgressRecorder quiet;
    nProgressStage = 0;
    BinarizeGrayBuffer(11, 0.11f, page.data(), out.data(), 64, 200);
    nProgressStage = 4;
    BinarizeGrayBuffer(11, 0.11f, page.data(), out.data(), 64, 200);
    EXPECT_TRUE(quiet.percents.isEmpty()) << "no label, no bar";
}

TEST(Progress, BarGeometryInPaneZero)
{
    const QRect pane(0, 0, 400, 20);
    // left + 126 to left + 123 + (401 x percent / 2) / 100.
    EXPECT_EQ(progressBarRect(pane, 60), QRect(126, 1, 123 + 401 * 30 / 100 - 126, 18));
    // At 0 % the right end, 123, lies left of the start at 126, giving a width of −3.
    EXPECT_LE(progressBarRect(pane, 0).width(), 0) << "nothing to fill at the start";
    EXPECT_EQ(progressLabel(1), "Preprocessing...");
    EXPECT_EQ(progressLabel(3), "Sharpening...");
    EXPECT_EQ(progressLabel(5), "DeSkew...");
    EXPECT_EQ(progressLabel(6), "DeWarp...");
    EXPECT_EQ(DrawProgress(nullptr, 50, 0, 0), 1);
}
