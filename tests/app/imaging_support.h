// Fixtures of the imaging tests: Leptonica images made in the test, a
// three-page TIFF written with Leptonica, pages of rendered text, and pixel
// reads in the kit's layout.
#pragma once

#include "core/imagekit.h"
#include "core/kitpix.h"

#include <leptonica/allheaders.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <memory>

// A pixel of a kit image, the row counted from the top: for 1 bit 1 =
// white, for 8 bits the grey, for 24 bits 0xRRGGBB.
inline int kitPixel(const KitImage &image, int x, int y)
{
    const uint8_t *row = image.scanLine(y);
    switch (image.bitCount()) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    case 8: return row[x];
    case 24: return row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x];
    }
    return -1;
}

inline void setKitPixel(KitImage &image, int x, int y, int value)
{
    uint8_t *row = image.scanLine(y);
    switch (image.bitCount()) {
    case 1:
        if (value)
            row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
        else
            row[x >> 3] = uint8_t(row[x >> 3] & ~(0x80 >> (x & 7)));
        break;
    case 8: row[x] = uint8_t(value); break;
    case 24:
        row[3 * x] = uint8_t(value);
        row[3 * x + 1] = uint8_t(value >> 8);
        row[3 * x + 2] = uint8_t(value >> 16);
        break;
    }
}

inline bool sameImage(const KitImage &a, const KitImage &b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.bitCount() != b.bitCount())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (kitPixel(a, x, y) != kitPixel(b, x, y))
                return false;
    return true;
}

// Page i of the three-page file: (64 + 16 i) x (40 + 8 i) pixels, 1 bit,
// with a black square of 4 + i pixels at (2, 3), 150 dpi.
inline QSize threePageSize(int page)
{
    return QSize(64 + 16 * page, 40 + 8 * page);
}

inline QString writeThreePageTiff(const QString &path)
{
    for (int page = 0; page < 3; ++page) {
        const QSize size = threePageSize(page);
        PIX *pix = pixCreate(size.width(), size.height(), 1);
        pixRasterop(pix, 2, 3, 4 + page, 4 + page, PIX_SET, nullptr, 0, 0);
        pixSetResolution(pix, 150, 150);
        pixWriteTiff(path.toLocal8Bit().constData(), pix, IFF_TIFF_G4, page == 0 ? "w" : "a");
        pixDestroy(&pix);
    }
    return path;
}

// Lines of text drawn black on white, as an 8-bit grey kit image.
inline std::unique_ptr<KitImage> textPage(int width, int height, const QStringList &lines, int pixelSize = 28,
                                          int top = 60)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = top;
    for (const QString &line : lines) {
        painter.drawText(40, y, line);
        y += pixelSize * 2;
    }
    painter.end();
    return kitFromQImage(image);
}

inline QStringList sampleLines(int count)
{
    const QStringList all{
        QStringLiteral("The quick brown fox jumps over the lazy dog again"),
        QStringLiteral("Pack my box with five dozen liquor jugs today now"),
        QStringLiteral("How vexingly quick daft zebras jump over fences"),
        QStringLiteral("Sphinx of black quartz, judge my vow and be fair"),
        QStringLiteral("Jackdaws love my big sphinx of quartz very much"),
        QStringLiteral("The five boxing wizards jump quickly at the fair"),
        QStringLiteral("Bright vixens jump; dozy fowl quack in the yard"),
    };
    return all.mid(0, count);
}

// The skew Leptonica finds in a 1-bit kit image, in degrees.
inline float skewOf(const KitImage &image)
{
    PixPtr pix = kitToPix(image);
    l_float32 angle = 99, confidence = 0;
    pixFindSkew(pix.get(), &angle, &confidence);
    return angle;
}
