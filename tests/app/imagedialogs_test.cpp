// The Image menu dialogs' rules and the open dialog's, without widgets:
// scroll steps and clamps, what OK, Cancel and "Copy to OCR Settings" keep
// and store, typed values, the Scale buttons and factor, the Colors choice,
// the preview's names, fit and statistics, and the folder remembered.
#include "support.h"

#include "core/imagedialogs.h"
#include "core/imageopen.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// A settings store on a temporary INI file whose backend records each write in writes. seed and
// stored go to the file directly through QSettings, so seeding adds nothing to writes.
struct Store
{
    TempIni ini;
    QStringList writes;
    VellumoSettings store{std::make_unique<RecordingBackend>(ini.file, writes)};
    FilterSettings settings;

    void seed(const char *key, const char *value) const
    {
        QSettings(ini.file, QSettings::IniFormat).setValue(QString::fromLatin1(key), QString::fromLatin1(value));
    }
    QString stored(const char *key) const
    {
        return QSettings(ini.file, QSettings::IniFormat).value(QString::fromLatin1(key)).toString();
    }
};

} // namespace

TEST(ImageDialogs, ScrollStepsFromTheBarsPosition)
{
    const struct
    {
        ScrollCode code;
        int expected;
    } cases[] = {{ScrollCode::LineLeft, 9},  {ScrollCode::LineRight, 11},     {ScrollCode::PageLeft, 0},
                 {ScrollCode::PageRight, 20}, {ScrollCode::ThumbTrack, 17},   {ScrollCode::ThumbPosition, 17},
                 {ScrollCode::Other, 4}};
    // Starting from position 10, a line step moves by 1 and a page step by 10. Both thumb codes
    // take the track value 17, and any other code answers the last argument, 4.
    for (const auto &c : cases)
        EXPECT_EQ(scrolledValue(c.code, 10, 17, 4), c.expected) << int(c.code);
    // Values are right-aligned in four characters and followed by four spaces.
    EXPECT_EQ(barValueText(7), "   7    ");
    EXPECT_EQ(barValueText(-35), " -35    ");
}

TEST(ImageDialogs, BinarizeEditsLiveOkStoresCancelAndCopyPutBack)
{
    Store s;
    s.seed("FilterConfig/WinSizeBin", "6");
    s.seed("FilterConfig/StrengthSizeBin", "1000"); // 1000 is no value
    s.settings.strengthSizeBin = 13;
    BinarizeModel model(s.settings, s.store);
    // initDialog takes the stored window size 6. The stored 1000 is not taken, so 13 stays in
    // memory.
    model.initDialog();
    EXPECT_EQ(s.settings.winSizeBin, 6) << "the stored value is taken";
    EXPECT_EQ(s.settings.strengthSizeBin, 13);

    // From 6, a page step left would give -4, which is raised to 2. A thumb at 30 is lowered to
    // 25.
    EXPECT_EQ(model.scrollWindowSize(ScrollCode::PageLeft, 6, 0), 2) << "window clamped to 2..25";
    EXPECT_EQ(model.scrollWindowSize(ScrollCode::ThumbTrack, 2, 30), 25);
    EXPECT_EQ(s.settings.winSizeBin, 25) << "in memory at once";
    EXPECT_EQ(model.scrollIntensity(ScrollCode::PageLeft, 5, 0), 5) << "a page step below the bar stays on it";
    EXPECT_EQ(model.scrollIntensity(ScrollCode::PageRight, 25, 0), 25);
    EXPECT_EQ(model.scrollIntensity(ScrollCode::LineLeft, 25, 0), 24);
    // Cancel puts back the values initDialog started from, 6 and 13, and writes nothing.
    model.cancel();
    EXPECT_EQ(s.settings.winSizeBin, 6);
    EXPECT_EQ(s.settings.strengthSizeBin, 13);
    EXPECT_TRUE(s.writes.isEmpty());

    model.initDialog();
    model.scrollWindowSize(ScrollCode::LineRight, 6, 0);
    model.scrollIntensity(ScrollCode::ThumbPosition, 13, 20);
    // Copy writes the chosen 7 and 20 under the OCR keys WinSize and StrengthSize, then puts the
    // Binarize values back as Cancel does.
    model.copyToOcrSettings();
    EXPECT_EQ(s.writes, (QStringList{"FilterConfig/WinSize=7", "FilterConfig/StrengthSize=20"}));
    EXPECT_EQ(s.settings.winSizeBin, 6) << "Binarize keeps its own values";
    EXPECT_EQ(s.settings.strengthSizeBin, 13);
    EXPECT_EQ(s.settings.winSize, 4) << "the pipeline's in-memory values wait for the next read";

    s.writes.clear();
    model.initDialog();
    model.scrollWindowSize(ScrollCode::LineLeft, 6, 0);
    // OK stores both Binarize values under their own keys, the changed 5 and the untouched 13, and
    // keeps 5 in memory.
    model.ok();
    EXPECT_EQ(s.writes, (QStringList{"FilterConfig/WinSizeBin=5", "FilterConfig/StrengthSizeBin=13"}));
    EXPECT_EQ(s.settings.winSizeBin, 5);
}

