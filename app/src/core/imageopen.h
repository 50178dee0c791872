// The image open dialog's rules apart from its widgets: which typed names
// are previewed, where the preview is drawn, the statistics shown beside
// it, the formats offered and the folder remembered after a file opens.
#pragma once

#include "core/imagekit.h"

#include <QRect>
#include <QSize>
#include <QString>

// Option bits of the open dialog: 2 the "Preview image" box is offered, 4
// the preview is always shown, 8 the "Show statistics" box is offered,
// 0x10 the statistics are always shown. File Open uses all of them.
inline constexpr int OpenPreviewOffered = 2;
inline constexpr int OpenPreviewShown = 4;
inline constexpr int OpenStatisticsOffered = 8;
inline constexpr int OpenStatisticsShown = 0x10;
inline constexpr int OpenAllOptions = 31;

// A name in the dialog's name box, as the preview takes it.
struct PreviewName
{
    QString name;         // empty: nothing to preview
    bool refused = false; // a folder or a pattern, not a file
};
// A name that names nothing on disk is emptied; a folder, a name ending in
// '*', ':', '?' or '/', and a name with '*' or '?' in it are emptied and
// refused.
PreviewName ValidatePreviewName(const QString &name);

// Where an image of `image` size is drawn in a preview area of `area`
// size: fitted (keeping its shape) unless it is smaller than the fit both
// ways, when it keeps its own size; centred.
QRect fitPreviewRect(QSize area, QSize image);

// The statistics beside the preview.
struct ImageStatistics
{
    QString name;       // as typed
    QString size;       // "%ld (bytes)"
    QString type;       // the name's last three characters
    QString colorDepth; // "%d-bit"
    QString dimensions; // "%ld(w) x %ld(h)"
    QString date;       // the modification time as ctime writes it
};
ImageStatistics imageStatistics(const QString &typedName, const QString &path, const KitHeader &header);

// The message line's text for a file the kit cannot read: the part of the
// kit's error text after its first ';' (all of it when it has none).
QString previewErrorText(int error);

// The file types offered: the formats the kit reads, then every file.
QString imageOpenFilter();

// The folder remembered after a file opens: its path up to the last '/',
// empty when there is none.
QString rememberedFolder(const QString &path);
