// The EXIF reader on blocks the tests make inside a JPEG that Leptonica
// writes, on a JPEG that PIL writes as a camera does, on broken and hostile
// blocks (and a seeded mutation loop over them), and the Exif Info command.
#include "engine_stub.h"
#include "exif_blocks.h"
#include "gui_support.h"

#include "core/commands.h"
#include "core/exifreader.h"
#include "gui/pixmiradoc.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace exif_test;

namespace {

// Wraps one entry in a directory of its own, for the many cases below that need only a single tag.
std::shared_ptr<ExifDir> oneEntry(const ExifEntry &entry)
{
    return dir({entry});
}

// Formats the reader's result as the report text, so the tests compare the same lines the Exif
// Info box shows.
QString report(const ReadResult &read)
{
    return ExifInfoText(read.info);
}

// Counts as written only if the file opens and every byte goes out; a short write returns false,
// so a test cannot go on with a partial file.
bool writeFile(const QString &path, const Bytes &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace

// The same tree goes out once little-endian (false) and once big-endian (true), so any field read
// with the wrong byte order shows up as a different report.
TEST(ExifReader, EveryTagReadsAndBothByteOrdersGiveTheSameText)
{
    const ReadResult intel = readExif(jpegWith({exifApp1(*fullTree(), false)}));
    const ReadResult motorola = readExif(jpegWith({exifApp1(*fullTree(), true)}));
    ASSERT_TRUE(intel.walked) << intel.error;
    ASSERT_TRUE(intel.info.isExif);
    ASSERT_TRUE(motorola.info.isExif) << motorola.error;
    // The focal-plane resolution 520192/72 per inch over 2048 pixels: a
    // 7.2 mm sensor; 5.8 mm on it is 29 mm on 35 mm film.
    EXPECT_EQ(report(intel).toStdString(), "Camera make  : Quillcam\n"
                                           "Camera model : QC-200 Document Camera\n"
                                           "Date/Time    : 2021:03:04 05:06:07\n"
                                           "Exif version : 0230\n"
                                           "Width x Height   : 40 x 24\n"
                                           "X resolution (dpi) : 300.0\n"
                                           "Y resolution (dpi) : 300.0\n"
                                           "Orientation  : 6\n"
                                           "Flash used   : Yes\n"
                                           "Focal length :  5.8mm  (35mm equivalent: 29mm)\n"
                                           "CCD width    : 7.20mm\n"
                                           "Exposure time: 0.017 s  (1/60)\n"
                                           "Brightness : -0.500\n"
                                           "Aperture     : f/2.8\n"
                                           "Focus dist.  : 1.50m\n"
                                           "ISO equiv.   : 100\n"
                                           "Exposure bias:0.33\n"
                                           "Whitebalance : sunny\n"
                                           "Metering Mode: matrix\n"
                                           "Exposure     : program (auto)\n"
                                           "Jpeg Quality : fine\n"
                                           "Encoding      : Baseline\n\n");
    // Comparing the whole text, not single fields, makes every tag's decoding depend on the byte
    // order being handled alike.
    EXPECT_EQ(report(motorola), report(intel));
    EXPECT_STREQ(intel.info.comments, "a note");
    EXPECT_EQ(intel.info.thumbnailOffset, 8u);
    EXPECT_EQ(intel.info.thumbnailSize, 16u);
    EXPECT_EQ(intel.info.isColor, 1);
}

// Each case puts the first directory at a different offset from the TIFF header, with 8 and 16 as
// the accepted edges and 7 and 17 just outside them.
TEST(ExifReader, OnlyAFirstDirectoryOffsetOf8To16IsRead)
{
    const struct
    {
        uint32_t offset;
        bool read;
    } cases[] = {{8, true}, {16, true}, {7, false}, {17, false}, {20, false}};
    for (const auto &c : cases) {
        const ReadResult read =
            readExif(jpegWith({exifApp1(*oneEntry(ExifEntry::ascii(271, "Quillcam")), false, c.offset)}));
        EXPECT_EQ(read.info.isExif, c.read) << "offset " << c.offset;
        // A refused offset leaves the make empty, so no entry past the bad offset was read.
        EXPECT_EQ(std::string(read.info.cameraMake), c.read ? "Quillcam" : "") << "offset " << c.offset;
        if (!c.read) {
            EXPECT_EQ(read.error, "Suspicious offset of first IFD value");
        }
    }
}

TEST(ExifReader, ApexShutterSpeedAndSmallIsoValues)
{
    // Tag 37377 is a signed rational APEX shutter speed: 8 means 2^-8 s, that is 1/256 s, shown
    // rounded as 0.004. ISO 2 is below 50, so it is multiplied by 200 to give 400.
    const ReadResult apex = readExif(jpegWith({exifApp1(
        *dir({ExifEntry::number(34855, 3, 2), ExifEntry::rational(37377, 8, 1, true)}), true)}));
    ASSERT_TRUE(apex.info.isExif) << apex.error;
    EXPECT_TRUE(report(apex).contains("Exposure time: 0.004 s  (1/256)\n"));
    EXPECT_TRUE(report(apex).contains("ISO equiv.   : 400\n"));

    // A stored exposure time wins over the shutter speed.
    const ReadResult both = readExif(jpegWith({exifApp1(
        *dir({ExifEntry::rational(33434, 1, 30), ExifEntry::rational(37377, 8, 1, true)}), false)}));
    // With both tags present, 1/30 is shown and not 1/256, so the stored exposure time is used
    // first.
    EXPECT_TRUE(report(both).contains("Exposure time: 0.033 s  (1/30)\n"));

    // Below 50 the value counts in steps of 200; negative or out-of-range
    // values are not multiplied and show nothing.
    const struct
    {
        uint16_t format;
        int64_t value;
        int iso;
    } isos[] = {{3, 49, 9800}, {3, 50, 50}, {3, 0, 0}, {8, -3, 0}, {9, INT32_MIN, 0}, {4, 0xFFFFFFFF, 0}};
    for (const auto &c : isos) {
        // Each value is the only entry, so the ISO field depends on nothing else in the block.
        const ReadResult read = readExif(jpegWith({exifApp1(*oneEntry(ExifEntry::number(34855, c.format, c.value)), false)}));
        EXPECT_EQ(read.info.isoEquivalent, c.iso) << c.value;
    }
}

// The sensor's width from the image's pixel width and the focal-plane
// resolution in each unit, shown in millimetres, with the focal length's
// 35 mm equivalent (focal length / width x 36).
TEST(ExifReader, CcdWidthAndThe35mmEquivalentAreInMillimetres)
{
    // Worked through for inches: 520192/72 is about 7224.9 pixels per inch, so 2048 pixels span
    // 0.2835 in = 7.2 mm, and 5.8 / 7.2 x 36 = 29. For centimetres: 3000 / (300000/236) = 2.36 cm
    // = 23.6 mm, and 35 / 23.6 x 36 = 53.4, shown as 53. For micrometres: 1000 / (1/5) = 5000 um =
    // 5 mm, and 4 / 5 x 36 = 28.8, shown as 29.
    const struct
    {
        const char *name;
        int64_t pixels;
        int64_t resolution[2]; // pixels per unit, a rational
        int unit;
        int64_t focal[2]; // millimetres, a rational
        const char *focalLine;
        const char *ccdLine;
    } cases[] = {
        {"inches", 2048, {520192, 72}, 2, {58, 10}, "Focal length :  5.8mm  (35mm equivalent: 29mm)\n",
         "CCD width    : 7.20mm\n"},
        {"no unit, counted as inches", 2272, {2272000, 280}, 1, {58, 10},
         "Focal length :  5.8mm  (35mm equivalent: 29mm)\n", "CCD width    : 7.11mm\n"},
        {"centimetres", 3000, {300000, 236}, 3, {35, 1}, "Focal length : 35.0mm  (35mm equivalent: 53mm)\n",
         "CCD width    : 23.60mm\n"},
        {"millimetres", 4000, {4000, 36}, 4, {50, 1}, "Focal length : 50.0mm  (35mm equivalent: 50mm)\n",
         "CCD width    : 36.00mm\n"},
        {"micrometres", 1000, {1, 5}, 5, {4, 1}, "Focal length :  4.0mm  (35mm equivalent: 29mm)\n",
         "CCD width    : 5.00mm\n"},
    };
    for (const auto &c : cases)
        for (bool motorola : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (motorola ? ", big-endian" : ", little-endian"));
            // The height is three quarters of the width, and X and Y share one resolution. The
            // unit is a short, so only its value changes the result.
            auto exifIfd = dir({
                ExifEntry::rational(37386, c.focal[0], c.focal[1]),
                ExifEntry::number(40962, 4, c.pixels),
                ExifEntry::number(40963, 4, c.pixels * 3 / 4),
                ExifEntry::rational(41486, c.resolution[0], c.resolution[1]),
                ExifEntry::rational(41487, c.resolution[0], c.resolution[1]),
                ExifEntry::number(41488, 3, c.unit),
            });
            const ReadResult read =
                readExif(jpegWith({exifApp1(*dir({ExifEntry::directory(34665, exifIfd)}), motorola)}));
            ASSERT_TRUE(read.info.isExif) << read.error;
            const QString text = report(read);
            EXPECT_TRUE(text.contains(QString::fromLatin1(c.focalLine))) << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromLatin1(c.ccdLine))) << text.toStdString();
        }
}

