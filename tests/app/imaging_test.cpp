// The imaging kit: files and pages, the pixel conventions, saving, the
// operations that make new images and those that change one, errors, the
// clipboard and the load callback.
#include "box_page.h"
#include "page_decoder.h"
#include "imaging_support.h"
#include "support.h"

#include "core/imagestate.h"
#include "core/imageobject.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Owns one Leptonica PIX for the scope of a block, so each test picture is destroyed even when an
// ASSERT leaves the block early.
struct PixHolder
{
    PIX *pix;
    ~PixHolder() { pixDestroy(&pix); }
};

// Writes pix into the temporary directory in the given Leptonica format and returns the path. The
// path goes through the local 8-bit encoding because Leptonica takes a C string.
QString writePix(const QTemporaryDir &dir, const char *name, PIX *pix, int format)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    pixWrite(path.toLocal8Bit().constData(), pix, format);
    return path;
}

// Fills each pixel from its coordinates, so neighbouring pixels differ and a misplaced row or
// column shows up in comparisons. At (1,0) a 1-bit image gets 1 and at (0,0) it gets 0, because (x
// + y) % 3 is 0 there. An 8-bit image gets v, for example (37·2 + 11) = 85 at (2,1). A 24-bit
// image packs red v, green 255 − v and blue x, giving 0x55AA02 at (2,1).
std::unique_ptr<KitImage> patternImage(int width, int height, int bitCount)
{
    auto image = std::make_unique<KitImage>(width, height, bitCount);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The mask wraps v into 0..255; at (7,0), 259 becomes 3.
            const int v = (x * 37 + y * 11) & 0xFF;
            setKitPixel(*image, x, y, bitCount == 1 ? (x + y) % 3 != 0 : bitCount == 24 ? v << 16 | (255 - v) << 8 | x : v);
        }
    return image;
}

} // namespace

TEST(ImageKit, OpensEveryPageOfAMultiPageTiff)
{
    QTemporaryDir dir;
    const QString path = writeThreePageTiff(dir.filePath("three.tif"));
    std::unique_ptr<KitImage> image = kitOpen(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pageCount(), 3);
    EXPECT_EQ(image->page(), 0);
    for (int page = 0; page < 3; ++page) {
        ASSERT_TRUE(kitSetPage(*image, page));
        EXPECT_EQ(QSize(image->width(), image->height()), threePageSize(page)) << page;
        EXPECT_EQ(image->bitCount(), 1);
        EXPECT_EQ(kitPixel(*image, 2, 3), 0) << "the square is black";
        // The square starts at x = 2 and is 4 + page pixels wide, so the first white pixel after
        // it is at x = 6 on page 0 and x = 8 on page 2.
        EXPECT_EQ(kitPixel(*image, 2 + 4 + page, 3), 1) << "and ends where it should";
        EXPECT_EQ(kitPixel(*image, 0, 0), 1) << "white is a set bit";
        EXPECT_EQ(image->header().xPelsPerMeter, 5906) << "150 dpi";
    }
    // After the loop the image sits on page 2; a three-page file has pages 0 to 2, so page 3 fails
    // with NoSuchPage.
    EXPECT_FALSE(kitSetPage(*image, 3));
    EXPECT_EQ(kitLastError(), KitError::NoSuchPage);
    EXPECT_EQ(image->page(), 2) << "a failed move keeps the page";
    EXPECT_FALSE(kitOpen(path, 5));
}

