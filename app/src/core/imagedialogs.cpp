/*
 * Holds the arithmetic and rules behind the image dialogs, apart from their widgets. Every scroll
 * handler turns a scroll code into a position through scrolledValue and keeps it within its range.
 * Most handlers then store it and return it, so the bar shows exactly what was kept. The binarize
 * and sharpen models edit FilterSettings live and save a copy in initDialog: ok() stores the keys,
 * cancel() puts the copy back, and copyToOcrSettings writes the OCR keys and then cancels. The
 * rest checks typed values and works out scale sizes and color targets.
 */
#include "core/imagedialogs.h"

#include "core/imagekit.h"

#include <algorithm>
#include <cmath>

namespace {

int clamped(int value, SettingRange range)
{
    // A value outside the range takes the nearer end: 30 in WinSizeRange gives 25, and 0 gives 2.
    return std::clamp(value, range.low, range.high);
}

} // namespace

// Line steps move one and page steps ten from the bar's position, and thumb codes take the thumb's
// position. Any other code keeps the stored value. PageLeft at 8 gives -2, which the callers that
// clamp raise to their low end.
int scrolledValue(ScrollCode code, int position, int thumb, int stored)
{
    switch (code) {
    case ScrollCode::LineLeft: return position - 1;
    case ScrollCode::LineRight: return position + 1;
    case ScrollCode::PageLeft: return position - 10;
    case ScrollCode::PageRight: return position + 10;
    case ScrollCode::ThumbTrack:
    case ScrollCode::ThumbPosition: return thumb;
    case ScrollCode::Other: break;
    }
    return stored;
}

QString barValueText(int value)
{
    // Right-aligned in four places and followed by four spaces: -35 gives " -35    ".
    return QString::asprintf("%4d    ", value);
}

// ----------------------------------------------------------- Brightness

int BrightnessModel::scroll(ScrollCode code, int position, int thumb)
{
    return amount_ = clamped(scrolledValue(code, position, thumb, amount_), BrightnessRange);
}

// ---------------------------------------------------------------- Gamma

GammaModel::GammaModel(FilterSettings &settings, VellumoSettings &store) : settings_(settings), store_(store) {}

void GammaModel::initDialog()
{
    // Starts from the stored key, or 0 when it is absent, not from settings_.gammaMenu.
    amount_ = store_.integer(VellumoKey::GammaMenu).value_or(0);
}

int GammaModel::scroll(ScrollCode code, int position, int thumb)
{
    return amount_ = clamped(scrolledValue(code, position, thumb, amount_), GammaMenuRange);
}

void GammaModel::applied()
{
    settings_.gammaMenu = amount_;
    store_.setInteger(VellumoKey::GammaMenu, amount_);
}

void GammaModel::copyToOcrSettings()
{
    // Sets the OCR gamma key, which the OCR dialog reads when it opens next.
    settings_.gammaSize = amount_;
    store_.setInteger(VellumoKey::GammaSize, amount_);
}

// ------------------------------------------------------------- Binarize

BinarizeModel::BinarizeModel(FilterSettings &settings, VellumoSettings &store) : settings_(settings), store_(store)
{
}

void BinarizeModel::initDialog()
{
    // An absent key keeps the value in memory. The copies for Cancel are taken after this re-read,
    // so Cancel returns to what the dialog opened with.
    if (const std::optional<int> stored = store_.integer(VellumoKey::WinSizeBin))
        settings_.winSizeBin = *stored;
    if (const std::optional<int> stored = store_.integer(VellumoKey::StrengthSizeBin))
        settings_.strengthSizeBin = *stored;
    savedWindowSize_ = settings_.winSizeBin;
    savedIntensity_ = settings_.strengthSizeBin;
}

int BinarizeModel::scrollWindowSize(ScrollCode code, int position, int thumb)
{
    // Memory changes on every scroll. Only ok() stores the value, and only cancel() undoes it.
    return settings_.winSizeBin = clamped(scrolledValue(code, position, thumb, settings_.winSizeBin), WinSizeRange);
}

