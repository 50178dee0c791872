// The imaging kit: Vellumo's page images and the operations on them. Files
// and processing go through Leptonica; drawing, the clipboard and printing
// through Qt.
//
// Pixels are bitmap rows: bottom-up, each row padded to 4 bytes. 1 bit: most
// significant bit leftmost, 1 = white whatever the file's palette; 4 bits:
// palette indices; 8 bits: grey, 0 black (a file's colour palette makes a
// 24-bit image); 24 bits: blue, green, red.
//
// Failures leave a kit error number (kitLastError) with its own text;
// 26 is a cancel by the user and is never shown.
#pragma once

#include <QList>
#include <QRect>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QImage;
class QPainter;

namespace KitError {
enum : int {
    None = 0,
    OpenFailed = 1,
    NotAnImage = 2,
    OutOfMemory = 3,
    WriteFailed = 4,
    NoWriter = 5,
    BadDepth = 6,
    NoClipboardImage = 7,
    NoSuchPage = 8,
    TooLarge = 9,
    BadArgument = 10,
    Cancelled = 26,
};
}

// Info flag bit 3: an image drawn scaled to its window that the image
// commands leave alone. No file that the kit reads sets it.
inline constexpr int KitInfoScaledToWindow = 8;

// Images above this many pixels are refused (opening, resizing, rotating).
inline constexpr long long KitMaxPixels = 1LL << 28;

// What the kit tells about an image: its bitmap information.
struct KitHeader
{
    int width = 0;
    int height = 0;
    int bitCount = 0;
    int xPelsPerMeter = 0; // 0: no resolution
    int yPelsPerMeter = 0;
};

class KitImage
{
public:
    // A new image of the size and depth (1, 4, 8 or 24); all pixels 0
    // except 1-bit images, which start white. The 4-bit palette starts as
    // a grey ramp.
    KitImage(int width, int height, int bitCount);
    ~KitImage();
    KitImage(const KitImage &) = delete;
    KitImage &operator=(const KitImage &) = delete;

    int width() const { return header_.width; }
    int height() const { return header_.height; }
    int bitCount() const { return header_.bitCount; }
    int stride() const { return stride_; }
    const KitHeader &header() const { return header_; }
    void setResolution(int xPelsPerMeter, int yPelsPerMeter);

    // Pixel access: the rows, bottom row first.
    uint8_t *bits() { return bits_.data(); }
    const uint8_t *bits() const { return bits_.data(); }
    size_t byteCount() const { return bits_.size(); }
    // The row `y` counted from the top.
    uint8_t *scanLine(int y) { return bits_.data() + size_t(header_.height - 1 - y) * size_t(stride_); }
    const uint8_t *scanLine(int y) const
    {
        return bits_.data() + size_t(header_.height - 1 - y) * size_t(stride_);
    }

    // The palette of a 4-bit image (16 entries).
    const QList<QRgb> &palette() const { return palette_; }
    void setPalette(const QList<QRgb> &palette) { palette_ = palette; }

    int infoFlags() const { return infoFlags_; }
    void setInfoFlags(int flags) { infoFlags_ = flags; }

    // The file and page it was read from (no file for made images).
    QString path() const { return path_; }
    int pageCount() const { return pageCount_; }
    int page() const { return page_; }

private:
    friend std::unique_ptr<KitImage> kitOpen(const QString &, int);
    friend bool kitSetPage(KitImage &, int);

    KitHeader header_;
    int stride_ = 0;
    std::vector<uint8_t> bits_;
    QList<QRgb> palette_;
    int infoFlags_ = 0;
    QString path_;
    int pageCount_ = 1;
    int page_ = 0;
};

// ------------------------------------------------------------- Errors
int kitLastError();
void kitSetLastError(int error);
QString kitErrorText(int error);
// Shows the last error's text in a message box; a cancel shows nothing.
void kitErrorDisplay();

// -------------------------------------------------------- Files, pages
// Reads page `page` of a file (multi-page TIFF files have several).
// Null with the error set when it cannot.
std::unique_ptr<KitImage> kitOpen(const QString &path, int page = 0);
// Reads another page of the image's file into it; false (and the image
// unchanged) when it cannot.
bool kitSetPage(KitImage &image, int page);
// Writes the image in the format its file name's extension names (tif,
// tiff, png, bmp, gif, jpg, jpeg, pnm, pbm, pgm, ppm, webp); the kit error.
int kitSave(const KitImage &image, const QString &path);
// The formats kitSave writes, as a file dialog's filter.
QString kitSaveFilter();

// The load callback: called while a file is read with the image so far,
// the percent done and two zeros; answering 0 cancels the load.
using KitLoadCallback = int (*)(KitImage *image, int percent, int, int);
void kitSetLoadCallback(KitLoadCallback callback);
KitLoadCallback kitLoadCallback();

// ------------------------------------------------------ New images
std::unique_ptr<KitImage> kitCopy(const KitImage &image);
// The part inside `rect` (clipped to the image); null when nothing is left.
std::unique_ptr<KitImage> kitCrop(const KitImage &image, const QRect &rect);
// A copy scaled to the size (at least 1 x 1).
std::unique_ptr<KitImage> kitResize(const KitImage &image, int width, int height);
// Turned counter-clockwise by the angle in hundredths of a degree (9000 is
// a left turn): quarter turns exactly, other angles on a canvas that holds the whole page, uncovered
// corners white.
std::unique_ptr<KitImage> kitRotate(const KitImage &image, int hundredths);
// At most `count` colours: 2 gives 1 bit (dithered with KitDither), 16
// gives 4 bits, 256 (or more, from a 24-bit image) gives 8-bit grey.
inline constexpr int KitDither = 1;
std::unique_ptr<KitImage> kitReduceColors(const KitImage &image, int count, int option);
// Raised to 8 (grey) or 24 bits.
std::unique_ptr<KitImage> kitIncreaseColors(const KitImage &image, int bitCount);

// --------------------------------------------------------- In place
void kitInvert(KitImage &image);
// Brightness (gamma) correction: amounts -50..50 (others are clamped);
// negative darkens. 1-bit images stay as they are.
void kitBrightness(KitImage &image, int amount);
// Contrast by a percentage -100..100 around mid-grey; false (nothing
// changed) for images of 4 bits or less.
bool kitContrast(KitImage &image, int percent);

// ------------------------------------------------ Qt images, clipboard
// The image for drawing or the clipboard (1 and 4 bits indexed, 8 bits
// grey, 24 bits RGB).
QImage kitToQImage(const KitImage &image);
// Any QImage: grey stays 8-bit grey, two-colour black and white becomes
// 1 bit, anything else 24-bit colour.
std::unique_ptr<KitImage> kitFromQImage(const QImage &image);
// Puts the image on the clipboard; false when there is none.
bool kitToClipboard(const KitImage &image);
std::unique_ptr<KitImage> kitFromClipboard();
bool kitClipboardHasImage();

// Draws the image into the rectangle.
void kitDraw(const KitImage &image, QPainter &painter, const QRect &target);
