/*
 * Converts a WindowPlacement to and from its stored text of ten comma-separated decimal numbers,
 * and picks the show command saved when the frame closes. formatPlacement writes the fields in
 * struct order, and parsePlacement reads them back in the same order. Any value formatPlacement
 * produced therefore parses back equal.
 */
#include "core/windowplacement.h"

#include <QStringList>

#include <limits>

QString formatPlacement(const WindowPlacement &p)
{
    // Numbers, never a fixed buffer: any ten values fit.
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10")
        .arg(p.flags)
        .arg(p.showCommand)
        .arg(p.minX)
        .arg(p.minY)
        .arg(p.maxX)
        .arg(p.maxY)
        .arg(p.left)
        .arg(p.top)
        .arg(p.right)
        .arg(p.bottom);
}

std::optional<WindowPlacement> parsePlacement(const QString &text)
{
    const QStringList fields = text.split(u',');
    // split keeps empty fields, so "1,,3,4,5,6,7,8,9,10" has ten fields but fails on the empty
    // one; blank text is rejected here before any field is read.
    if (text.trimmed().isEmpty() || fields.size() != 10)
        return std::nullopt;
    std::int64_t numbers[10];
    for (int i = 0; i < 10; ++i) {
        const QString field = fields[i].trimmed();
        bool ok = false;
        // Read as 64-bit so values just outside 32 bits are caught below instead of wrapping:
        // "4294967296" as flags exceeds 4294967295 and is rejected.
        const qlonglong value = field.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        // The first two fields, flags and show command, are unsigned; the rest are signed
        // coordinates.
        const bool isUnsigned = i < 2;
        const std::int64_t low = isUnsigned ? 0 : std::numeric_limits<std::int32_t>::min();
        const std::int64_t high = isUnsigned ? std::numeric_limits<std::uint32_t>::max()
                                             : std::numeric_limits<std::int32_t>::max();
        if (value < low || value > high)
            return std::nullopt;
        numbers[i] = value;
    }
    WindowPlacement p;
    p.flags = static_cast<std::uint32_t>(numbers[0]);
    p.showCommand = static_cast<std::uint32_t>(numbers[1]);
    p.minX = static_cast<std::int32_t>(numbers[2]);
    p.minY = static_cast<std::int32_t>(numbers[3]);
    p.maxX = static_cast<std::int32_t>(numbers[4]);
    p.maxY = static_cast<std::int32_t>(numbers[5]);
    p.left = static_cast<std::int32_t>(numbers[6]);
    p.top = static_cast<std::int32_t>(numbers[7]);
    p.right = static_cast<std::int32_t>(numbers[8]);
    p.bottom = static_cast<std::int32_t>(numbers[9]);
    return p;
}

std::uint32_t closingShowCommand(const WindowPlacement &placement)
{
    std::uint32_t show = placement.showCommand;
    // Every minimised form becomes 5, so the next start does not come up minimised.
    if (show == ShowMinimized || show == ShowMinimize || show == ShowMinNoActive || show == ShowForceMinimize)
        show = ShowAsIs;
    // Checked after the minimised case, so a frame minimised from maximised stores 3 instead of 5.
    if (placement.flags & PlacementRestoreToMaximized)
        show = ShowMaximized;
    return show;
}
