// The processing glue: packing, deskew, despeckle, dewarp, text lines, the
// histogram's page, scaling and sharpening, and the 1-bit page of the
// image commands.
#include "imaging_support.h"
#include "support.h"

#include "core/imageglue.h"
#include "core/imagestate.h"

#include "dib_rows.h"

#include <gtest/gtest.h>

namespace {

// Reduces a grey page to two colours with kitReduceColors, which gives the 1-bit pages that the
// deskew, dewarp and text-line tests work on.
std::unique_ptr<KitImage> oneBit(const KitImage &grey)
{
    return kitReduceColors(grey, 2, 0);
}

} // namespace

TEST(Glue, PacksBinarisedBytesIntoPaddedBitRows)
{
    // Width 10: byte rows of 12, bit rows of 4 bytes.
    std::vector<uint8_t> bytes(12 * 2, 0);
    bytes[0] = 255;
    bytes[1] = 128;
    bytes[2] = 127;
    bytes[12 + 9] = 200;
    const std::vector<uint8_t> bits = ResizeDibBuffer(bytes.data(), 10, 2);
    // Each bit row is 4 bytes, so two rows make 8. The 10 pixels need 2 bytes, and the row is
    // padded to 4.
    ASSERT_EQ(bits.size(), 8u);
    // Bytes of 128 and above become 1, and 127 and below become 0, with the first pixel in the
    // high bit. So 255, 128 and 127, followed by five zeros, give 11000000, which is 0xC0.
    EXPECT_EQ(bits[0], 0xC0);
    EXPECT_EQ(bits[1], 0x3F) << "past the width is white";
    // The third and fourth bytes of each bit row are padding and are all ones.
    EXPECT_EQ(bits[2], 0xFF);
    // Pixels 0 to 7 of the second row are all 0, so its first byte is 0x00.
    EXPECT_EQ(bits[4], 0x00);
    // Pixel 8 (0) and pixel 9 (200) give 01, and the six padding bits that follow are ones, so the
    // byte is 01111111, or 0x7F.
    EXPECT_EQ(bits[5], 0x7F) << "pixel 9 of the second row";
}

TEST(Glue, DeskewStraightensAPageWithWhiteCorners)
{
    auto page = oneBit(*textPage(700, 480, sampleLines(7), 22, 50));
    ASSERT_TRUE(page);
    // The angle is given in hundredths of a degree. The check that follows confirms the tilt is
    // really there, so a pass cannot come from a page that was never rotated.
    auto turned = kitRotate(*page, 300); // 3 degrees
    ASSERT_TRUE(turned);
    EXPECT_GT(std::abs(skewOf(*turned)), 2.5f);
    // The test never deletes the page that DeskewBits returns, and it ends by calling
    // FreeProcessingImages.
    const KitImage *straight = DeskewBits(turned->bits(), turned->width(), turned->height());
    ASSERT_TRUE(straight);
    EXPECT_EQ(QSize(straight->width(), straight->height()), QSize(turned->width(), turned->height()));
    EXPECT_LT(std::abs(skewOf(*straight)), 0.5f);
    const int w = straight->width(), h = straight->height();
    // Rotation leaves triangles at the corners. The deskewed page must be white (1) there and just
    // inside at (2, 2), not filled with black.
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(2, 2)})
        EXPECT_EQ(kitPixel(*straight, corner.x(), corner.y()), 1) << corner.x() << ", " << corner.y();
    FreeProcessingImages();
}

TEST(Glue, DespeckleRemovesLoneSpecks)
{
    KitImage page(60, 40, 1); // white
    const QPoint specks[] = {{5, 5}, {30, 7}, {50, 33}};
    // Three lone black pixels, then a solid 10 by 10 block covering (10, 20) to (19, 29).
    for (const QPoint p : specks)
        setKitPixel(page, p.x(), p.y(), 0);
    for (int y = 20; y < 30; ++y)
        for (int x = 10; x < 20; ++x)
            setKitPixel(page, x, y, 0);
    // DespeckleBits must tell single pixels from the block by size: the specks turn white, while
    // every pixel of the block stays 0.
    const KitImage *clean = DespeckleBits(page.bits(), 60, 40);
    ASSERT_TRUE(clean);
    for (const QPoint p : specks)
        EXPECT_EQ(kitPixel(*clean, p.x(), p.y()), 1) << p.x() << ", " << p.y();
    for (int y = 20; y < 30; ++y)
        for (int x = 10; x < 20; ++x)
            EXPECT_EQ(kitPixel(*clean, x, y), 0) << "the block stays";
    // (25, 25) lies to the right of the block, so this shows that nothing grows out of it.
    EXPECT_EQ(kitPixel(*clean, 25, 25), 1);
    FreeProcessingImages();
}