// A camera's first directory holds the image's resolution and the next one
// the thumbnail's (72 dpi, mostly): the report shows the image's.
TEST(ExifReader, TheResolutionIsTheImagesNotTheThumbnails)
{
    // In the centimetre case, 118 pixels per cm x 2.54 is 299.72 dpi, shown as 299.7. The
    // thumbnail's 28 per cm and 72 per inch must never appear.
    const struct
    {
        const char *name;
        std::vector<ExifEntry> image;
        std::vector<ExifEntry> thumbnail;
        const char *lines; // the resolution lines, empty for none
    } cases[] = {
        {"both in inches",
         {ExifEntry::rational(282, 300, 1), ExifEntry::rational(283, 300, 1), ExifEntry::number(296, 3, 2)},
         {ExifEntry::rational(282, 72, 1), ExifEntry::rational(283, 72, 1), ExifEntry::number(296, 3, 2)},
         "X resolution (dpi) : 300.0\nY resolution (dpi) : 300.0\n"},
        {"the image's in centimetres",
         {ExifEntry::rational(282, 118, 1), ExifEntry::rational(283, 118, 1), ExifEntry::number(296, 3, 3)},
         {ExifEntry::rational(282, 72, 1), ExifEntry::rational(283, 72, 1), ExifEntry::number(296, 3, 2)},
         "X resolution (dpi) : 299.7\nY resolution (dpi) : 299.7\n"},
        {"a thumbnail in centimetres",
         {ExifEntry::rational(282, 600, 1), ExifEntry::rational(283, 600, 1), ExifEntry::number(296, 3, 2)},
         {ExifEntry::rational(282, 28, 1), ExifEntry::rational(283, 28, 1), ExifEntry::number(296, 3, 3)},
         "X resolution (dpi) : 600.0\nY resolution (dpi) : 600.0\n"},
        {"only the thumbnail's", {ExifEntry::ascii(271, "Quillcam")},
         {ExifEntry::rational(282, 72, 1), ExifEntry::rational(283, 72, 1), ExifEntry::number(296, 3, 2)}, ""},
    };
    for (const auto &c : cases)
        for (bool motorola : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (motorola ? ", big-endian" : ", little-endian"));
            std::vector<ExifEntry> thumbnailEntries = c.thumbnail;
            // Tags 513 and 514 give the thumbnail an offset of 8 and a size of 16. Checking that
            // size proves the second directory was walked, even when its resolution is not shown.
            thumbnailEntries.push_back(ExifEntry::number(513, 4, 8));
            thumbnailEntries.push_back(ExifEntry::number(514, 4, 16));
            auto first = dir(c.image);
            // Linking the list as the first directory's next one makes it the second directory,
            // where a camera keeps its thumbnail.
            first->next = dir(thumbnailEntries);
            const ReadResult read = readExif(jpegWith({exifApp1(*first, motorola)}));
            ASSERT_TRUE(read.info.isExif) << read.error;
            EXPECT_EQ(read.info.thumbnailSize, 16u) << "the thumbnail's directory is read";
            const QString text = report(read);
            const qsizetype from = text.indexOf("Width x Height");
            const qsizetype to = text.indexOf("Flash used");
            ASSERT_TRUE(from >= 0 && to > from) << text.toStdString();
            // This keeps only the lines between the size line and the flash line, with the size
            // line itself dropped. When neither resolution line is printed, the result is empty,
            // which matches the last case.
            const QString afterSize = text.mid(from, to - from).section(u'\n', 1);
            EXPECT_EQ(afterSize.toStdString(), c.lines) << text.toStdString();
        }
}