TEST(ImageKit, PixelsFollowTheBitmapConventions)
{
    QTemporaryDir dir;
    // Rows bottom-up and padded to 4 bytes.
    {
        // A 5-pixel 8-bit row needs 5 bytes and is padded to 8, the stride checked below.
        // bits()[1] is x = 1 of the first stored row, which is y = 2, so it holds 200. bits()[2 *
        // 8 + 1] is the third stored row, the top one, so it holds 10.
        PixHolder grey{pixCreate(5, 3, 8)};
        pixSetPixel(grey.pix, 1, 0, 10); // top row
        pixSetPixel(grey.pix, 1, 2, 200); // bottom row
        auto image = kitOpen(writePix(dir, "grey.png", grey.pix, IFF_PNG));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bitCount(), 8);
        EXPECT_EQ(image->stride(), 8);
        EXPECT_EQ(image->bits()[1], 200) << "the first row in memory is the bottom row";
        EXPECT_EQ(image->bits()[2 * 8 + 1], 10);
        EXPECT_EQ(kitPixel(*image, 1, 0), 10);
    }
    // 1 bit: set = white whatever the palette says.
    {
        PixHolder plain{pixCreate(10, 2, 1)};
        pixSetPixel(plain.pix, 3, 1, 1); // Leptonica: 1 = black
        auto image = kitOpen(writePix(dir, "plain.png", plain.pix, IFF_PNG));
        ASSERT_TRUE(image);
        // Leptonica's set bit at (3,1) reads back as 0 here, because the kit inverts the plain
        // 1-bit convention on load.
        EXPECT_EQ(kitPixel(*image, 3, 1), 0);
        EXPECT_EQ(kitPixel(*image, 4, 1), 1);
        // Byte 1 of the first stored row holds x = 8..15, most significant bit first. With width
        // 10, only bits 7 and 6 are real pixels; the low six bits, masked by 0x3F, are padding for
        // x = 10..15.
        EXPECT_EQ(image->bits()[1] & 0x3F, 0x3F) << "pixels past the right edge are white";

        // Here the palette itself says index 0 is white and index 1 is black. The set index at
        // (3,1) still reads 0, so the kit goes by the colour and not by the index.
        PixHolder mapped{pixCreate(10, 2, 1)};
        PIXCMAP *cmap = pixcmapCreate(1);
        pixcmapAddColor(cmap, 255, 255, 255); // index 0 white
        pixcmapAddColor(cmap, 0, 0, 0);       // index 1 black
        pixSetColormap(mapped.pix, cmap);
        pixSetPixel(mapped.pix, 3, 1, 1);
        auto inverse = kitOpen(writePix(dir, "mapped.bmp", mapped.pix, IFF_BMP));
        ASSERT_TRUE(inverse);
        EXPECT_EQ(inverse->bitCount(), 1);
        EXPECT_EQ(kitPixel(*inverse, 3, 1), 0);
        EXPECT_EQ(kitPixel(*inverse, 4, 1), 1);
    }
    // A palette of greys gives the greys; a colour palette gives colour.
    {
        // The colormap has only two entries, both grey, so the image stays 8 bits. Index 1 reads
        // back as its grey, 20, and untouched pixels keep index 0 and read 250.
        PixHolder greys{pixCreate(4, 1, 8)};
        PIXCMAP *cmap = pixcmapCreate(8);
        pixcmapAddColor(cmap, 250, 250, 250);
        pixcmapAddColor(cmap, 20, 20, 20);
        pixSetColormap(greys.pix, cmap);
        pixSetPixel(greys.pix, 0, 0, 1);
        auto image = kitOpen(writePix(dir, "greys.png", greys.pix, IFF_PNG));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bitCount(), 8);
        EXPECT_EQ(kitPixel(*image, 0, 0), 20) << "indices are not grey values";
        EXPECT_EQ(kitPixel(*image, 1, 0), 250);

        // Entries 2 to 19 are (i, 2i, 3i), which are not greys, so the image loads as 24 bits.
        // kitPixel puts red in the high byte, so index 1 (blue) reads 0x0000FF and index 0 (red)
        // reads 0xFF0000.
        PixHolder colours{pixCreate(4, 1, 8)};
        PIXCMAP *map = pixcmapCreate(8);
        pixcmapAddColor(map, 255, 0, 0);
        pixcmapAddColor(map, 0, 0, 255);
        for (int i = 2; i < 20; ++i)
            pixcmapAddColor(map, i, 2 * i, 3 * i);
        pixSetColormap(colours.pix, map);
        pixSetPixel(colours.pix, 0, 0, 1);
        auto colour = kitOpen(writePix(dir, "colours.png", colours.pix, IFF_PNG));
        ASSERT_TRUE(colour);
        EXPECT_EQ(colour->bitCount(), 24);
        EXPECT_EQ(kitPixel(*colour, 0, 0), 0x0000FF);
        EXPECT_EQ(kitPixel(*colour, 1, 0), 0xFF0000);
    }
    // 16 colours stay 4 bits; RGB becomes blue, green, red bytes.
    {
        // With a 16-entry palette the data stays 4 bits, and the index set at (2,0) reads back
        // unchanged as 9.
        PixHolder sixteen{pixCreate(3, 1, 4)};
        PIXCMAP *cmap = pixcmapCreateRandom(4, 0, 0);
        pixSetColormap(sixteen.pix, cmap);
        pixSetPixel(sixteen.pix, 2, 0, 9);
        auto image = kitOpen(writePix(dir, "sixteen.png", sixteen.pix, IFF_PNG));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bitCount(), 4);
        EXPECT_EQ(kitPixel(*image, 2, 0), 9);

        // Leptonica's 32-bit RGB loads as 24 bits. Pixel 1 starts at byte 3 of the row, so blue 30
        // comes first and red 10 sits at byte 5.
        PixHolder rgb{pixCreate(2, 1, 32)};
        pixSetRGBPixel(rgb.pix, 1, 0, 10, 20, 30);
        auto colour = kitOpen(writePix(dir, "rgb.png", rgb.pix, IFF_PNG));
        ASSERT_TRUE(colour);
        EXPECT_EQ(colour->bitCount(), 24);
        EXPECT_EQ(colour->scanLine(0)[3], 30);
        EXPECT_EQ(colour->scanLine(0)[5], 10);
    }
}

