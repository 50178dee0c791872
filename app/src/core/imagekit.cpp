// The imaging kit.
//
//   KitImage          the image record
//   errors            last error, texts, the error box
//   Leptonica         kitToPix / kitFromPix through the shared row conversion
//   files and pages   kitOpen, kitSetPage, kitSave
//   new images        copy, crop, resize, rotate, colour reduction and increase
//   in place          invert, brightness, contrast
//   Qt                QImage, clipboard, drawing
#include "core/imagekit.h"

#include "core/appsystem.h"
#include "core/imagestate.h"
#include "core/kitpix.h"

#include "dib_rows.h"
#include "page_image.h"

#include <gif_lib.h>
#include <leptonica/allheaders.h>
#include <png.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

int lastError = KitError::None;
KitLoadCallback loadCallback = nullptr;

// Leptonica's own complaints would reach standard error; the kit reports
// through its error numbers instead.
struct QuietLeptonica
{
    QuietLeptonica() { setMsgSeverity(L_SEVERITY_NONE); }
};
// Constructed with this file's statics, so Leptonica is silenced before any kit call reaches it.
const QuietLeptonica quiet;

// Files larger than this are not read into memory.
constexpr qint64 MaxFileBytes = 1LL << 30;

QList<QRgb> greyRamp(int entries)
{
    QList<QRgb> palette;
    for (int i = 0; i < entries; ++i) {
        // Entry i is i * 255 / (entries - 1) in integers. For example, 16 entries give 0, 17, 34
        // and so on up to 255. A single entry is black.
        const int v = entries > 1 ? i * 255 / (entries - 1) : 0;
        palette.append(qRgb(v, v, v));
    }
    return palette;
}

int ppmFromPpi(int ppi)
{
    // Pixels per inch to pixels per metre. For example, 300 ppi gives lround(300 / 0.0254) =
    // 11811, and 11811 ppm gives lround(299.999) = 300 back. Zero or less means unknown and stays
    // 0.
    return ppi > 0 ? int(std::lround(ppi / 0.0254)) : 0;
}

int ppiFromPpm(int ppm)
{
    return ppm > 0 ? int(std::lround(ppm * 0.0254)) : 0;
}

bool sizeAllowed(long long width, long long height)
{
    // The product is taken in long long so that it cannot overflow int; a side of 0 is refused.
    return width >= 1 && height >= 1 && width * height <= KitMaxPixels;
}

std::unique_ptr<KitImage> failWith(int error)
{
    // Records the error and returns null, so a failing factory ends in one statement.
    lastError = error;
    return nullptr;
}

// The 1-bit value that means white in a file whose colour map says so.
bool oneIsWhite(PIXCMAP *cmap)
{
    // Without a map, or with fewer than two entries, the usual meaning of the bits is kept.
    if (!cmap || pixcmapGetCount(cmap) < 2)
        return false;
    l_int32 r0, g0, b0, r1, g1, b1;
    pixcmapGetColor(cmap, 0, &r0, &g0, &b0);
    pixcmapGetColor(cmap, 1, &r1, &g1, &b1);
    // True when entry 1 is lighter than entry 0 by summed RGB; equal sums count as not lighter.
    return r1 + g1 + b1 > r0 + g0 + b0;
}

} // namespace

// ------------------------------------------------------------ KitImage

KitImage::KitImage(int width, int height, int bitCount)
{
    // Negative sizes become 0.
    header_.width = std::max(width, 0);
    header_.height = std::max(height, 0);
    header_.bitCount = bitCount;
    stride_ = dib_stride(header_.width, bitCount);
    // The rows are padded per dib_stride. A 1-bit image starts all white (set = white); other
    // depths start at 0.
    bits_.assign(size_t(stride_) * size_t(header_.height), bitCount == 1 ? 0xFF : 0);
    // A 4-bit image gets a 16-entry grey ramp, so its indices can be shown before any palette is
    // set.
    if (bitCount == 4)
        palette_ = greyRamp(16);
}

KitImage::~KitImage()
{
    // The current image is never left pointing at a freed one.
    if (hCurrentImage == this)
        hCurrentImage = nullptr;
}

void KitImage::setResolution(int xPelsPerMeter, int yPelsPerMeter)
{
    // Negative resolutions become 0, meaning unknown.
    header_.xPelsPerMeter = std::max(xPelsPerMeter, 0);
    header_.yPelsPerMeter = std::max(yPelsPerMeter, 0);
}

// -------------------------------------------------------------- Errors

int kitLastError()
{
    return lastError;
}

void kitSetLastError(int error)
{
    lastError = error;
}

QString kitErrorText(int error)
{
    switch (error) {
    case KitError::None: return QStringLiteral("No error");
    case KitError::OpenFailed: return QStringLiteral("The file cannot be opened");
    case KitError::NotAnImage: return QStringLiteral("The file is not an image that can be read");
    case KitError::OutOfMemory: return QStringLiteral("Not enough memory for the image");
    case KitError::WriteFailed: return QStringLiteral("The file cannot be written");
    case KitError::NoWriter: return QStringLiteral("Images cannot be saved in this format");
    case KitError::BadDepth: return QStringLiteral("The operation does not apply to this image's colours");
    case KitError::NoClipboardImage: return QStringLiteral("The clipboard holds no image");
    case KitError::NoSuchPage: return QStringLiteral("The file has no such page");
    case KitError::TooLarge: return QStringLiteral("The image is too large");
    case KitError::BadArgument: return QStringLiteral("Invalid image or size");
    case KitError::Cancelled: return QStringLiteral("cancelled");
    }
    // Codes outside the list get a generic text with the number, for example "Image error 42".
    return QStringLiteral("Image error %1").arg(error);
}