// A focal length of 10^9 mm on the 7.2 mm sensor of the earlier test gives an equivalent of about
// 5 x 10^9 mm. That does not fit, so only the focal length is printed.
TEST(ExifReader, NumbersOutOfRangeShowNoFractionOrEquivalent)
{
    // 1/(2^31 - 1) s: its fraction does not fit; a 10^9 mm lens on a
    // 7.2 mm sensor has no 35 mm equivalent that fits.
    const ReadResult read = readExif(jpegWith({exifApp1(*dir({
        ExifEntry::rational(33434, 1, 0x7FFFFFFF),
        ExifEntry::rational(37386, 1000000000, 1),
        ExifEntry::number(40962, 4, 2048),
        ExifEntry::rational(41486, 520192, 72),
        ExifEntry::number(41488, 3, 2),
    }), false)}));
    ASSERT_TRUE(read.info.isExif) << read.error;
    const QString text = report(read);
    // The trailing space before the newline is where the 1/N fraction would go; 1/(2^31 - 1) s
    // rounds to 0.000 and gets no fraction.
    EXPECT_TRUE(text.contains("Exposure time: 0.000 s \n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Focal length : 1000000000.0mm\n")) << text.toStdString();

    // Negative times and shutter speeds of 2^-1000 s give no fraction.
    const ReadResult negative = readExif(jpegWith({exifApp1(*dir({ExifEntry::rational(33434, -1, 100, true)}), false)}));
    // The time is a signed rational, so -1/100 is read as negative and is printed without a
    // fraction.
    EXPECT_TRUE(report(negative).contains("Exposure time:-0.010 s \n")) << report(negative).toStdString();
    // An APEX value of 1000 means 2^-1000 s, and then no exposure line is printed at all, not even
    // one without a fraction.
    const ReadResult fast = readExif(jpegWith({exifApp1(*dir({ExifEntry::rational(37377, 1000, 1, true)}), false)}));
    EXPECT_FALSE(report(fast).contains("Exposure time")) << report(fast).toStdString();
}