TEST(ImageKit, SavedFilesReadBackEqual)
{
    QTemporaryDir dir;
    // Each case is a 13×7 pattern whose extension picks the writer. The width 13 leaves padding in
    // every depth: 1-bit rows need 2 bytes padded to 4, 8-bit rows need 13 bytes padded to 16, and
    // 24-bit rows need 39 bytes padded to 40.
    const struct
    {
        int bits;
        const char *name;
    } cases[] = {
        {1, "one.tif"}, {1, "one.png"}, {1, "one.pbm"}, {1, "one.bmp"},   {8, "grey.tif"},
        {8, "grey.png"}, {8, "grey.pgm"}, {8, "grey.bmp"}, {24, "rgb.tiff"}, {24, "rgb.png"},
        {24, "rgb.ppm"}, {24, "rgb.bmp"},
    };
    for (const auto &c : cases) {
        auto image = patternImage(13, 7, c.bits);
        image->setResolution(11811, 11811); // 300 dpi
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_EQ(kitSave(*image, path), KitError::None) << c.name;
        auto back = kitOpen(path);
        ASSERT_TRUE(back) << c.name;
        EXPECT_TRUE(sameImage(*image, *back)) << c.name;
    }
    auto image = patternImage(5, 5, 8);
    // An unknown extension fails with NoWriter before any file is made, as the last check shows. A
    // directory that does not exist fails with WriteFailed.
    EXPECT_EQ(kitSave(*image, dir.filePath("page.xyz")), KitError::NoWriter);
    EXPECT_EQ(kitSave(*image, dir.filePath("missing/page.png")), KitError::WriteFailed);
    EXPECT_FALSE(QFile::exists(dir.filePath("page.xyz")));
}