void kitErrorDisplay()
{
    // A cancelled load and a successful call show no box.
    if (lastError == KitError::Cancelled || lastError == KitError::None)
        return;
    appSystem().message(QStringLiteral("Vellumo"), kitErrorText(lastError), MessageIcon::Error);
}

// ----------------------------------------------------------- Leptonica

PixPtr pixFromBits(const uint8_t *bits, int width, int height, int depth)
{
    // 24-bit rows go into a 32-bit Pix, Leptonica's RGB depth; other depths keep theirs.
    PixPtr pix(pixCreate(width, height, depth == 24 ? 32 : depth));
    if (!pix)
        return pix;
    const int wpl = pixGetWpl(pix.get());
    const int stride = dib_stride(width, depth);
    l_uint32 *data = pixGetData(pix.get());
    // Kit rows are stored bottom-up, so Pix row y comes from stored row height - 1 - y. In a
    // 100-row image, Pix row 0 reads stored row 99.
    for (int y = 0; y < height; ++y)
        dib_row_to_pix(bits + size_t(height - 1 - y) * size_t(stride), width, depth, data + size_t(y) * size_t(wpl));
    return pix;
}

PixPtr kitToPix(const KitImage &image)
{
    PixPtr pix = pixFromBits(image.bits(), image.width(), image.height(), image.bitCount());
    if (!pix)
        return pix;
    // A 4-bit image takes its palette across as a colour map, entry by entry in order, so its
    // indices keep their colours.
    if (image.bitCount() == 4) {
        PIXCMAP *cmap = pixcmapCreate(4);
        for (QRgb c : image.palette())
            pixcmapAddColor(cmap, qRed(c), qGreen(c), qBlue(c));
        pixSetColormap(pix.get(), cmap);
    }
    // Resolution crosses into Leptonica in whole pixels per inch.
    pixSetResolution(pix.get(), ppiFromPpm(image.header().xPelsPerMeter), ppiFromPpm(image.header().yPelsPerMeter));
    return pix;
}

namespace {

// Brings any Leptonica image to a depth the kit keeps with rows that the
// shared conversion reads (1 ink-set, 4 indexed, 8 grey, 32 RGB).
PixPtr normalisedPix(Pix *source, bool &invertOne)
{
    // Cleared first, so every path other than a mapped 1-bit image reports no inversion.
    invertOne = false;
    PIXCMAP *cmap = pixGetColormap(source);
    switch (pixGetDepth(source)) {
    case 1:
        if (cmap) {
            // Only two entries matter; a map that is not black and white
            // is judged by which entry is lighter.
            invertOne = oneIsWhite(cmap);
            // The copy drops its map so that the rows read as plain bits; invertOne tells
            // kitFromPix which way round they are.
            PixPtr plain(pixCopy(nullptr, source));
            if (plain)
                pixDestroyColormap(plain.get());
            return plain;
        }
        return PixPtr(pixClone(source));
    case 2:
    case 4:
        return PixPtr(pixClone(source)); // expanded to 4-bit indices below
    case 8:
        if (cmap) {
            // Indices are not grey values: a grey map gives its greys, a
            // colour map full colour.
            l_int32 colour = 0;
            pixcmapHasColor(cmap, &colour);
            return PixPtr(pixRemoveColormap(source, colour ? REMOVE_CMAP_TO_FULL_COLOR : REMOVE_CMAP_TO_GRAYSCALE));
        }
        return PixPtr(pixClone(source));
    case 16:
        // 16-bit samples keep their most significant byte.
        return PixPtr(pixConvert16To8(source, L_MS_BYTE));
    case 24:
    case 32:
        // Four samples: removing the alpha lays the pixels on white.
        if (pixGetSpp(source) == 4)
            return PixPtr(pixRemoveAlpha(source));
        return PixPtr(pixClone(source));
    }
    // Any other depth gives null, which kitFromPix reports as lack of memory.
    return PixPtr();
}

} // namespace