TEST(ExifReader, CommentSegmentsKeepAtMost998Characters)
{
    Bytes long_(1498);
    // The repeating alphabet makes the cut point visible: any loss or shift in the first 998 bytes
    // changes the compared string.
    for (size_t i = 0; i < long_.size(); ++i)
        long_[i] = uint8_t('a' + i % 26);
    const ReadResult read = readExif(jpegWith({segment(0xFE, long_)}));
    ASSERT_TRUE(read.walked) << read.error;
    EXPECT_EQ(std::string(read.info.comments), std::string(long_.begin(), long_.begin() + 998));

    // CR before LF goes, other control bytes become '?'; a second comment
    // is dropped.
    const Bytes first{'a', '\r', '\n', 'b', '\r', 'c', 1, '\t', 0xE9};
    const ReadResult two = readExif(jpegWith({segment(0xFE, first), segment(0xFE, {'z'})}));
    // The CR before LF is removed, the lone CR and byte 1 become '?', and the tab and byte 0xE9
    // stay as they are. The second comment, 'z', is never appended.
    EXPECT_EQ(std::string(two.info.comments), "a\nb?c?\t\xE9");
    EXPECT_FALSE(two.info.isExif);
}

TEST(ExifReader, TwentyOneSectionsBeforeTheScanGiveNothing)
{
    // Twenty APP2 blocks come before the EXIF block, so it is the twenty-first section added. The
    // walk then stops before it and reports the section limit.
    std::vector<Bytes> segments(20, segment(0xE2, {'I', 'C', 'C'}));
    segments.push_back(exifApp1(*oneEntry(ExifEntry::ascii(271, "Quillcam")), false));
    const ReadResult read = readExif(jpegWith(segments));
    EXPECT_FALSE(read.walked);
    EXPECT_EQ(read.error, "Too many sections in jpg file");
    EXPECT_FALSE(read.info.isExif);
    EXPECT_STREQ(read.info.cameraMake, "");

    // APP0 and APP1 blocks that are not EXIF are dropped and do not count.
    std::vector<Bytes> dropped(30, segment(0xE0, {'J', 'F', 'I', 'F', 0}));
    dropped.push_back(segment(0xE1, {'h', 't', 't', 'p'}));
    dropped.push_back(exifApp1(*oneEntry(ExifEntry::ascii(271, "Quillcam")), false));
    const ReadResult kept = readExif(jpegWith(dropped));
    EXPECT_TRUE(kept.walked) << kept.error;
    EXPECT_STREQ(kept.info.cameraMake, "Quillcam");
}

