/*
 * Widget-free rules behind the open dialog: vetting the typed name before a preview, fitting the
 * preview into its area, formatting the statistics and deriving the filter and the remembered
 * folder.
 */
#include "core/imageopen.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

#include <ctime>

PreviewName ValidatePreviewName(const QString &name)
{
    const QFileInfo info(name);
    if (name.isEmpty() || !info.exists())
        return {};
    if (info.isDir())
        return {QString(), true};
    static const QString endings = QStringLiteral("*:?/");
    // An empty name has already returned, so name has a last character here.
    if (endings.contains(name.back()) || name.contains(u'*') || name.contains(u'?'))
        return {QString(), true};
    return {name, false};
}

QRect fitPreviewRect(QSize area, QSize image)
{
    const int areaWidth = area.width(), areaHeight = area.height();
    const int w = image.width(), h = image.height();
    if (areaWidth <= 0 || areaHeight <= 0 || w <= 0 || h <= 0)
        return QRect();
    const float sx = float(areaWidth) / float(w);
    const float sy = float(areaHeight) / float(h);
    int width = areaWidth, height = areaHeight;
    // The smaller scale wins. Example: a 400x400 image in a 200x100 area gives sx 0.5 and sy 0.25,
    // so width becomes 100 and the rect is (50, 0, 100, 100).
    if (sx > sy)
        width = int(float(w) * sy);
    else
        height = int(float(h) * sx);
    // A 50x20 image in that area would fit at 200x80, larger both ways, so it stays 50x20 at (75,
    // 40).
    if (w < width && h < height) {
        width = w;
        height = h;
    }
    // Truncation can reach 0: a 1000x1 image in a 100x100 area gives height int(0.1) = 0, raised
    // to 1.
    width = std::max(width, 1);
    height = std::max(height, 1);
    return QRect((areaWidth - width) / 2, (areaHeight - height) / 2, width, height);
}

ImageStatistics imageStatistics(const QString &typedName, const QString &path, const KitHeader &header)
{
    const QFileInfo info(path);
    ImageStatistics statistics;
    statistics.name = typedName;
    statistics.size = QString::asprintf("%lld (bytes)", (long long)info.size());
    statistics.type = typedName.right(3);
    statistics.colorDepth = QString::asprintf("%d-bit", header.bitCount);
    statistics.dimensions = QString::asprintf("%d(w) x %d(h)", header.width, header.height);
    const time_t modified = time_t(info.lastModified().toSecsSinceEpoch());
    char text[64] = {};
    if (ctime_r(&modified, text))
        statistics.date = QString::fromLatin1(text).trimmed(); // without ctime's newline
    return statistics;
}

QString previewErrorText(int error)
{
    const QString text = kitErrorText(error);
    const qsizetype semicolon = text.indexOf(u';');
    return semicolon < 0 ? text : text.mid(semicolon + 1);
}

QString imageOpenFilter()
{
    return QStringLiteral("Image Files (*.tif *.tiff *.png *.bmp *.gif *.jpg *.jpeg *.pnm *.pbm *.pgm *.ppm *.webp "
                          "*.jp2 *.j2k);;All Files (*)");
}

QString rememberedFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/a.tif" gives an empty folder, as does a name with no '/'.
    return slash < 0 ? QString() : path.left(slash);
}