std::unique_ptr<KitImage> kitFromPix(Pix *source, bool progress)
{
    if (!source)
        return failWith(KitError::BadArgument);
    if (!sizeAllowed(pixGetWidth(source), pixGetHeight(source)))
        return failWith(KitError::TooLarge);
    bool invertOne = false;
    PixPtr pix = normalisedPix(source, invertOne);
    if (!pix)
        return failWith(KitError::OutOfMemory);
    const int pixDepth = pixGetDepth(pix.get());
    // 32 becomes 24, 2 and 4 become 4 (indices widened to nibbles), and 1 and 8 are kept. For
    // example, a 2-bit Pix becomes a 4-bit kit image.
    const int depth = pixDepth == 32 ? 24 : pixDepth <= 4 && pixDepth > 1 ? 4 : pixDepth;
    const int width = pixGetWidth(pix.get());
    const int height = pixGetHeight(pix.get());
    auto image = std::make_unique<KitImage>(width, height, depth);
    // The rows must cover stride x height bytes before any row is written; otherwise the call
    // fails as out of memory.
    if (image->byteCount() != size_t(image->stride()) * size_t(height))
        return failWith(KitError::OutOfMemory);
    l_int32 xres = 0, yres = 0;
    // The resolution is read from the source, because the normalised Pix may be a new image.
    pixGetResolution(source, &xres, &yres);
    image->setResolution(ppmFromPpi(xres), ppmFromPpi(yres));

    if (depth == 4) {
        PIXCMAP *cmap = pixGetColormap(pix.get());
        QList<QRgb> palette;
        if (cmap) {
            for (int i = 0; i < pixcmapGetCount(cmap); ++i) {
                l_int32 r, g, b;
                pixcmapGetColor(cmap, i, &r, &g, &b);
                palette.append(qRgb(r, g, b));
            }
        } else {
            // With no map, a 2-bit image gets a 4-step ramp (0, 85, 170, 255) and a 4-bit one 16
            // steps. Shorter palettes are padded with black to 16 entries.
            palette = greyRamp(1 << pixDepth);
        }
        while (palette.size() < 16)
            palette.append(qRgb(0, 0, 0));
        image->setPalette(palette);
    }

    const int wpl = pixGetWpl(pix.get());
    const l_uint32 *data = pixGetData(pix.get());
    // Progress is reported each tenth of the height and on the last row. For example, 250 rows
    // give a step of 25, with calls at rows 25, 50 and so on up to 250, reporting 10 to 100
    // percent.
    const int step = std::max(1, height / 10);
    for (int y = 0; y < height; ++y) {
        const l_uint32 *line = data + size_t(y) * size_t(wpl);
        uint8_t *out = image->scanLine(y);
        // 2-bit pixels are widened to nibbles with even x in the high nibble. The even write
        // stores v << 4, clearing the low nibble, and the odd x then ORs into it.
        if (pixDepth == 2) {
            for (int x = 0; x < width; ++x) {
                const int v = GET_DATA_DIBIT(line, x);
                out[x / 2] = uint8_t(x % 2 ? (out[x / 2] | v) : (v << 4));
            }
        } else {
            dib_row_from_pix(line, width, depth, out);
        }
        // Only the bytes that cover the width are flipped; the padding is set right below.
        if (depth == 1 && invertOne)
            for (int j = 0; j < (width + 7) / 8; ++j)
                out[j] = uint8_t(~out[j]);
        // Cancelling discards the partly built image and records Cancelled.
        if (progress && loadCallback && ((y + 1) % step == 0 || y + 1 == height))
            if (!loadCallback(image.get(), int((y + 1) * 100LL / height), 0, 0))
                return failWith(KitError::Cancelled);
    }
    if (depth == 1 && invertOne && width % 8) {
        // The inversion turned the white padding of each row's last byte.
        const uint8_t outside = uint8_t(0xFF >> (width % 8));
        for (int y = 0; y < height; ++y)
            image->scanLine(y)[(width - 1) / 8] |= outside;
    }
    return image;
}

// ------------------------------------------------------- Files, pages

namespace {

// The whole file in memory with what its header told: the Leptonica format, the page count (above
// 1 only for TIFF) and the first page's size.
struct FileData
{
    QByteArray bytes;
    l_int32 format = IFF_UNKNOWN;
    int pages = 0;
    int width = 0; // of the first page
    int height = 0;
};

bool readFileData(const QString &path, FileData &file)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        lastError = KitError::OpenFailed;
        return false;
    }
    // Checks run from cheapest to dearest: existence, the size cap, the open, then a complete
    // read.
    if (info.size() > MaxFileBytes) {
        lastError = KitError::TooLarge;
        return false;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        lastError = KitError::OpenFailed;
        return false;
    }
    file.bytes = in.readAll();
    // A read shorter than the file's size counts as a failed open.
    if (file.bytes.size() != info.size()) {
        lastError = KitError::OpenFailed;
        return false;
    }
    const auto *data = reinterpret_cast<const l_uint8 *>(file.bytes.constData());
    const size_t size = size_t(file.bytes.size());
    l_int32 w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    // Empty files and headers Leptonica cannot read are not images.
    if (size == 0 || pixReadHeaderMem(data, size, &file.format, &w, &h, &bps, &spp, &cmap) != 0) {
        lastError = KitError::NotAnImage;
        return false;
    }
    file.width = w;
    file.height = h;
    file.pages = 1;
    // Only TIFF pages are counted; a count that cannot be read gives 1.
    if (L_FORMAT_IS_TIFF(file.format)) {
        FILE *stream = fopenReadFromMemory(data, size);
        l_int32 count = 0;
        if (stream) {
            tiffGetCount(stream, &count);
            fclose(stream);
        }
        file.pages = std::max<int>(count, 1);
    }
    return true;
}

// Transparency Leptonica leaves out: the colour a tRNS chunk makes
// transparent in an RGB PNG, and a GIF's transparent entry. Both are laid
// on white paper, as every other transparency is.

struct PngSource
{
    const QByteArray *bytes;
    size_t at = 0;
};

void pngRead(png_structp png, png_bytep out, size_t n)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    // A request past the end raises a libpng error, which pngFail turns into a jump back to the
    // caller's setjmp, so libpng never reads past the array.
    if (n > size_t(source->bytes->size()) - source->at)
        png_error(png, "cut short");
    std::memcpy(out, source->bytes->constData() + source->at, n);
    source->at += n;
}

[[noreturn]] void pngFail(png_structp png, png_const_charp)
{
    // libpng must not return from its error handler; this jumps to the setjmp of whichever
    // function is running.
    png_longjmp(png, 1);
}

// Warnings are dropped.
void pngQuiet(png_structp, png_const_charp) { }

// The rows of an RGB PNG with its tRNS colour turned into alpha, into `pix`
// (32 bits) as red, green, blue, alpha; `rows` has room for a pointer a
// row. False when libpng fails.
bool readKeyedPngRows(png_structp png, png_infop info, Pix *pix, std::vector<png_bytep> &rows)
{
    // Each function sets its own jump point, so an error returns false from the function that hit
    // it.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_tRNS_to_alpha(png); // compared at the file's depth, before the 16 bits are cut
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After the transforms each row must be exactly 4 bytes a pixel (8-bit RGBA); any other layout
    // is refused before libpng writes into the Pix.
    if (png_get_rowbytes(png, info) != size_t(pixGetWidth(pix)) * 4)
        return false;
    const int wpl = pixGetWpl(pix);
    // libpng writes straight into the Pix rows, whose word-padded width holds the 4 bytes a pixel
    // checked above.
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = reinterpret_cast<png_bytep>(pixGetData(pix) + y * size_t(wpl));
    png_read_image(png, rows.data());
    // Each row is repacked in place from RGBA bytes into Leptonica's pixel words. composeRGBAPixel
    // builds each word from the samples, and a pixel's bytes are read before its word is written
    // over them.
    for (png_bytep row : rows) {
        auto *words = reinterpret_cast<l_uint32 *>(row);
        for (int x = 0; x < pixGetWidth(pix); ++x) {
            const png_bytep p = row + 4 * x;
            l_uint32 word = 0;
            composeRGBAPixel(p[0], p[1], p[2], p[3], &word);
            words[x] = word;
        }
    }
    return true;
}