TEST(ImageKit, BadFilesGiveErrorsWithTheirTexts)
{
    // Collects the messages the kit shows, so their count can be checked after each step.
    SystemRecorder record;
    QTemporaryDir dir;
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not an image at all, not even close");
    junk.close();
    const struct
    {
        QString path;
        int error;
    } cases[] = {
        {dir.filePath("absent.png"), KitError::OpenFailed},
        {dir.path(), KitError::OpenFailed},
        {junk.fileName(), KitError::NotAnImage},
    };
    // The absent file and the directory both fail with OpenFailed. The text file named .png is
    // opened, but it is not recognised, so it fails with NotAnImage.
    for (const auto &c : cases) {
        EXPECT_FALSE(kitOpen(c.path)) << c.path.toStdString();
        EXPECT_EQ(kitLastError(), c.error) << c.path.toStdString();
    }
    // The last error left by the loop is NotAnImage, so this shows exactly one message; the
    // Cancelled that follows adds none.
    kitErrorDisplay();
    EXPECT_EQ(record->messages.size(), 1);
    EXPECT_EQ(kitErrorText(KitError::Cancelled), "cancelled");
    kitSetLastError(KitError::Cancelled);
    kitErrorDisplay();
    EXPECT_EQ(record->messages.size(), 1) << "a cancel says nothing";

    // A failed ImageObject load leaves the object empty and shows the kit's error, which becomes
    // the second recorded message.
    ImageObject object;
    EXPECT_FALSE(object.load(dir.filePath("absent.png")));
    EXPECT_TRUE(object.isEmpty());
    EXPECT_EQ(record->messages.size(), 2) << "a failed load shows the kit's error";
}

// A page over the page budget opens as the reader reads it: reduced to fit
// as it is decoded, a colour one in grey, its resolution going down with
// it, where it was decoded whole at its size first.
TEST(ImageKit, PagesOverThePageBudgetOpenReducedToFit)
{
    QTemporaryDir dir;
    const BoxPage big{10240, 10240};
    // The size the reader's page builder makes of it.
    int width = 0, height = 0;
    // Asks the reader's page builder what size it would make of this page under the default
    // budget. The test only requires this size to be narrower than the page, then expects the kit
    // to open both files at exactly that size.
    PageBuilder::output_size(big.width, big.height, PageBuilder::within_budget(big.width, big.height, PageReduction{}),
        width, height);
    EXPECT_LT(width, big.width);
    for (const auto &[name, kind] : {std::pair{"grey.png", PngKind::Grey}, std::pair{"rgb.png", PngKind::Rgb}}) {
        const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
        ASSERT_TRUE(write_box_png(path, big, kind, 200)) << name;
        std::unique_ptr<KitImage> image = kitOpen(QString::fromStdString(path));
        ASSERT_TRUE(image) << name << ": " << kitErrorText(kitLastError()).toStdString();
        EXPECT_EQ(image->width(), width) << name;
        EXPECT_EQ(image->height(), height) << name;
        EXPECT_EQ(image->bitCount(), 8) << name;
        EXPECT_EQ(image->header().xPelsPerMeter, 7677) << name << ": 195 dpi";
        // The reduced pixels darker than 128 must form the box at its scaled place.
        expect_box_at(
            image->width(), image->height(), [&](int x, int y) { return kitPixel(*image, x, y) < 128; }, name);
    }
}