TEST(ImageDialogs, SharpenClampsToOneToTenAndCopiesRadiusAndDepth)
{
    Store s;
    SharpenModel model(s.settings, s.store);
    model.initDialog();
    EXPECT_EQ(model.amount(), 2) << "no stored value: the one in memory";
    // From 0, a line step left gives -1, which is raised to 1. From 5, a page step right gives 15,
    // which is lowered to 10.
    EXPECT_EQ(model.scroll(ScrollCode::LineLeft, 0, 0), 1);
    EXPECT_EQ(model.scroll(ScrollCode::PageRight, 5, 0), 10);
    EXPECT_EQ(model.scroll(ScrollCode::ThumbTrack, 5, 3), 3);
    model.cancel();
    EXPECT_EQ(s.settings.sharpenSizeBin, 2);

    s.seed("FilterConfig/SharpenSizeBin", "4");
    model.initDialog();
    EXPECT_EQ(model.amount(), 4);
    model.scroll(ScrollCode::LineRight, 4, 0);
    // Unlike Binarize, this Copy sets radiusSize and depthSize in memory as well as storing them,
    // and the radius takes the chosen 5.
    model.copyToOcrSettings();
    EXPECT_EQ(s.writes, (QStringList{"FilterConfig/RadiusSize=5", "FilterConfig/DepthSize=2"}));
    EXPECT_EQ(s.settings.radiusSize, 5);
    EXPECT_EQ(s.settings.depthSize, 2);
    EXPECT_EQ(s.settings.sharpenSizeBin, 4) << "then as Cancel";

    s.writes.clear();
    model.initDialog();
    model.scroll(ScrollCode::LineLeft, 4, 0);
    model.ok();
    // OK, after stepping 4 down to 3, stores only SharpenSizeBin.
    EXPECT_EQ(s.writes, QStringList{"FilterConfig/SharpenSizeBin=3"});
}

TEST(ImageDialogs, GammaStartsAtTheStoredValueAndKeepsToTheKitsRange)
{
    Store s;
    GammaModel model(s.settings, s.store);
    model.initDialog();
    EXPECT_EQ(model.amount(), 0) << "absent";
    // From 45, a page step of 10 would reach 55 or -55, and both are held to plus or minus 50.
    EXPECT_EQ(model.scroll(ScrollCode::PageRight, 45, 0), 50) << "not past what the kit takes";
    EXPECT_EQ(model.scroll(ScrollCode::PageLeft, -45, 0), -50);
    EXPECT_EQ(model.scroll(ScrollCode::LineRight, -50, 0), -49);
    // applied stores the amount under GammaMenu, which initDialog reads the next time the dialog
    // opens.
    model.applied();
    EXPECT_EQ(s.stored("FilterConfig/GammaMenu"), "-49");
    model.initDialog();
    EXPECT_EQ(model.amount(), -49) << "reopens at its last value";

    s.seed("FilterConfig/GammaMenu", "80");
    model.initDialog();
    EXPECT_EQ(model.amount(), 80) << "read as stored; the kit clamps what it applies";
    // The thumb sets 12, and Copy stores it under GammaSize and in memory.
    model.scroll(ScrollCode::ThumbTrack, 0, 12);
    s.writes.clear();
    model.copyToOcrSettings();
    EXPECT_EQ(s.writes, QStringList{"FilterConfig/GammaSize=12"});
    EXPECT_EQ(s.settings.gammaSize, 12);
}