int BinarizeModel::scrollIntensity(ScrollCode code, int position, int thumb)
{
    // Kept on the bar: page steps past its ends gave strengths the bar
    // cannot show, and below 0 a white page turned black.
    return settings_.strengthSizeBin =
               clamped(scrolledValue(code, position, thumb, settings_.strengthSizeBin), StrengthSizeRange);
}

void BinarizeModel::ok()
{
    store_.setInteger(VellumoKey::WinSizeBin, settings_.winSizeBin);
    store_.setInteger(VellumoKey::StrengthSizeBin, settings_.strengthSizeBin);
}

void BinarizeModel::cancel()
{
    settings_.winSizeBin = savedWindowSize_;
    settings_.strengthSizeBin = savedIntensity_;
}

void BinarizeModel::copyToOcrSettings()
{
    // Only the store's OCR keys are written, not settings_.winSize or settings_.strengthSize. The
    // cancel() that follows puts the binarize values back to their opening state.
    store_.setInteger(VellumoKey::WinSize, settings_.winSizeBin);
    store_.setInteger(VellumoKey::StrengthSize, settings_.strengthSizeBin);
    cancel();
}

// -------------------------------------------------------------- Sharpen

SharpenModel::SharpenModel(FilterSettings &settings, VellumoSettings &store) : settings_(settings), store_(store) {}

void SharpenModel::initDialog()
{
    if (const std::optional<int> stored = store_.integer(VellumoKey::SharpenSizeBin))
        settings_.sharpenSizeBin = *stored;
    saved_ = settings_.sharpenSizeBin;
}

int SharpenModel::scroll(ScrollCode code, int position, int thumb)
{
    return settings_.sharpenSizeBin =
               clamped(scrolledValue(code, position, thumb, settings_.sharpenSizeBin), SharpenSizeRange);
}

void SharpenModel::ok()
{
    store_.setInteger(VellumoKey::SharpenSizeBin, settings_.sharpenSizeBin);
}

void SharpenModel::cancel()
{
    settings_.sharpenSizeBin = saved_;
}

void SharpenModel::copyToOcrSettings()
{
    // Unlike the binarize copy, this also sets radius and depth in memory. Depth is half the
    // radius, rounded down: radius 5 gives depth 2, and radius 1 gives 0.
    settings_.radiusSize = settings_.sharpenSizeBin;
    settings_.depthSize = settings_.radiusSize / 2;
    store_.setInteger(VellumoKey::RadiusSize, settings_.radiusSize);
    store_.setInteger(VellumoKey::DepthSize, settings_.depthSize);
    cancel();
}

// ------------------------------------------------------------- Contrast

int ContrastModel::scroll(ScrollCode code, int position, int thumb)
{
    return percent_ = clamped(scrolledValue(code, position, thumb, percent_), ContrastRange);
}

// --------------------------------------------------------------- Rotate

double RotateModel::scroll(ScrollCode code, int position, int thumb)
{
    if (code == ScrollCode::Other)
        return angle_;
    // The stored value 0 is never returned, because Other left above. Any step to 0 or below gives
    // RotateMinimum: LineLeft at 0 gives -1, so RotateMinimum.
    const double wanted = scrolledValue(code, position, thumb, 0);
    if (wanted > RotateMaximum)
        angle_ = RotateMaximum;
    else if (wanted <= 0)
        angle_ = RotateMinimum;
    else
        angle_ = wanted;
    return angle_;
}

int RotateModel::barPosition() const
{
    // Truncated toward zero before clamping: an angle of 12.7 puts the bar at 12.
    return clamped(int(angle_), RotateBarRange);
}

int RotateModel::hundredths() const
{
    // Rounded to the nearest hundredth, not truncated, so a product just under a whole number,
    // such as 1233.9999, still gives 1234.
    return int(std::lround(angle_ * 100.0));
}

QString rotateAngleText(double angle)
{
    return QString::asprintf("%4.2f    ", angle);
}

// -------------------------------------------------------- Typed values