TEST(Glue, BlankPageCannotBeDewarped)
{
    KitImage blank(320, 240, 1);
    // A blank page has no text lines to measure, so DewarpBits answers nullptr instead of a page.
    EXPECT_EQ(DewarpBits(blank.bits(), 320, 240), nullptr);
}

TEST(Glue, DewarpStraightensTiltedLines)
{
    QStringList lines;
    // Three copies of the sample text put 21 lines on a 1100 by 1400 page.
    for (int i = 0; i < 3; ++i)
        lines += sampleLines(7);
    auto page = oneBit(*textPage(1100, 1400, lines, 22, 50));
    // 150 hundredths tilt the page by 1.5 degrees. After DewarpBits, the skew must fall below 0.3
    // and the size must be kept.
    auto tilted = kitRotate(*page, 150);
    ASSERT_TRUE(tilted);
    ASSERT_GT(std::abs(skewOf(*tilted)), 1.0f);
    const KitImage *straight = DewarpBits(tilted->bits(), tilted->width(), tilted->height());
    ASSERT_TRUE(straight);
    EXPECT_EQ(QSize(straight->width(), straight->height()), QSize(tilted->width(), tilted->height()));
    EXPECT_LT(std::abs(skewOf(*straight)), 0.3f);
    FreeProcessingImages();
}