// Broken and hostile blocks: each ends the way it should, reads nothing it
// should not, and (in the sanitizer build) reads no byte outside its block.
TEST(ExifReader, BrokenBlocksAreRefusedWithinTheirBounds)
{
    auto ifd0 = [](std::vector<ExifEntry> entries) { return dir(std::move(entries)); };
    auto self = dir({ExifEntry::ascii(271, "Loop")});
    // A directory whose next link points back to itself; the reader has to detect the link and
    // must not loop.
    self->next = self; // the next directory is itself
    auto subLoop = dir({ExifEntry::ascii(272, "Sub")});
    // The directory holds a sub-directory entry that points back to itself.
    subLoop->entries.push_back(ExifEntry::directory(34665, subLoop));
    // This nests ExifMaxDepth + 1 sub-directory levels above the deepest one, one more than
    // atDepth(ExifMaxDepth), so the two cases meet at the limit.
    auto nest = [] {
        auto deepest = dir({ExifEntry::ascii(271, "Deep")});
        std::shared_ptr<ExifDir> top = deepest;
        for (int depth = 0; depth < ExifMaxDepth + 1; ++depth)
            top = dir({ExifEntry::directory(34665, top)});
        return top;
    };
    auto atDepth = [](int depth) {
        std::shared_ptr<ExifDir> top = dir({ExifEntry::ascii(271, "Deep")});
        for (int i = 0; i < depth; ++i)
            top = dir({ExifEntry::directory(34665, top)});
        return top;
    };

    const struct
    {
        const char *name;
        Bytes app1;
        bool exif;
        const char *error;
        const char *make;
    } cases[] = {
        {"offset past the block, its sum wrapping in 32 bits",
         exifApp1(*ifd0({{271, 2, 0x20, {}, {0xF0, 0xFF, 0xFF, 0xFF}, {}}}), false), false,
         "Illegal pointer offset value in EXIF.", ""},
        {"component count whose byte count wraps in 32 bits",
         exifApp1(*ifd0({{37386, 5, 0x20000001, {1, 1}, {}, {}}}), false), false,
         "Illegal pointer offset value in EXIF.", ""},
        {"unknown format", exifApp1(*ifd0({{271, 13, 1, {0}, {}, {}}}), true), false,
         "Illegal format code in EXIF dir", ""},
        {"next directory is itself", exifApp1(*self, false), true, "Illegal subdirectory link", "Loop"},
        {"sub-directory is itself", exifApp1(*subLoop, true), true, "Illegal subdirectory link", ""},
        {"nested deeper than the limit", exifApp1(*nest(), false), true, "EXIF directories nested too deeply",
         ""},
        {"nested to the limit", exifApp1(*atDepth(ExifMaxDepth), false), true, "", "Deep"},
        {"a short text value inside its entry", exifApp1(*ifd0({{271, 2, 2, {}, {'Q', 'c', 'X', 'Y'}, {}}}), true),
         true, "", "Qc"},
        {"a block too short for its header", segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0}), false,
         "Incorrect Exif header", ""},
        {"a bad byte order", segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}), false,
         "Invalid Exif alignment marker.", ""},
        {"not 42", segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}), false,
         "Invalid Exif start (1)", ""},
    };
    // The blocks are already encoded into the table, so the cycles are cut here; a shared_ptr that
    // points to itself would never be freed.
    self->next.reset(); // the loops are written: let the trees go
    subLoop->entries.pop_back();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = readExif(jpegWith({c.app1}));
        EXPECT_EQ(read.info.isExif, c.exif);
        EXPECT_EQ(read.error, c.error);
        EXPECT_STREQ(read.info.cameraMake, c.make);
    }

    // A directory claiming more entries than the block holds.
    Bytes counted = exifApp1(*ifd0({ExifEntry::ascii(271, "Quillcam")}), false);
    // The APP1 marker and length take 4 bytes, "Exif" and two zeros take 6, and the TIFF header
    // takes 8. The next byte is the count's low byte in little-endian order, and 255 entries
    // cannot fit in the block.
    counted[4 + 6 + 8] = 0xFF; // the first directory's entry count, low byte
    const ReadResult oversized = readExif(jpegWith({counted}));
    EXPECT_FALSE(oversized.info.isExif);
    EXPECT_EQ(oversized.error, "Illegally sized directory");

    // A frame header too short to hold a size is not read; the real one
    // after it is.
    const ReadResult frame = readExif(jpegWith({segment(0xC0, {8, 0})}));
    EXPECT_TRUE(frame.walked) << frame.error;
    EXPECT_EQ(frame.info.width, 40);

    // Files that end early or never start.
    const Bytes &jpeg = leptonicaJpeg();
    // Thirty bytes cut the Leptonica file off inside its headers.
    EXPECT_EQ(readExif(Bytes(jpeg.begin(), jpeg.begin() + 30)).error, "Premature end of file?");
    // The end-of-image marker comes before any scan.
    EXPECT_EQ(readExif(Bytes{0xFF, 0xD8, 0xFF, 0xD9, 0, 2}).error, "No image in jpeg!");
    // After the start marker, nothing but 0xFF fill bytes follow, with no marker byte among them.
    EXPECT_EQ(readExif(Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).error,
              "too many padding unsigned chars");
    // A segment length of 1 is shorter than the two bytes the length field itself takes.
    EXPECT_EQ(readExif(Bytes{0xFF, 0xD8, 0xFF, 0xE2, 0, 1}).error, "invalid marker");
    // Without the start-of-image marker the walk never begins.
    EXPECT_FALSE(readExif(Bytes{'G', 'I', 'F', '8'}).walked);
}