// Reads the header; true for an RGB PNG with a tRNS colour.
bool keyedPngHeader(png_structp png, png_infop info, PngSource &source)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &source, pngRead);
    png_read_info(png, info);
    // Only RGB with a tRNS chunk is taken; grey, palette and alpha PNGs return false and go to
    // Leptonica.
    return png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_valid(png, info, PNG_INFO_tRNS);
}

// An RGB PNG with a tRNS colour, read with that colour transparent (32
// bits, four samples); null for any other file, which Leptonica reads.
PixPtr readKeyedPng(const FileData &file)
{
    if (file.format != IFF_PNG)
        return PixPtr();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngSource source{&file.bytes};
    PixPtr pix;
    std::vector<png_bytep> rows;
    if (info && keyedPngHeader(png, info, source)) {
        const int width = int(png_get_image_width(png, info));
        const int height = int(png_get_image_height(png, info));
        // A PNG over the size limit leaves pix null, so Leptonica reads the file instead.
        if (sizeAllowed(width, height))
            pix.reset(pixCreate(width, height, 32));
        if (pix) {
            // Four samples, so normalisedPix later lays the transparent colour on white.
            pixSetSpp(pix.get(), 4);
            rows.resize(size_t(height));
            png_uint_32 xres = 0, yres = 0;
            int unit = 0;
            // pHYs is used only when given in metres; each value is capped at INT_MAX and
            // converted to ppi.
            if (png_get_pHYs(png, info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER)
                pixSetResolution(pix.get(), ppiFromPpm(int(std::min<png_uint_32>(xres, INT_MAX))),
                                 ppiFromPpm(int(std::min<png_uint_32>(yres, INT_MAX))));
            // A libpng failure drops the image; the null result sends the file to Leptonica.
            if (!readKeyedPngRows(png, info, pix.get(), rows))
                pix.reset();
        }
    }
    // The read structures are destroyed on every path, including after a jump.
    if (png)
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return pix;
}

struct GifSource
{
    const QByteArray *bytes;
    int at = 0;
};

int gifRead(GifFileType *gif, GifByteType *out, int n)
{
    auto *source = static_cast<GifSource *>(gif->UserData);
    // Hands out at most what is left and returns 0 bytes once the array is used up.
    const int taken = std::clamp(int(source->bytes->size()) - source->at, 0, n);
    std::memcpy(out, source->bytes->constData() + source->at, size_t(taken));
    source->at += taken;
    return taken;
}

// The transparent entry of a GIF's first image, -1 when it has none.
int gifTransparentEntry(const FileData &file)
{
    GifSource source{&file.bytes};
    int status = 0;
    GifFileType *gif = DGifOpen(&source, gifRead, &status);
    if (!gif)
        return -1;
    int entry = -1;
    GifRecordType type;
    // Walks the extension records before the first image. The loop stops at the first record of
    // any other kind, and a later graphics control block overrides an earlier one.
    while (DGifGetRecordType(gif, &type) == GIF_OK && type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK)
            break;
        // A graphics control block needs at least 4 bytes; shorter ones are skipped.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock control;
            DGifExtensionToGCB(block[0], block + 1, &control);
            entry = control.TransparentColor;
        }
        // The remaining sub-blocks are read through so that the next record type can be read.
        while (block)
            if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                block = nullptr;
    }
    DGifCloseFile(gif, &status);
    return entry;
}

// Leptonica reads a GIF's first image with its colour map as it stands.
void whitenGifPaper(const FileData &file, Pix *pix)
{
    PIXCMAP *cmap = pixGetColormap(pix);
    const int entry = cmap ? gifTransparentEntry(file) : -1;
    // Only an index inside the map is whitened; -1 or an index past the map leaves the colours as
    // read.
    if (entry >= 0 && entry < pixcmapGetCount(cmap))
        pixcmapResetColor(cmap, entry, 255, 255, 255);
}

// The size of page `page` by its header; false when it cannot be read.
bool pageSize(const FileData &file, int page, int &width, int &height)
{
    width = file.width;
    height = file.height;
    // Page 0 and files other than TIFF use the first page's size; later TIFF pages read their own
    // header.
    if (!L_FORMAT_IS_TIFF(file.format) || page == 0)
        return true;
    const auto *data = reinterpret_cast<const l_uint8 *>(file.bytes.constData());
    l_int32 bps = 0, spp = 0, res = 0, cmap = 0, format = 0;
    return readHeaderMemTiff(data, size_t(file.bytes.size()), page, &width, &height, &bps, &spp, &res, &cmap, &format)
        == 0;
}

PixPtr readPage(const FileData &file, int page)
{
    const auto *data = reinterpret_cast<const l_uint8 *>(file.bytes.constData());
    const size_t size = size_t(file.bytes.size());
    if (L_FORMAT_IS_TIFF(file.format)) {
        l_int32 w = 0, h = 0, bps = 0, spp = 0, res = 0, cmap = 0, format = 0;
        if (readHeaderMemTiff(data, size, page, &w, &h, &bps, &spp, &res, &cmap, &format) != 0)
            return PixPtr();
        // A bad page header or a page over the size limit gives null, which kitOpen hands to the
        // page library in grey.
        if (!sizeAllowed(w, h))
            return PixPtr();
        // Leptonica takes the indices and alpha of a map with alpha for
        // colours; the page library lays them on white.
        if (cmap && spp > 1)
            return PixPtr();
        return PixPtr(pixReadMemTiff(data, size, page));
    }
    // RGB PNGs with a tRNS colour go through libpng first; every other file goes to Leptonica.
    if (PixPtr keyed = readKeyedPng(file))
        return keyed;
    PixPtr pix(pixReadMem(data, size));
    // Only GIFs with a colour map can be whitened.
    if (pix && file.format == IFF_GIF)
        whitenGifPaper(file, pix.get());
    return pix;
}