TEST(Glue, MeasureTextLinesCountsTheLines)
{
    // SystemRecorder catches the message the measure shows. Recorded messages read as title|text,
    // and the title here is Text Lines.
    SystemRecorder record;
    auto page = oneBit(*textPage(900, 520, sampleLines(5), 26, 70));
    ASSERT_TRUE(page);
    const QString text = MeasureTextLines(page->bits(), page->width(), page->height());
    EXPECT_TRUE(text.startsWith("Number of lines measured = 5\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Avg. Line Height =  52\n")) << text.toStdString();
    ASSERT_EQ(record->messages.size(), 1);
    EXPECT_TRUE(record->messages[0].startsWith("Text Lines|Number of lines measured = 5"));

    // textLinesReport works on baselines alone. Fewer than two baselines give no spacing, so the
    // report has no height line. Four baselines 30 apart give a height of 30.
    const struct
    {
        std::vector<int> baselines;
        QString text;
    } cases[] = {
        {{}, "Number of lines measured = 0\n"},
        {{40}, "Number of lines measured = 1\n"},
        {{10, 40, 70, 100}, "Number of lines measured = 4\nAvg. Line Height =  30\n\n"},
        // Spacings 30, 30, 100: average 53; the 100 is left out.
        {{10, 40, 70, 170}, "Number of lines measured = 4\nAvg. Line Height =  30\n\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textLinesReport(c.baselines), c.text);
}

TEST(Glue, HistogramKeepsItsOwnCopyOfThePage)
{
    int shown = 0;
    // The show hook is swapped for a counter, so no window opens, and it is put back at the end.
    // The lambda captures nothing and reaches the count through the static pointer.
    auto saved = histogramSystem().show;
    static int *counter = nullptr;
    counter = &shown;
    histogramSystem().show = [] { ++*counter; };
    {
        // Width 6: rows padded to 8 bytes, the padding is not counted.
        auto page = std::make_unique<KitImage>(6, 3, 8);
        // Columns 0 to 3 are grey 10 and columns 4 to 5 are grey 250, which makes 12 and 6 pixels
        // over the three rows.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                setKitPixel(*page, x, y, x < 4 ? 10 : 250);
        ShowHistogram(page->bits(), 6, 3);
    } // the page is gone
    // The page was destroyed before GrayHistogramOfPage runs, so the counts below come from the
    // copy that ShowHistogram kept.
    EXPECT_EQ(shown, 1);
    int bins[256] = {};
    // The return value, 12, equals the fullest bin rather than the 18 pixels of the page.
    EXPECT_EQ(GrayHistogramOfPage(bins), 12);
    EXPECT_EQ(bins[10], 12);
    EXPECT_EQ(bins[250], 6);
    // bins[0] stays empty because the two padding bytes of each row are not counted.
    EXPECT_EQ(bins[0], 0);
    histogramSystem().show = saved;
}

TEST(Glue, ScalingAndSharpening)
{
    auto page = textPage(101, 37, {QStringLiteral("Ab")}, 20, 25);
    ASSERT_EQ(page->bitCount(), 8);
    // The globals are zeroed first, so the checks show that EnhanceResolution sets them to the
    // doubled size.
    nPageWidth = nPageHeight = 0;
    const KitImage *twice = EnhanceResolution(page->bits(), 101, 37);
    ASSERT_TRUE(twice);
    EXPECT_EQ(QSize(twice->width(), twice->height()), QSize(202, 74));
    EXPECT_EQ(nPageWidth, 202);
    EXPECT_EQ(nPageHeight, 74);
    FreeProcessingImages();

    FilterSettings settings;
    // SharpenForOcr works in place, so it runs on a copy, and the copy is then compared with the
    // untouched page.
    auto sharp = kitCopy(*page);
    SharpenForOcr(settings, sharp->bits(), 101, 37);
    EXPECT_FALSE(sameImage(*sharp, *page)) << "edges gain contrast";
    EXPECT_EQ(kitPixel(*sharp, 0, 0), 255) << "plain paper stays";
    // NormalizeBackgroundBits reads the original page, not the sharpened copy, and must keep its
    // 101 by 37 size.
    const KitImage *even = NormalizeBackgroundBits(page->bits(), 101, 37);
    ASSERT_TRUE(even);
    EXPECT_EQ(QSize(even->width(), even->height()), QSize(101, 37));
    FreeProcessingImages();
}

TEST(Glue, OneBitPagesForTheImageCommands)
{
    FilterSettings settings;
    const struct
    {
        QSize size;
        int bits;
        QSize expected; // empty: refused
    } cases[] = {
        {{32, 100}, 8, {}},        {{100, 8}, 8, {}},       {{33, 9}, 8, {32, 8}},
        {{1000, 700}, 24, {992, 696}}, {{1024, 704}, 1, {992, 696}}, {{200, 100}, 4, {}},
    };
    // Each expected size is the largest multiple of 32 below the width and the largest multiple of
    // 8 below the height. Both 1000 by 700 and 1024 by 704 give 992 by 696. A width of 32 or a
    // height of 8 leaves nothing, so those pages are refused. The 4-bit page is refused for its
    // depth, since its size alone would give 192 by 96.
    for (const auto &c : cases) {
        KitImage page(c.size.width(), c.size.height(), c.bits);
        auto prepared = prepareOneBitPage(page, settings);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(prepared) << c.size.width() << " x " << c.size.height();
            continue;
        }
        ASSERT_TRUE(prepared) << c.size.width() << " x " << c.size.height();
        EXPECT_EQ(prepared->bitCount(), 1);
        EXPECT_EQ(QSize(prepared->width(), prepared->height()), c.expected);
    }
    // Camera pages are binarised by the threshold, others reduced.
    auto grey = textPage(200, 100, {QStringLiteral("Hi")}, 40, 60);
    // Both the threshold path and the reduce path must keep the paper white at (0, 0) and leave
    // more than 50 ink pixels in the word.
    for (bool camera : {true, false}) {
        settings.bCameraSource = camera;
        auto prepared = prepareOneBitPage(*grey, settings);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(kitPixel(*prepared, 0, 0), 1);
        int ink = 0;
        for (int y = 0; y < prepared->height(); ++y)
            for (int x = 0; x < prepared->width(); ++x)
                ink += !kitPixel(*prepared, x, y);
        EXPECT_GT(ink, 50) << camera;
    }
}