TEST(ExifReader, CameraLikeJpegFromPil)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("camera.jpg");
    QProcess python;
    python.start(QStringLiteral(VELLUMO_PYTHON3), {QStringLiteral(VELLUMO_CAMERA_JPEG_SCRIPT), file});
    // Allows the script a minute to write the file before the test gives up.
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString()
                                    << " (tools/setup.sh installs python3-pil)";
    SystemRecorder record;
    ShowExifInfo(file);
    ASSERT_EQ(record->messages.size(), 1);
    const QString shown = record->messages[0];
    // The caption and the text are joined by '|' in the recorded message, so only the first
    // expected line carries the "EXIF|" prefix.
    for (const char *line : {"EXIF|Camera make  : Quillcam\n", "Camera model : QC-200 Document\n",
                             "Date/Time    : 2024:05:06 07:08:09\n", "Width x Height   : 64 x 48\n",
                             "Exposure time: 0.008 s  (1/125)\n", "ISO equiv.   : 400\n"})
        EXPECT_TRUE(shown.contains(QString::fromLatin1(line))) << line << " in\n" << shown.toStdString();
}

TEST(ExifReader, ShowExifInfoSaysWhenThereIsNone)
{
    QTemporaryDir dir;
    SystemRecorder record;
    const QString plain = dir.filePath("plain.jpg");
    ASSERT_TRUE(writeFile(plain, leptonicaJpeg()));
    ShowExifInfo(plain);
    const QString exif = dir.filePath("exif.jpg");
    ASSERT_TRUE(writeFile(exif, jpegWith({exifApp1(*oneEntry(ExifEntry::ascii(271, "Quillcam")), false)})));
    ShowExifInfo(exif);
    // A missing file and an empty path add no message, which is why exactly two are recorded.
    ShowExifInfo(dir.filePath("missing.jpg")); // no message
    ShowExifInfo(QString());
    ASSERT_EQ(record->messages.size(), 2);
    EXPECT_EQ(record->messages[0], "EXIF|No EXIF information found!");
    EXPECT_TRUE(record->messages[1].startsWith("EXIF|Camera make  : Quillcam\n"));
    // The global keeps what the last successful read found, here the EXIF file's make.
    EXPECT_STREQ(gExifInfo.cameraMake, "Quillcam");
}

