// The pixel work of the Image menu's commands: Binarize, Sharpen and
// Background Equalize keep every column where it was on pages of any
// width, the Scale command's sizes, and the histogram's page.
#include "imaging_support.h"

#include "core/imageedits.h"
#include "core/imageglue.h"
#include "core/progress.h"
#include "core/threshold.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

constexpr int BarLeft = 500;
constexpr int BarWidth = 12;

// A light grey page with a black vertical bar; 24-bit pages in grey too.
std::unique_ptr<KitImage> barPage(int width, int height, int bits)
{
    auto page = std::make_unique<KitImage>(width, height, bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int grey = x >= BarLeft && x < BarLeft + BarWidth ? 0 : 230;
            setKitPixel(*page, x, y, bits == 24 ? grey * 0x010101 : grey);
        }
    return page;
}

int greyAt(const KitImage &image, int x, int y)
{
    const int value = kitPixel(image, x, y);
    return image.bitCount() == 24 ? value & 0xFF : value;
}

// The dark columns of every row are exactly the bar's, and every row is
// what the middle one is (the page is the same all the way down): no row
// sheared, none left out. Leptonica's unsharp mask leaves the first and
// last rows as they were: `edgeRows` skips them in that comparison.
::testing::AssertionResult barInPlace(const KitImage &image, int edgeRows = 0)
{
    const int middle = image.height() / 2;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool dark = greyAt(image, x, y) < 100;
            const bool bar = x >= BarLeft && x < BarLeft + BarWidth;
            const bool compared = y >= edgeRows && y < image.height() - edgeRows;
            if (dark != bar || (compared && std::abs(greyAt(image, x, y) - greyAt(image, x, middle)) > 2))
                return ::testing::AssertionFailure() << "row " << y << " column " << x << " grey "
                                                     << greyAt(image, x, y) << ", " << greyAt(image, x, middle)
                                                     << " in the middle row";
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ImageEdits, BinarizeSharpenAndEqualizeKeepTheColumnsOfAnyWidth)
{
    FilterSettings settings;
    for (int width : {1001, 1002, 1003, 1004})
        for (int bits : {8, 24}) {
            SCOPED_TRACE(testing::Message() << width << " wide, " << bits << " bits");
            auto binary = barPage(width, 60, bits);
            ASSERT_TRUE(binarizeImage(*binary, settings));
            EXPECT_TRUE(barInPlace(*binary));
            for (int x : {0, BarLeft - 1, BarLeft, width - 1})
                EXPECT_TRUE(greyAt(*binary, x, 30) == 0 || greyAt(*binary, x, 30) == 255);

            auto sharp = barPage(width, 60, bits);
            ASSERT_TRUE(sharpenImage(*sharp, settings));
            EXPECT_TRUE(barInPlace(*sharp, 1));
            EXPECT_GT(greyAt(*sharp, BarLeft - 1, 30), 240) << "the edge beside the bar is lightened";

            // Leptonica returns pages lower than about 100 rows unchanged.
            std::unique_ptr<KitImage> even = barPage(width, 200, bits);
            ASSERT_TRUE(equalizeBackground(even));
            EXPECT_EQ(even->bitCount(), 8) << "a colour page becomes its grey";
            EXPECT_EQ(even->width(), width);
            EXPECT_TRUE(barInPlace(*even));
            EXPECT_NEAR(greyAt(*even, 100, 100), 200, 5) << "the background brought to the normalised grey";
        }
    EXPECT_EQ(nProgressStage, 0);
}

TEST(ImageEdits, BinarizeUsesTheCommandsOwnWindowAndStrength)
{
    FilterSettings settings;
    settings.winSizeBin = 4;
    settings.strengthSizeBin = 15;
    settings.winSize = 9; // the pipeline's, not used here
    auto page = std::make_unique<KitImage>(1000, 500, 8);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x)
            setKitPixel(*page, x, y, (x * 7 + y * 3) % 200 + (x / 50 % 2) * 40);
    std::vector<uint8_t> expected(page->byteCount());
    BinarizeGrayBuffer(125, 0.15f, page->bits(), expected.data(), 1000, 500);
    ASSERT_TRUE(binarizeImage(*page, settings));
    EXPECT_EQ(std::vector<uint8_t>(page->bits(), page->bits() + page->byteCount()), expected)
        << "window min(1000 / 4, 500 / 4) = 125";
}