TEST(ImageDialogs, RotateAnglesStayWithinTheirRange)
{
    RotateModel model;
    EXPECT_EQ(model.angle(), 1.0);
    // From 1, a line step left would reach 0, which the typed-angle rule also refuses. So the
    // angle stops at 0.01 while the bar shows 1.
    EXPECT_EQ(model.scroll(ScrollCode::LineLeft, 1, 0), 0.01) << "below the bar's start";
    EXPECT_EQ(model.barPosition(), 1);
    // 355 plus a page step of 10 passes 360, so the angle stops at 359.99. The bar shows the whole
    // degrees, 359.
    EXPECT_EQ(model.scroll(ScrollCode::PageRight, 355, 0), 359.99);
    EXPECT_EQ(model.barPosition(), 359);
    EXPECT_EQ(model.scroll(ScrollCode::Other, 100, 0), 359.99) << "other codes keep the angle";
    EXPECT_EQ(model.scroll(ScrollCode::ThumbTrack, 359, 90), 90.0);
    // Angles show two decimals followed by four trailing spaces.
    EXPECT_EQ(rotateAngleText(0.01), "0.01    ");
    EXPECT_EQ(rotateAngleText(90), "90.00    ");

    const struct
    {
        const char *typed;
        std::optional<double> angle;
    } typed[] = {{"0", std::nullopt},      {"0.01", 0.01},        {"359.99", 359.99}, {"360", std::nullopt},
                 {"-5", std::nullopt},     {" 12.5    ", 12.5},   {"abc", std::nullopt}, {"", std::nullopt}};
    // Typed angles are accepted from 0.01 to 359.99, with surrounding spaces ignored. Zero, 360,
    // negatives, words and an empty box give no value.
    for (const auto &t : typed)
        EXPECT_EQ(parseRotateAngle(QString::fromLatin1(t.typed)), t.angle) << t.typed;
    model.setAngle(0.29);
    // In double precision, 0.29 times 100 is 28.999999999999996, so cutting off the fraction would
    // give 28.
    EXPECT_EQ(model.hundredths(), 29) << "rounded, not cut to 28";
}

TEST(ImageDialogs, ContrastAndBrightnessClampTheirBars)
{
    ContrastModel contrast;
    // Both bars hold to -100..100. -95 less a page step of 10 stops at -100, and 99 plus one step
    // stops at 100.
    EXPECT_EQ(contrast.scroll(ScrollCode::PageLeft, -95, 0), -100);
    EXPECT_EQ(contrast.scroll(ScrollCode::LineRight, 99, 0), 100);
    BrightnessModel brightness;
    EXPECT_EQ(brightness.amount(), 0);
    EXPECT_EQ(brightness.scroll(ScrollCode::PageRight, 95, 0), 100);
    EXPECT_EQ(brightness.scroll(ScrollCode::ThumbTrack, 100, -100), -100);

    const struct
    {
        const char *typed;
        std::optional<int> value;
    } typed[] = {{"-100", -100}, {"100", 100}, {"101", std::nullopt}, {"5.5", std::nullopt}, {"", std::nullopt}};
    for (const auto &t : typed)
        EXPECT_EQ(parseWholeNumber(QString::fromLatin1(t.typed), ContrastRange), t.value) << t.typed;
}