// Mutations of the blocks above, seeded so that a failure can be run
// again; bench/exif_mutate runs longer campaigns. Under the sanitizers any
// read outside a block stops the test.
TEST(ExifReader, MutationLoopFindsNoFault)
{
    // The default seed makes every run repeat the same inputs. Setting VELLUMO_EXIF_SEED replays a
    // run that failed.
    const uint32_t seed = qEnvironmentVariableIsSet("VELLUMO_EXIF_SEED")
                              ? uint32_t(qEnvironmentVariableIntValue("VELLUMO_EXIF_SEED"))
                              : 49u;
    const int inputs = 20000;
    ExifMutator mutator(seed);
    int exif = 0;
    for (int i = 0; i < inputs; ++i) {
        const Bytes file = mutator.next();
        const ReadResult read = readExif(file);
        exif += read.info.isExif;
        // An empty string means the read info broke none of the rules brokenInvariant checks. The
        // input index and the seed are enough to rebuild the failing input.
        const std::string broken = brokenInvariant(read.info);
        ASSERT_EQ(broken, "") << "input " << i << " of seed " << seed;
    }
    std::printf("exif mutation loop: %d inputs tried (seed %u), %d read as EXIF\n", inputs, seed, exif);
    // Both sides are reached: blocks still read and blocks refused.
    EXPECT_GT(exif, inputs / 20);
    EXPECT_LT(exif, inputs);
}