// A grey or bilevel page through the page library's decoders, as the
// command-line reader reads it; null with `handled` clear for a colour page
// (Leptonica keeps its colours) unless `inGrey`, or a file the library
// does not read.
std::unique_ptr<KitImage> openGreyPage(const QString &path, int page, bool inGrey, bool &handled, int &pages)
{
    // handled stays false until the page library opens the file and takes the page, so kitOpen
    // knows whether to try Leptonica.
    handled = false;
    PageFile file;
    std::string error;
    if (!file.open(QFile::encodeName(path).toStdString(), error) || (!inGrey && file.page_in_colour(page)))
        return nullptr;
    handled = true;
    // Once handled, a page out of range is final: kitOpen returns it without trying Leptonica.
    if (page < 0 || page >= file.page_count())
        return failWith(KitError::NoSuchPage);
    DecodedPage decoded;
    decoded.keep_size = true;
    if (!file.read_page(page, decoded, error))
        return failWith(KitError::NotAnImage);
    const int width = decoded.width();
    const int height = decoded.height();
    if (!sizeAllowed(width, height))
        return failWith(KitError::TooLarge);
    // Grey pages become 8-bit images and bilevel ones 1-bit.
    auto image = std::make_unique<KitImage>(width, height, decoded.grey ? 8 : 1);
    if (image->byteCount() != size_t(image->stride()) * size_t(height))
        return failWith(KitError::OutOfMemory);
    const int step = std::max(1, height / 10);
    for (int y = 0; y < height; ++y) {
        // Bilevel bits already have the kit's padded, bottom-up layout, so visual row y copies
        // stored row height - 1 - y as whole strides.
        if (decoded.grey)
            dib_row_from_pix(pixGetData(decoded.grey.get()) + size_t(y) * size_t(pixGetWpl(decoded.grey.get())), width,
                             8, image->scanLine(y));
        else
            std::memcpy(image->scanLine(y), decoded.bits.bits.data() + size_t(height - 1 - y) * size_t(image->stride()),
                        size_t(image->stride()));
        if (loadCallback && ((y + 1) % step == 0 || y + 1 == height))
            if (!loadCallback(image.get(), int((y + 1) * 100LL / height), 0, 0))
                return failWith(KitError::Cancelled);
    }
    // One dpi serves both axes.
    image->setResolution(ppmFromPpi(decoded.dpi), ppmFromPpi(decoded.dpi));
    pages = file.page_count();
    return image;
}

} // namespace

std::unique_ptr<KitImage> kitOpen(const QString &path, int page)
{
    // One set of decoders with the reader for every page it reads as it
    // shows: grey and bilevel pages. Colour pages keep their colours.
    const auto throughLibrary = [&](bool inGrey, bool &handled) {
        int pages = 1;
        std::unique_ptr<KitImage> grey = openGreyPage(path, page, inGrey, handled, pages);
        if (grey) {
            grey->path_ = path;
            grey->pageCount_ = pages;
            grey->page_ = page;
            lastError = KitError::None;
        }
        return grey;
    };
    bool handled = false;
    // The first pass takes grey and bilevel pages. handled also covers its failures (no such page,
    // an unreadable page), which are returned as final.
    std::unique_ptr<KitImage> grey = throughLibrary(false, handled);
    if (handled)
        return grey;
    FileData file;
    if (!readFileData(path, file))
        return nullptr;
    // On Leptonica's route the page is checked against the count from readFileData.
    if (page < 0 || page >= file.pages)
        return failWith(KitError::NoSuchPage);
    int width = 0, height = 0;
    // Applies only when the header size can be read. A zero or negative size takes the same grey
    // route, and a file the page library does not take is reported as too large.
    if (pageSize(file, page, width, height)
        && (width < 1 || height < 1 || width * (long long)height > kPageBudgetPixels)) {
        // Decoded whole in colour the page would pass the page budget: it
        // is shown as it is read, in grey and reduced to fit as it comes.
        grey = throughLibrary(true, handled);
        return handled ? std::move(grey) : failWith(KitError::TooLarge);
    }
    PixPtr pix = readPage(file, page);
    if (!pix) {
        // A colour TIFF page that Leptonica does not read (tiles, separate
        // planes, a map with alpha) is still shown, in grey.
        if (L_FORMAT_IS_TIFF(file.format))
            grey = throughLibrary(true, handled);
        return handled ? std::move(grey) : failWith(KitError::NotAnImage);
    }
    // Progress is reported while the rows convert.
    std::unique_ptr<KitImage> image = kitFromPix(pix.get(), true);
    if (!image)
        return nullptr;
    // The path and page are kept so that kitSetPage can reopen the file at another page.
    image->path_ = path;
    image->pageCount_ = file.pages;
    image->page_ = page;
    lastError = KitError::None;
    return image;
}

bool kitSetPage(KitImage &image, int page)
{
    // Needs an image opened from a file and a page within its count. A failed reopen leaves the
    // image as it was, with kitOpen's error.
    if (image.path_.isEmpty() || page < 0 || page >= image.pageCount_) {
        lastError = KitError::NoSuchPage;
        return false;
    }
    std::unique_ptr<KitImage> next = kitOpen(image.path_, page);
    if (!next)
        return false;
    // Fields move over one by one, so the object, and any pointer to it, stays the same; the path
    // is kept.
    image.header_ = next->header_;
    image.stride_ = next->stride_;
    image.bits_ = std::move(next->bits_);
    image.palette_ = next->palette_;
    image.pageCount_ = next->pageCount_;
    image.page_ = page;
    return true;
}