TEST(ImageDialogs, ScaleButtonsSizesAndFactor)
{
    // Halving divides each side by 2 and drops the remainder, so 1001 by 501 gives 500 by 250.
    EXPECT_EQ(scaleDivided(QSize(1001, 501), 2), QSize(500, 250));
    EXPECT_EQ(scaleMultiplied(QSize(500, 250), 4), QSize(2000, 1000));
    // 3 by 1 divided by 4 would be 0 by 0, and each side is raised to 1.
    EXPECT_EQ(scaleDivided(QSize(3, 1), 4), QSize(1, 1)) << "never below 1";
    // 40000 by 20000 is over the pixel limit, and a width of 8000000000 does not fit in an int.
    // Both leave the size as it was.
    EXPECT_EQ(scaleMultiplied(QSize(20000, 10000), 2), QSize(20000, 10000)) << "past the pixel limit: unchanged";
    EXPECT_EQ(scaleMultiplied(QSize(2000000000, 1), 4), QSize(2000000000, 1));

    // Spaces around typed sizes are ignored. Zero, negative and non-numeric sizes are refused, as
    // are 20000 by 20000 for its pixel count and a width past the int range.
    EXPECT_EQ(parseScaleSize("640", " 480 "), QSize(640, 480));
    for (const auto &[w, h] : {std::pair{"0", "10"}, {"10", "-1"}, {"x", "10"}, {"20000", "20000"},
                               {"3000000000", "1"}})
        EXPECT_FALSE(parseScaleSize(QString::fromLatin1(w), QString::fromLatin1(h))) << w << " x " << h;

    // A ratio of 0.499 is made 0.5 and 0.2495 is made 0.25, while 0.498 and 0.249 are kept as they
    // are.
    EXPECT_EQ(scaleFactor(500, 1000), 0.5f);
    EXPECT_EQ(scaleFactor(499, 1000), 0.5f) << "just above 0.499";
    EXPECT_EQ(scaleFactor(498, 1000), 0.498f);
    EXPECT_EQ(scaleFactor(2495, 10000), 0.25f);
    EXPECT_EQ(scaleFactor(249, 1000), 0.249f) << "just below 0.249 in single precision";
    EXPECT_EQ(scaleFactor(2000, 1000), 2.0f);
}

TEST(ImageDialogs, ColorsChoiceAndWhatItMakes)
{
    // Only 2, 256 and 2^24 colours have a radio button. 16 colours gets -1, and colorsTarget maps
    // -1 to 0.
    EXPECT_EQ(colorsRadioFor(1 << 24), ColorsRadio24Bit);
    EXPECT_EQ(colorsRadioFor(256), ColorsRadio256);
    EXPECT_EQ(colorsRadioFor(2), ColorsRadio2);
    EXPECT_EQ(colorsRadioFor(16), -1);
    EXPECT_EQ(colorsTarget(-1), 0);

    const struct
    {
        int colors;
        int radio;
        ColorsAction::Kind kind;
        int value;
    } cases[] = {
        {1 << 24, ColorsRadio24Bit, ColorsAction::Nothing, 0}, {1 << 24, ColorsRadio2, ColorsAction::Reduce, 2},
        {1 << 24, ColorsRadio256, ColorsAction::Reduce, 256},  {256, ColorsRadio256, ColorsAction::Reduce, 256},
        {2, ColorsRadio24Bit, ColorsAction::Increase, 24},     {2, ColorsRadio256, ColorsAction::Increase, 8},
        {16, ColorsRadio2, ColorsAction::Reduce, 2},           {16, -1, ColorsAction::Nothing, 0},
    };
    // Reduce values are colour counts (2, 256), while Increase values are bit depths (24, 8). A
    // 24-bit page asked for 24 Bit does nothing, yet 256 colours asked for 256 still reduces. A
    // 16-colour page with no radio chosen does nothing.
    for (const auto &c : cases) {
        const ColorsAction action = colorsAction(c.colors, colorsTarget(c.radio));
        EXPECT_EQ(action.kind, c.kind) << c.colors << " to radio " << c.radio;
        EXPECT_EQ(action.value, c.value) << c.colors << " to radio " << c.radio;
    }
}