TEST(ImageKit, TruncatedFilesAreNoImages)
{
    // Files cut short, in every format the kit writes: an error, no crash.
    QTemporaryDir dir;
    // A 200×150 colour image is saved in each format. Each file is then cut to half its size, and
    // afterwards to 40 bytes, and both cuts must fail with NotAnImage.
    auto image = patternImage(200, 150, 24);
    for (const char *name : {"cut.tif", "cut.png", "cut.jpg", "cut.bmp", "cut.gif", "cut.ppm"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_EQ(kitSave(*image, path), KitError::None) << name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        for (qint64 cut : {size / 2, qint64(40)}) {
            ASSERT_TRUE(file.resize(cut));
            EXPECT_FALSE(kitOpen(path)) << name << " cut to " << cut;
            EXPECT_EQ(kitLastError(), KitError::NotAnImage) << name << " cut to " << cut;
        }
    }
}

// Angles are in hundredths of a degree here, so 9000 is a quarter turn and 36000 a full turn,
// which must give back an equal image.
TEST(ImageKit, QuarterTurnsAreExactAndOtherAnglesKeepThePageWithWhiteCorners)
{
    for (int bits : {1, 8, 24}) {
        auto image = patternImage(7, 4, bits);
        auto left = kitRotate(*image, 9000);
        auto flip = kitRotate(*image, 18000);
        auto right = kitRotate(*image, 27000);
        ASSERT_TRUE(left && flip && right);
        ASSERT_EQ(QSize(left->width(), left->height()), QSize(4, 7));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x) {
                const int v = kitPixel(*image, x, y);
                // In a left turn of the 7×4 image, (x,y) moves to (y, 6 − x), so (0,0) lands at
                // (0,6) in the 4×7 result. A half turn maps (x,y) to (6 − x, 3 − y) and a right
                // turn to (3 − y, x).
                EXPECT_EQ(kitPixel(*left, y, 6 - x), v) << "left turn, bits " << bits;
                EXPECT_EQ(kitPixel(*flip, 6 - x, 3 - y), v) << "half turn";
                EXPECT_EQ(kitPixel(*right, 3 - y, x), v) << "right turn";
            }
        EXPECT_TRUE(sameImage(*kitRotate(*image, 36000), *image));
    }
    // A 10-degree turn of an all-black page needs a larger bounding box. The corners the page no
    // longer covers are filled white, while the centre keeps the page's black.
    auto black = std::make_unique<KitImage>(100, 50, 8); // all 0
    auto turned = kitRotate(*black, 1000);
    ASSERT_TRUE(turned);
    EXPECT_GT(turned->width(), 100);
    EXPECT_GT(turned->height(), 50);
    EXPECT_EQ(kitPixel(*turned, 0, 0), 255) << "corners come in white";
    EXPECT_EQ(kitPixel(*turned, turned->width() / 2, turned->height() / 2), 0);
}

TEST(ImageKit, NewImagesFromOperations)
{
    auto image = patternImage(20, 10, 24);
    // Part pixel (0,0) is image pixel (3,2), and part pixel (4,3) is (3 + 4, 2 + 3) = (7,5). A
    // rectangle wholly outside the 20×10 image leaves nothing, so no image comes back.
    auto part = kitCrop(*image, QRect(3, 2, 5, 4));
    ASSERT_TRUE(part);
    EXPECT_EQ(kitPixel(*part, 0, 0), kitPixel(*image, 3, 2));
    EXPECT_EQ(kitPixel(*part, 4, 3), kitPixel(*image, 7, 5));
    EXPECT_FALSE(kitCrop(*image, QRect(30, 30, 5, 5))) << "nothing left";

    auto bigger = kitResize(*image, 40, 30);
    ASSERT_TRUE(bigger);
    EXPECT_EQ(QSize(bigger->width(), bigger->height()), QSize(40, 30));
    // 32768 × 32768 pixels is refused with TooLarge rather than allocated.
    EXPECT_FALSE(kitResize(*image, 1 << 15, 1 << 15)) << "over the pixel limit";
    EXPECT_EQ(kitLastError(), KitError::TooLarge);

    auto grey = kitReduceColors(*image, 256, 8);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->bitCount(), 8);
    auto two = kitReduceColors(*grey, 2, 0);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->bitCount(), 1);
    auto sixteen = kitReduceColors(*image, 16, 0);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->bitCount(), 4);
    // Widening a 1-bit image maps a set bit to white 0xFFFFFF and a clear bit to black 0.
    auto wide = kitIncreaseColors(*two, 24);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->bitCount(), 24);
    EXPECT_EQ(kitPixel(*wide, 0, 0), kitPixel(*two, 0, 0) ? 0xFFFFFF : 0);
}