TEST(ExifInfoCommand, ReportsTheActiveDocumentsFile)
{
    QTemporaryDir dir;
    SystemRecorder record;
    StartedProgram program({{"FilterConfig/AutoOCR", "0"}});
    EngineStub engine;
    MainFrame *frame = program.frame();
    frame->updateCommands();
    // With no document open, the command is disabled.
    EXPECT_FALSE(frame->commandAction(Command::ExifInfo)->isEnabled());

    const QString file = dir.filePath("page.jpg");
    ASSERT_TRUE(writeFile(file, jpegWith({exifApp1(*oneEntry(ExifEntry::ascii(272, "QC-200")), true)})));
    ASSERT_TRUE(frame->openDocumentFile(file));
    frame->updateCommands();
    EXPECT_TRUE(frame->commandAction(Command::ExifInfo)->isEnabled());
    ASSERT_TRUE(frame->sendCommand(Command::ExifInfo));
    ASSERT_EQ(record->messages.size(), 1);
    EXPECT_TRUE(record->messages[0].contains("Width x Height   : 40 x 24\n")) << record->messages[0].toStdString();
    // The block holds only the model tag (272), so the make line is absent, while the size still
    // comes from the JPEG's own frame.
    EXPECT_FALSE(record->messages[0].contains("Camera make")); // no make: neither line

    // A page made in the program has no file: nothing is shown.
    program.app->documents()->newDocument(std::make_unique<ImageObject>(std::make_unique<KitImage>(8, 8, 8)),
                                          QStringLiteral("Untitled"));
    // The command still reports success for a document with no file, but no message is added.
    ASSERT_TRUE(frame->sendCommand(Command::ExifInfo));
    EXPECT_EQ(record->messages.size(), 1);
}

// With speech on, the report is read out while its box is open; closing
// the box ends that reading (the report takes half a minute to say).
TEST(ExifInfoCommand, ClosingTheReportEndsItsSpeech)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("page.jpg");
    ASSERT_TRUE(writeFile(file, jpegWith({exifApp1(*fullTree(), false)})));
    for (const char *speech : {"0", "1"}) {
        SCOPED_TRACE(speech);
        SystemRecorder record;
        StartedProgram program({{"FilterConfig/AutoOCR", "0"}, {"FilterConfig/F1Speech", speech}});
        // What had been said and stopped while the box was open.
        static QByteArrayList spokenWhileOpen, silencedWhileOpen;
        // Each pass resets them to a sentinel, so a box that was never shown cannot pass as an
        // empty list.
        spokenWhileOpen = silencedWhileOpen = {QByteArray("unset")};
        // The replacement records the speech state at the moment the box is shown, which is while
        // it is open.
        appSystem().showBox = [](const QString &caption, const QString &text, MessageIcon) {
            recorded().messages.append(caption + u'|' + text);
            spokenWhileOpen = recorded().spoken;
            silencedWhileOpen = recorded().silenced;
        };
        ASSERT_TRUE(program.frame()->openDocumentFile(file));
        // Clearing here drops anything said while opening the file, so only the report's speech is
        // compared.
        record->spoken.clear();
        ASSERT_TRUE(program.frame()->sendCommand(Command::ExifInfo));
        ASSERT_EQ(record->messages.size(), 1);
        const QByteArray report = record->messages[0].section(u'|', 1).toLatin1();
        ASSERT_TRUE(report.startsWith("Camera make  : Quillcam\n"));
        // Nothing was stopped while the box was open, in either setting.
        EXPECT_TRUE(silencedWhileOpen.isEmpty()) << "heard while the box is open";
        if (speech[0] == '1') {
            EXPECT_EQ(spokenWhileOpen, QByteArrayList{report});
            EXPECT_EQ(record->spoken, QByteArrayList{report});
            // Once the box is closed, the speech of the report has been stopped, and only that one
            // speech.
            EXPECT_EQ(record->silenced, QByteArrayList{report}) << "and no longer once it is closed";
        } else {
            EXPECT_TRUE(record->spoken.isEmpty());
            EXPECT_TRUE(record->silenced.isEmpty());
        }
    }
}