std::optional<int> parseWholeNumber(const QString &text, SettingRange range)
{
    bool ok = false;
    // Text that is not a whole number after trimming, such as "3.5" or "", fails. Both bounds are
    // inclusive.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < range.low || value > range.high)
        return std::nullopt;
    return value;
}

std::optional<double> parseRotateAngle(const QString &text)
{
    bool ok = false;
    const double angle = text.trimmed().toDouble(&ok);
    // The negated test also rejects NaN, since every comparison with NaN is false.
    if (!ok || !(angle >= RotateMinimum && angle <= RotateMaximum))
        return std::nullopt;
    return angle;
}

QString wholeNumberRangeText(SettingRange range)
{
    return QStringLiteral("Please enter an integer between %1 and %2.").arg(range.low).arg(range.high);
}

QString rotateAngleRangeText()
{
    return QStringLiteral("Please enter a number between 0.01 and 359.99.");
}

// ---------------------------------------------------------------- Scale

QSize scaleDivided(QSize size, int divisor)
{
    // Integer division with each side kept at least 1: 3×1 divided by 2 gives 1×1.
    return QSize(std::max(size.width() / divisor, 1), std::max(size.height() / divisor, 1));
}

QSize scaleMultiplied(QSize size, int factor)
{
    // Computed in long long so the area does not overflow int. When the area exceeds KitMaxPixels,
    // the size is returned unchanged.
    const long long width = (long long)size.width() * factor;
    const long long height = (long long)size.height() * factor;
    if (width * height > KitMaxPixels)
        return size;
    return QSize(int(width), int(height));
}

std::optional<QSize> parseScaleSize(const QString &width, const QString &height)
{
    bool wide = false, high = false;
    const long long w = width.trimmed().toLongLong(&wide);
    const long long h = height.trimmed().toLongLong(&high);
    // A side below 1, text that does not parse, or an area above KitMaxPixels gives nullopt.
    if (!wide || !high || w < 1 || h < 1 || w > KitMaxPixels || h > KitMaxPixels || w * h > KitMaxPixels)
        return std::nullopt;
    return QSize(int(w), int(h));
}

QString scaleSizeRangeText()
{
    return QStringLiteral("Please enter a width and a height of at least 1, together at most %1 pixels.")
        .arg(KitMaxPixels);
}

float scaleFactor(int newWidth, int oldWidth)
{
    // A zero or negative old width gives 0 instead of dividing.
    if (oldWidth <= 0)
        return 0.0f;
    float factor = float(newWidth) / float(oldWidth);
    // Compared in double, as written: 499 / 1000 in single precision lies
    // just above 0.499.
    if (double(factor) > 0.499 && factor <= 0.5f)
        factor = 0.5f;
    // In the same way, a factor just above 0.249 becomes exactly a quarter.
    if (double(factor) > 0.249 && factor <= 0.25f)
        factor = 0.25f;
    return factor;
}

// --------------------------------------------------------------- Colors

int colorsRadioFor(int colors)
{
    // Only more than 256, exactly 256 or exactly 2 matches a button. 16 colors gives -1.
    if (colors > 256)
        return ColorsRadio24Bit;
    if (colors == 256)
        return ColorsRadio256;
    if (colors == 2)
        return ColorsRadio2;
    return -1;
}

int colorsTarget(int radio)
{
    switch (radio) {
    case ColorsRadio24Bit: return 1 << 24;
    case ColorsRadio256: return 256;
    case ColorsRadio2: return 2;
    }
    return 0;
}

ColorsAction colorsAction(int colors, int target)
{
    // No target, or a 24-bit target for an image already above 256 colors, needs no change: the
    // action is empty.
    if (target <= 0 || (target == 1 << 24 && colors > 256))
        return {};
    // At least as many colors as the target means a reduction to it. Fewer means an increase, with
    // 8 for the 256 target and 24 otherwise. For example, 2 colors toward 256 gives Increase 8,
    // and 256 toward 2 gives Reduce 2.
    if (colors >= target)
        return {ColorsAction::Reduce, target};
    return {ColorsAction::Increase, target == 256 ? 8 : 24};
}