namespace {

l_int32 formatForSaving(const QString &path, int depth)
{
    // Chosen by suffix, ignoring case. TIFF uses G4 for 1-bit images and ZIP otherwise; an unknown
    // suffix has no writer.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"tif" || suffix == u"tiff")
        return depth == 1 ? IFF_TIFF_G4 : IFF_TIFF_ZIP;
    if (suffix == u"png")
        return IFF_PNG;
    if (suffix == u"bmp")
        return IFF_BMP;
    if (suffix == u"gif")
        return IFF_GIF;
    if (suffix == u"jpg" || suffix == u"jpeg")
        return IFF_JFIF_JPEG;
    if (suffix == u"pnm" || suffix == u"pbm" || suffix == u"pgm" || suffix == u"ppm")
        return IFF_PNM;
    return IFF_UNKNOWN;
}

} // namespace

QString kitSaveFilter()
{
    // The filters list the same suffixes that formatForSaving accepts.
    return QStringLiteral("TIFF (*.tif *.tiff);;PNG (*.png);;BMP (*.bmp);;GIF (*.gif);;JPEG (*.jpg *.jpeg);;"
                          "Netpbm (*.pnm *.pbm *.pgm *.ppm)");
}

int kitSave(const KitImage &image, const QString &path)
{
    const l_int32 format = formatForSaving(path, image.bitCount());
    // Refused before any encoding, so the file on disk is not touched.
    if (format == IFF_UNKNOWN)
        return lastError = KitError::NoWriter;
    PixPtr pix = kitToPix(image);
    if (!pix)
        return lastError = KitError::OutOfMemory;
    // JPEG and netpbm know no palettes and JPEG no single bits.
    if (image.bitCount() == 4 && (format == IFF_JFIF_JPEG || format == IFF_PNM))
        pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
    else if (image.bitCount() == 1 && format == IFF_JFIF_JPEG)
        pix.reset(pixConvertTo8(pix.get(), 0));
    // A failed conversion for JPEG or netpbm ends here as lack of memory.
    if (!pix)
        return lastError = KitError::OutOfMemory;
    l_uint8 *data = nullptr;
    size_t size = 0;
    // The image is encoded to memory first, so an encoder failure never touches the target.
    if (pixWriteMem(&data, &size, pix.get(), format) != 0 || !data)
        return lastError = KitError::WriteFailed;
    // Written beside the target and renamed: a failed save leaves the old
    // file as it was.
    QSaveFile out(path);
    const bool written = out.open(QIODevice::WriteOnly) &&
                         out.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size) &&
                         out.commit();
    // Leptonica's buffer is freed with Leptonica's allocator once written.
    lept_free(data);
    // The code is both recorded and returned.
    return lastError = written ? KitError::None : KitError::WriteFailed;
}

void kitSetLoadCallback(KitLoadCallback callback)
{
    loadCallback = callback;
}

KitLoadCallback kitLoadCallback()
{
    return loadCallback;
}

// --------------------------------------------------------- New images

namespace {

// The image through a Leptonica operation; the result keeps the source's
// resolution and, when `keepsPalette`, its 4-bit palette.
template <typename Operation>
std::unique_ptr<KitImage> throughPix(const KitImage &image, Operation operation)
{
    // When the operation returns null, an error it set is kept, otherwise OutOfMemory. Callers
    // reset lastError to None before calling, so an older error is not reported.
    PixPtr pix = kitToPix(image);
    if (!pix)
        return failWith(KitError::OutOfMemory);
    PixPtr result(operation(pix.get()));
    if (!result)
        return failWith(lastError != KitError::None ? lastError : KitError::OutOfMemory);
    std::unique_ptr<KitImage> made = kitFromPix(result.get());
    if (made) {
        // The resolution is taken from the source, because the Pix round trip in whole ppi rounds
        // it. For example, 3000 ppm becomes 76 ppi and then 2992 ppm.
        made->setResolution(image.header().xPelsPerMeter, image.header().yPelsPerMeter);
        lastError = KitError::None;
    }
    return made;
}

} // namespace

std::unique_ptr<KitImage> kitCopy(const KitImage &image)
{
    // Same size and depth, so the byte counts match and the rows copy whole.
    auto copy = std::make_unique<KitImage>(image.width(), image.height(), image.bitCount());
    std::memcpy(copy->bits(), image.bits(), image.byteCount());
    copy->setPalette(image.palette());
    copy->setResolution(image.header().xPelsPerMeter, image.header().yPelsPerMeter);
    copy->setInfoFlags(image.infoFlags());
    lastError = KitError::None;
    return copy;
}

std::unique_ptr<KitImage> kitCrop(const KitImage &image, const QRect &rect)
{
    // The rectangle is clipped to the image first. For example, (-10, -10, 50, 50) on a 100 x 100
    // image becomes (0, 0, 40, 40); no overlap at all is a bad argument.
    const QRect part = rect.intersected(QRect(0, 0, image.width(), image.height()));
    if (part.isEmpty())
        return failWith(KitError::BadArgument);
    lastError = KitError::None;
    return throughPix(image, [&](Pix *pix) {
        BOX *box = boxCreate(part.x(), part.y(), part.width(), part.height());
        Pix *clipped = pixClipRectangle(pix, box, nullptr);
        boxDestroy(&box);
        return clipped;
    });
}