TEST(ImageKit, InPlaceChanges)
{
    // In a 13-pixel 1-bit row, byte 1 holds x = 8..12 in its top five bits. Its low three bits,
    // masked by 0x07, are padding that inverting must leave set.
    auto one = patternImage(13, 3, 1);
    auto before = kitCopy(*one);
    kitInvert(*one);
    EXPECT_EQ(kitPixel(*one, 0, 0), 1 - kitPixel(*before, 0, 0));
    EXPECT_EQ(one->scanLine(0)[1] & 0x07, 0x07) << "the padding stays white";

    auto grey = patternImage(16, 4, 8);
    auto darker = kitCopy(*grey);
    kitBrightness(*darker, -35);
    auto darkest = kitCopy(*grey);
    kitBrightness(*darkest, -50);
    auto clamped = kitCopy(*grey);
    kitBrightness(*clamped, -100);
    int darkened = 0;
    // Row 1 of the 16×4 pattern is compared pixel by pixel. No pixel may get brighter, and more
    // than half must get darker.
    for (int x = 0; x < 16; ++x) {
        EXPECT_LE(kitPixel(*darker, x, 1), kitPixel(*grey, x, 1));
        darkened += kitPixel(*darker, x, 1) < kitPixel(*grey, x, 1);
    }
    EXPECT_GT(darkened, 8);
    EXPECT_TRUE(sameImage(*darkest, *clamped)) << "amounts beyond 50 count as 50";
    auto oneBit = kitCopy(*before);
    // Brightness leaves a 1-bit image unchanged.
    kitBrightness(*oneBit, 30);
    EXPECT_TRUE(sameImage(*oneBit, *before));

    auto contrast = kitCopy(*grey);
    // Pattern pixel (0,0) is 0 and must stay 0 at full contrast.
    EXPECT_TRUE(kitContrast(*contrast, 100));
    EXPECT_EQ(kitPixel(*contrast, 0, 0), 0) << "0 stays black";
    // Contrast refuses the 1-bit image. Through ImageObject the refusal also shows the message
    // checked next.
    EXPECT_FALSE(kitContrast(*before, 50));
    SystemRecorder record;
    ImageObject object(kitCopy(*before));
    EXPECT_FALSE(object.adjustContrast(50));
    EXPECT_EQ(record->messages, QStringList{"Vellumo|Image must be at least 256 colors to apply contrasting"});
}

TEST(ImageKit, ClipboardCarriesTheImage)
{
    // Each depth must survive a trip through the system clipboard. Once the clipboard is cleared,
    // reading it fails with NoClipboardImage.
    for (int bits : {1, 8, 24}) {
        auto image = patternImage(9, 5, bits);
        ASSERT_TRUE(kitToClipboard(*image));
        EXPECT_TRUE(kitClipboardHasImage());
        auto back = kitFromClipboard();
        ASSERT_TRUE(back);
        EXPECT_TRUE(sameImage(*image, *back)) << bits;
    }
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(kitFromClipboard());
    EXPECT_EQ(kitLastError(), KitError::NoClipboardImage);
}

namespace {
// The callback is a plain function, so it shares its state with the test through these globals.
// The test resets them before each open. An answer of 1 lets the load go on and 0 cancels it, as
// the test shows.
QList<int> loadPercents;
int answer = 1;
int recordLoad(KitImage *image, int percent, int, int)
{
    EXPECT_NE(image, nullptr);
    loadPercents.append(percent);
    return answer;
}
} // namespace

TEST(ImageKit, LoadCallbackSeesTheRowsAndCanCancel)
{
    QTemporaryDir dir;
    const QString path = writeThreePageTiff(dir.filePath("three.tif"));
    kitSetLoadCallback(recordLoad);
    loadPercents.clear();
    answer = 1;
    EXPECT_TRUE(kitOpen(path));
    ASSERT_FALSE(loadPercents.isEmpty());
    EXPECT_EQ(loadPercents.last(), 100);
    // Percentages reported while loading never go down and end at 100.
    EXPECT_TRUE(std::is_sorted(loadPercents.begin(), loadPercents.end()));
    answer = 0;
    EXPECT_FALSE(kitOpen(path));
    EXPECT_EQ(kitLastError(), KitError::Cancelled);
    // Clearing the callback keeps later opens from reaching recordLoad and these globals.
    kitSetLoadCallback(nullptr);
}

// Destroying the KitImage that hCurrentImage points at sets hCurrentImage back to null.
TEST(ImageKit, FreedImagesLeaveNoCurrentImage)
{
    auto image = patternImage(4, 4, 8);
    hCurrentImage = image.get();
    image.reset();
    EXPECT_EQ(hCurrentImage, nullptr);
}