TEST(ImageEdits, OtherDepthsAreLeftAlone)
{
    FilterSettings settings;
    auto oneBit = std::make_unique<KitImage>(33, 9, 1);
    setKitPixel(*oneBit, 3, 3, 0);
    const auto before = kitCopy(*oneBit);
    EXPECT_FALSE(binarizeImage(*oneBit, settings));
    EXPECT_FALSE(sharpenImage(*oneBit, settings));
    std::unique_ptr<KitImage> same = kitCopy(*oneBit);
    EXPECT_FALSE(equalizeBackground(same));
    EXPECT_TRUE(sameImage(*oneBit, *before));
    EXPECT_TRUE(sameImage(*same, *before));
    EXPECT_FALSE(showPageHistogram(*oneBit));
}

TEST(ImageEdits, ScaleByTheWidthsFactorOrToTheSize)
{
    auto grey = std::make_unique<KitImage>(1000, 500, 8);
    const struct
    {
        int width;
        QSize made;
    } greyCases[] = {{500, {500, 250}}, {499, {500, 250}}, {498, {498, 249}}, {2000, {2000, 1000}}};
    for (const auto &c : greyCases) {
        auto scaled = scaledImage(*grey, QSize(c.width, 123)); // the height follows the factor
        ASSERT_TRUE(scaled) << c.width;
        EXPECT_EQ(QSize(scaled->width(), scaled->height()), c.made) << c.width;
        EXPECT_EQ(scaled->bitCount(), 8);
    }
    EXPECT_FALSE(scaledImage(*grey, QSize(1000, 500))) << "the page's own size: nothing";

    for (int bits : {1, 24}) {
        auto page = std::make_unique<KitImage>(1001, 501, bits);
        auto scaled = scaledImage(*page, QSize(500, 250));
        ASSERT_TRUE(scaled) << bits;
        EXPECT_EQ(QSize(scaled->width(), scaled->height()), QSize(500, 250));
        EXPECT_EQ(scaled->bitCount(), bits);
    }
}

TEST(ImageEdits, EightBitScaleKeepsTheColumnsOfOddWidths)
{
    // Results whose rows are not a multiple of 4 wide: a copy of width x
    // height bytes would shift each row by the padding of the rows before
    // it. The reference is Leptonica's own scaling of the same pixels.
    const struct
    {
        int pageWidth;
        int width;
    } cases[] = {{1001, 501}, {1000, 498}, {1003, 1003 * 2 - 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageWidth << " to " << c.width);
        auto page = barPage(c.pageWidth, 60, 8);
        auto scaled = scaledImage(*page, QSize(c.width, 60));
        ASSERT_TRUE(scaled);
        ASSERT_NE(scaled->width() % 4, 0) << "the case must have padded rows";

        Pix *source = pixCreate(c.pageWidth, 60, 8);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < c.pageWidth; ++x)
                pixSetPixel(source, x, y, l_uint32(kitPixel(*page, x, y)));
        const float factor = float(c.width) / float(c.pageWidth); // none of these is rounded to 0.5
        Pix *expected = pixScale(source, factor, factor);
        pixDestroy(&source);
        ASSERT_TRUE(expected);
        EXPECT_EQ(QSize(scaled->width(), scaled->height()),
                  QSize(pixGetWidth(expected), pixGetHeight(expected)));
        int wrong = 0;
        for (int y = 0; y < std::min(scaled->height(), pixGetHeight(expected)); ++y)
            for (int x = 0; x < std::min(scaled->width(), pixGetWidth(expected)); ++x) {
                l_uint32 value = 0;
                pixGetPixel(expected, x, y, &value);
                if (kitPixel(*scaled, x, y) != int(value) && wrong++ == 0)
                    ADD_FAILURE() << "first difference at row " << y << " column " << x;
            }
        pixDestroy(&expected);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ImageEdits, HistogramOfATwoGreyPagePeaksAtItsGreys)
{
    for (int bits : {8, 24}) {
        auto page = std::make_unique<KitImage>(101, 40, bits); // rows with padding
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 101; ++x) {
                const int grey = x < 30 ? 60 : 200;
                setKitPixel(*page, x, y, bits == 24 ? grey * 0x010101 : grey);
            }
        ASSERT_TRUE(showPageHistogram(*page));
        int bins[256] = {};
        EXPECT_EQ(GrayHistogramOfPage(bins), 71 * 40) << bits;
        EXPECT_EQ(bins[60], 30 * 40);
        EXPECT_EQ(bins[200], 71 * 40);
        EXPECT_EQ(std::accumulate(bins, bins + 256, 0), 101 * 40) << "no padding counted";
    }
}