std::unique_ptr<KitImage> kitResize(const KitImage &image, int width, int height)
{
    // Sizes below 1 become 1 before the pixel limit is checked.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (!sizeAllowed(width, height))
        return failWith(KitError::TooLarge);
    lastError = KitError::None;
    return throughPix(image, [&](Pix *pix) { return pixScaleToSize(pix, width, height); });
}

std::unique_ptr<KitImage> kitRotate(const KitImage &image, int hundredths)
{
    // Normalised to 0..35999 hundredths; for example, -9000 becomes 27000.
    int angle = hundredths % 36000;
    if (angle < 0)
        angle += 36000;
    lastError = KitError::None;
    if (angle % 9000 == 0) {
        // The kit turns counter-clockwise, Leptonica's quarter turns go
        // clockwise.
        const int quads = (4 - angle / 9000) % 4;
        if (quads == 0)
            return kitCopy(image);
        return throughPix(image, [&](Pix *pix) { return pixRotateOrth(pix, quads); });
    }
    const double radians = angle / 100.0 * M_PI / 180.0;
    // The bounding box of the turned image. For example, 30 degrees on 200 x 100 gives c = 0.866
    // and s = 0.5, so 223 x 187.
    const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    const long long width = std::llround(image.width() * c + image.height() * s);
    const long long height = std::llround(image.width() * s + image.height() * c);
    if (!sizeAllowed(width, height))
        return failWith(KitError::TooLarge);
    return throughPix(image, [&](Pix *pix) {
        // 1-bit images rotate by shear and others by area mapping; the corners come in white.
        const l_int32 type = pixGetDepth(pix) == 1 ? L_ROTATE_SHEAR : L_ROTATE_AREA_MAP;
        // Leptonica turns clockwise for positive angles.
        return pixRotate(pix, float(-radians), type, L_BRING_IN_WHITE, int(width), int(height));
    });
}

std::unique_ptr<KitImage> kitReduceColors(const KitImage &image, int count, int option)
{
    // The number of colours the depth can hold, capped at 2^24 for 24 bits. For example, 8 bits
    // hold 256, so asking 256 of a grey image just copies it.
    const int colours = image.bitCount() >= 24 ? (1 << 24) : 1 << image.bitCount();
    if (count < 2)
        return failWith(KitError::BadArgument);
    if (count >= colours)
        return kitCopy(image);
    lastError = KitError::None;
    return throughPix(image, [&](Pix *pix) -> Pix * {
        PixPtr grey(pixConvertTo8(pix, 0));
        if (!grey)
            return nullptr;
        // Two colours: dithered when the option has KitDither, otherwise thresholded at 128.
        if (count == 2)
            return option & KitDither ? pixDitherToBinary(grey.get()) : pixThresholdToBinary(grey.get(), 128);
        // Up to 16 colours: a 32-bit Pix is octree-quantised in colour, and any other depth is
        // thresholded from the grey to 4 bits.
        if (count <= 16) {
            if (pixGetDepth(pix) == 32)
                return pixOctreeQuantNumColors(pix, std::max(count, 2), 0);
            return pixThresholdTo4bpp(grey.get(), std::max(count, 2), 1);
        }
        // Above 16 colours the result is the 8-bit grey itself, whatever the count.
        return pixClone(grey.get());
    });
}

std::unique_ptr<KitImage> kitIncreaseColors(const KitImage &image, int bitCount)
{
    // Only 8 and 24 bits are targets.
    if (bitCount != 8 && bitCount != 24)
        return failWith(KitError::BadArgument);
    lastError = KitError::None;
    return throughPix(image, [&](Pix *pix) { return bitCount == 8 ? pixConvertTo8(pix, 0) : pixConvertTo32(pix); });
}

// ----------------------------------------------------------- In place

namespace {

void whitenPadding(KitImage &image)
{
    // Keeps the bits past the width white after an in-place change. For example, width 10 gives a
    // mask of 0x3F on byte 1 of each row.
    if (image.bitCount() != 1 || image.width() % 8 == 0)
        return;
    const uint8_t outside = uint8_t(0xFF >> (image.width() % 8));
    for (int y = 0; y < image.height(); ++y)
        image.scanLine(y)[(image.width() - 1) / 8] |= outside;
}

// A table of 256 values applied to every channel (8 and 24 bits) or to the
// palette (4 bits).
void applyCurve(KitImage &image, NUMA *curve)
{
    if (!curve)
        return;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        l_int32 v = i;
        numaGetIValue(curve, i, &v);
        // Curve values are clamped to a byte.
        table[i] = uint8_t(std::clamp(v, 0, 255));
    }
    // A 4-bit image changes its palette, not its indices.
    if (image.bitCount() == 4) {
        QList<QRgb> palette = image.palette();
        for (QRgb &c : palette)
            c = qRgb(table[qRed(c)], table[qGreen(c)], table[qBlue(c)]);
        image.setPalette(palette);
        return;
    }
    // 1-bit images are left as they are.
    if (image.bitCount() < 8)
        return;
    // Only width x bytes-per-pixel bytes of each row are mapped, so the padding keeps its value.
    const int bytes = image.width() * (image.bitCount() / 8);
    for (int y = 0; y < image.height(); ++y) {
        uint8_t *row = image.scanLine(y);
        for (int x = 0; x < bytes; ++x)
            row[x] = table[row[x]];
    }
}

} // namespace

void kitInvert(KitImage &image)
{
    // 4-bit images invert their palette entries.
    if (image.bitCount() == 4) {
        QList<QRgb> palette = image.palette();
        for (QRgb &c : palette)
            c = qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c));
        image.setPalette(palette);
        return;
    }
    // Every byte is flipped, padding included; whitenPadding then sets 1-bit padding back to
    // white.
    uint8_t *bits = image.bits();
    for (size_t i = 0; i < image.byteCount(); ++i)
        bits[i] = uint8_t(~bits[i]);
    whitenPadding(image);
}