TEST(ImageOpenRules, PreviewNamesFitAndFolder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("page.png");
    ASSERT_EQ(kitSave(KitImage(30, 20, 8), file), KitError::None);
    const struct
    {
        QString name;
        QString kept;
        bool refused;
    } names[] = {{file, file, false},           {dir.filePath("absent.png"), "", false}, {dir.path(), "", true},
                 {dir.path() + "/", "", true},  {dir.filePath("*.tif"), "", false},       {"", "", false}};
    // An existing file is kept as the preview name. A missing file or a pattern clears the name
    // without refusing it. A folder, with or without a trailing slash, clears the name and is
    // refused.
    for (const auto &n : names) {
        const PreviewName checked = ValidatePreviewName(n.name);
        EXPECT_EQ(checked.name, n.kept) << n.name.toStdString();
        EXPECT_EQ(checked.refused, n.refused) << n.name.toStdString();
    }
    // A file whose name holds a pattern character is still not previewed.
    const QString odd = dir.filePath("odd?.png");
    ASSERT_TRUE(QFile::copy(file, odd));
    EXPECT_EQ(ValidatePreviewName(odd).name, "");
    EXPECT_TRUE(ValidatePreviewName(odd).refused);

    const struct
    {
        QSize image;
        QRect drawn;
    } fits[] = {{{100, 50}, {50, 75, 100, 50}},  {{1000, 500}, {0, 50, 200, 100}}, {{500, 1000}, {50, 0, 100, 200}},
                {{200, 200}, {0, 0, 200, 200}}, {{199, 100}, {0, 50, 200, 100}},  {{0, 10}, {}}};
    // In the 200 by 200 area, 100 by 50 is drawn at its own size and centred. 1000 by 500 and 500
    // by 1000 are shrunk to 200 on their long side and centred. 199 by 100 is drawn at 200 by 100.
    // A width of 0 gives an empty rectangle.
    for (const auto &f : fits)
        EXPECT_EQ(fitPreviewRect(QSize(200, 200), f.image), f.drawn) << f.image.width() << " x " << f.image.height();

    // The folder is returned without a trailing slash, and a bare file name gives an empty folder.
    EXPECT_EQ(rememberedFolder("/home/reader/scans/page1.tif"), "/home/reader/scans");
    EXPECT_EQ(rememberedFolder("page1.tif"), "");
}

TEST(ImageOpenRules, StatisticsOfAFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("page.tiff");
    ASSERT_EQ(kitSave(KitImage(64, 40, 1), file), KitError::None);
    // The name shown is the first argument, while the size in bytes is read from the file on disk.
    const ImageStatistics shown = imageStatistics("page.tiff", file, KitHeader{64, 40, 1, 0, 0});
    EXPECT_EQ(shown.name, "page.tiff");
    EXPECT_EQ(shown.size, QStringLiteral("%1 (bytes)").arg(QFileInfo(file).size()));
    EXPECT_EQ(shown.type, "iff") << "the last three characters";
    EXPECT_EQ(shown.colorDepth, "1-bit");
    EXPECT_EQ(shown.dimensions, "64(w) x 40(h)");
    EXPECT_EQ(shown.date.size(), 24) << "ctime's text without its newline: " << shown.date.toStdString();
    // The date text ends with the year of the file's last modification.
    EXPECT_EQ(shown.date.right(4), QString::number(QFileInfo(file).lastModified().date().year()));
    // The preview reports a load failure with the kit's own error text.
    EXPECT_EQ(previewErrorText(KitError::NotAnImage), kitErrorText(KitError::NotAnImage));
    EXPECT_TRUE(imageOpenFilter().contains("*.png"));
}
