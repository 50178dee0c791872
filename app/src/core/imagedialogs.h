// The Image menu dialogs' rules apart from their widgets: the steps and
// ranges of their bars, the checks of typed values, what OK, Cancel and
// "Copy to OCR Settings" keep and store, the Scale dialog's buttons and
// factor, and the Colors dialog's choice. The dialogs in the widgets layer
// only show what these decide.
#pragma once

#include "core/filtersettings.h"

#include <QSize>
#include <QString>

#include <optional>

// What moved a dialog's scroll bar.
enum class ScrollCode { LineLeft, LineRight, PageLeft, PageRight, ThumbTrack, ThumbPosition, Other };

// The value a scroll asks for: the bar's position - 1 or + 1 for a line,
// - 10 or + 10 for a page, the thumb's position for the thumb; any other
// code keeps the stored value.
int scrolledValue(ScrollCode code, int position, int thumb, int stored);

// The value labels beside the bars: "%4d    ".
QString barValueText(int value);

inline constexpr SettingRange BrightnessRange{-100, 100};
// The kit's brightness call takes -50..50: the Gamma dialog's values stay
// there.
inline constexpr SettingRange GammaMenuRange{-50, 50};
inline constexpr SettingRange SharpenBarRange{0, 5};
inline constexpr SettingRange SharpenSizeRange{1, 10};
inline constexpr SettingRange ContrastRange{-100, 100};
inline constexpr SettingRange RotateBarRange{1, 359};
inline constexpr double RotateMinimum = 0.01;
inline constexpr double RotateMaximum = 359.99;

// "Adjust Brightness": -100..100 from 0; the command applies the amount.
class BrightnessModel
{
public:
    int amount() const { return amount_; }
    int scroll(ScrollCode code, int position, int thumb);

private:
    int amount_ = 0;
};

// "Gamma Correction": starts at the stored "GammaMenu" (0 when absent).
class GammaModel
{
public:
    GammaModel(FilterSettings &settings, VellumoSettings &store);

    void initDialog();
    int amount() const { return amount_; }
    int scroll(ScrollCode code, int position, int thumb);
    // After the command: the amount, whatever its sign, as "GammaMenu".
    void applied();
    // The amount as the pipeline's "GammaSize", in memory and stored.
    void copyToOcrSettings();

private:
    FilterSettings &settings_;
    VellumoSettings &store_;
    int amount_ = 0;
};

// "Adjust Binarization": edits the Binarize command's in-memory window
// divisor and intensity live; OK stores them, Cancel puts back the values
// found when the dialog opened.
class BinarizeModel
{
public:
    BinarizeModel(FilterSettings &settings, VellumoSettings &store);

    // Takes the stored "WinSizeBin" and "StrengthSizeBin" where there are
    // any and remembers the values for Cancel.
    void initDialog();
    int windowSize() const { return settings_.winSizeBin; }
    int intensity() const { return settings_.strengthSizeBin; }
    // Both clamped to their bars' ranges (2..25, 5..25).
    int scrollWindowSize(ScrollCode code, int position, int thumb);
    int scrollIntensity(ScrollCode code, int position, int thumb);
    void ok();
    void cancel();
    // Stores the values as "WinSize" and "StrengthSize" (the pipeline's
    // in-memory values stay until the settings are next read), then Cancel.
    void copyToOcrSettings();

private:
    FilterSettings &settings_;
    VellumoSettings &store_;
    int savedWindowSize_ = 0;
    int savedIntensity_ = 0;
};

// "Adjust Sharpness": edits the Sharpen command's in-memory amount live.
class SharpenModel
{
public:
    SharpenModel(FilterSettings &settings, VellumoSettings &store);

    // Takes the stored "SharpenSizeBin" where there is one and remembers it.
    void initDialog();
    int amount() const { return settings_.sharpenSizeBin; }
    // Clamped to 1..10 (the bar shows 0..5).
    int scroll(ScrollCode code, int position, int thumb);
    void ok();
    void cancel();
    // The amount as the pipeline's "RadiusSize" and half of it as
    // "DepthSize", in memory and stored; then Cancel.
    void copyToOcrSettings();

private:
    FilterSettings &settings_;
    VellumoSettings &store_;
    int saved_ = 0;
};

// "Contrast adjustment": a percentage -100..100 from 0.
class ContrastModel
{
public:
    int percent() const { return percent_; }
    int scroll(ScrollCode code, int position, int thumb);
    void setPercent(int percent) { percent_ = percent; }

private:
    int percent_ = 0;
};

// "Rotate Image": an angle 0.01..359.99 from 1, in the edit as "%4.2f    ".
class RotateModel
{
public:
    double angle() const { return angle_; }
    void setAngle(double angle) { angle_ = angle; }
    // The step from the bar's position, then kept within 0.01..359.99.
    double scroll(ScrollCode code, int position, int thumb);
    // Where the bar shows the angle.
    int barPosition() const;
    // The angle in hundredths of a degree, rounded.
    int hundredths() const;

private:
    double angle_ = 1.0;
};
QString rotateAngleText(double angle);

// A typed whole number within the range; nothing when the text is not one
// or lies outside.
std::optional<int> parseWholeNumber(const QString &text, SettingRange range);
// A typed angle within 0.01..359.99.
std::optional<double> parseRotateAngle(const QString &text);
// What a dialog says when a typed value is refused.
QString wholeNumberRangeText(SettingRange range);
QString rotateAngleRangeText();

// "Scale Image": the buttons divide (integer) or multiply both numbers;
// sizes stay at least 1 x 1, and a multiplication that would pass the
// kit's pixel limit leaves them as they are.
QSize scaleDivided(QSize size, int divisor);
QSize scaleMultiplied(QSize size, int factor);
// Typed width and height: whole numbers of at least 1 whose product stays
// within the kit's pixel limit.
std::optional<QSize> parseScaleSize(const QString &width, const QString &height);
QString scaleSizeRangeText();
// The factor of an 8-bit scale, new width / old width in single precision;
// just above 0.499 up to 0.5 is exactly 0.5, just above 0.249 up to 0.25
// exactly 0.25.
float scaleFactor(int newWidth, int oldWidth);

// "Color Depth Management": the radio of a colour count (-1: none), the
// target of a radio, and what the command makes of an image of `colors`.
enum ColorsRadio { ColorsRadio24Bit = 0, ColorsRadio256 = 1, ColorsRadio2 = 2 };
int colorsRadioFor(int colors);
int colorsTarget(int radio);
struct ColorsAction
{
    enum Kind { Nothing, Reduce, Increase } kind = Nothing;
    int value = 0; // the colour count to reduce to, or the bits to raise to
};
ColorsAction colorsAction(int colors, int target);
// Option of the colour reductions of the Image menu (no dithering).
inline constexpr int ColorsOption = 8;