void kitBrightness(KitImage &image, int amount)
{
    // For example, 25 gives a gamma of 2^0.5, about 1.41, 50 gives 2 and -50 gives 0.5.
    amount = std::clamp(amount, -50, 50);
    // Zero and 1-bit images leave the image as it is.
    if (amount == 0 || image.bitCount() == 1)
        return;
    // Leptonica's gamma: above 1 lightens. Each 50 steps double or halve it.
    NUMA *curve = numaGammaTRC(float(std::exp2(amount / 50.0)), 0, 255);
    applyCurve(image, curve);
    numaDestroy(&curve);
}

bool kitContrast(KitImage &image, int percent)
{
    // 1-bit and 4-bit images are refused.
    if (image.bitCount() <= 4) {
        lastError = KitError::BadDepth;
        return false;
    }
    percent = std::clamp(percent, -100, 100);
    NUMA *curve = numaCreate(256);
    // Values stretch around 128 and are clamped. For example, at 50 percent, 200 becomes 128 + 72
    // * 150 / 100 = 236; at -100 every value becomes 128.
    for (int v = 0; v < 256; ++v)
        numaAddNumber(curve, float(std::clamp(128 + (v - 128) * (100 + percent) / 100, 0, 255)));
    applyCurve(image, curve);
    numaDestroy(&curve);
    lastError = KitError::None;
    return true;
}

// ------------------------------------------------------------------ Qt

QImage kitToQImage(const KitImage &image)
{
    QImage out;
    const int width = image.width();
    const int height = image.height();
    // A depth outside 1, 4, 8 and 24 gives a null QImage.
    switch (image.bitCount()) {
    case 1:
        out = QImage(width, height, QImage::Format_Mono);
        // Index 0 is black and index 1 white, matching set = white; only the bytes covering the
        // width are copied.
        out.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < height && !out.isNull(); ++y)
            std::memcpy(out.scanLine(y), image.scanLine(y), size_t((width + 7) / 8));
        break;
    case 4:
        out = QImage(width, height, QImage::Format_Indexed8);
        out.setColorTable(image.palette());
        for (int y = 0; y < height && !out.isNull(); ++y) {
            const uint8_t *row = image.scanLine(y);
            uchar *line = out.scanLine(y);
            // The high nibble comes first.
            for (int x = 0; x < width; ++x)
                line[x] = x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
        }
        break;
    case 8:
        out = QImage(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height && !out.isNull(); ++y)
            std::memcpy(out.scanLine(y), image.scanLine(y), size_t(width));
        break;
    case 24:
        // BGR888 matches the kit's blue-green-red byte order, so rows copy as they are.
        out = QImage(width, height, QImage::Format_BGR888);
        for (int y = 0; y < height && !out.isNull(); ++y)
            std::memcpy(out.scanLine(y), image.scanLine(y), size_t(width) * 3);
        break;
    }
    if (!out.isNull()) {
        out.setDotsPerMeterX(image.header().xPelsPerMeter);
        out.setDotsPerMeterY(image.header().yPelsPerMeter);
    }
    return out;
}

std::unique_ptr<KitImage> kitFromQImage(const QImage &source)
{
    if (source.isNull())
        return failWith(KitError::BadArgument);
    if (!sizeAllowed(source.width(), source.height()))
        return failWith(KitError::TooLarge);
    QImage flat = source;
    // Transparency is laid on white.
    if (flat.hasAlphaChannel()) {
        QImage white(flat.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        QPainter painter(&white);
        painter.drawImage(0, 0, flat);
        painter.end();
        flat = white;
    }
    const int width = flat.width();
    const int height = flat.height();
    std::unique_ptr<KitImage> image;
    // Only mono formats with exactly two grey entries become 1-bit.
    const bool twoTone = (flat.format() == QImage::Format_Mono || flat.format() == QImage::Format_MonoLSB) &&
                         flat.colorCount() == 2 && flat.allGray();
    if (twoTone) {
        image = std::make_unique<KitImage>(width, height, 1);
        const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y) {
            const uchar *in = grey.constScanLine(y);
            uint8_t *out = image->scanLine(y);
            // The image starts all white; a pixel darker than 128 clears its bit, most significant
            // bit first.
            for (int x = 0; x < width; ++x)
                if (in[x] < 128)
                    out[x >> 3] = uint8_t(out[x >> 3] & ~(0x80 >> (x & 7)));
        }
    } else if (flat.allGray()) {
        image = std::make_unique<KitImage>(width, height, 8);
        const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y)
            std::memcpy(image->scanLine(y), grey.constScanLine(y), size_t(width));
    } else {
        image = std::make_unique<KitImage>(width, height, 24);
        const QImage colour = flat.convertToFormat(QImage::Format_BGR888);
        for (int y = 0; y < height; ++y)
            std::memcpy(image->scanLine(y), colour.constScanLine(y), size_t(width) * 3);
    }
    image->setResolution(std::max(source.dotsPerMeterX(), 0), std::max(source.dotsPerMeterY(), 0));
    lastError = KitError::None;
    return image;
}

bool kitToClipboard(const KitImage &image)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Without a clipboard nothing is copied and the call returns false.
    if (!clipboard)
        return false;
    clipboard->setImage(kitToQImage(image));
    return true;
}

bool kitClipboardHasImage()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasImage();
}

std::unique_ptr<KitImage> kitFromClipboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QImage image = clipboard ? clipboard->image() : QImage();
    // An empty clipboard image is its own error.
    if (image.isNull())
        return failWith(KitError::NoClipboardImage);
    return kitFromQImage(image);
}

void kitDraw(const KitImage &image, QPainter &painter, const QRect &target)
{
    // The image is converted afresh on every draw.
    painter.drawImage(target, kitToQImage(image));
}
