/*
 * Parses a version resource given as bytes: a tree of blocks, each with three little-endian 16-bit
 * numbers (length, value length, type), a zero-terminated UTF-16 key, and padding to a 4-byte
 * boundary before its value or children. init checks the root key, copies the fixed file
 * information, then walks the root's children. It hands "StringFileInfo" and "VarFileInfo" blocks
 * to their parsers, which nest down to single strings and vars. Every read goes through read16,
 * which yields 0 past the end, and positions are clamped to the buffer's size, so truncated data
 * gives shorter records.
 */
#include "core/versioninfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QResource>

#include <algorithm>

namespace {

qsizetype aligned(qsizetype position)
{
    // Rounds up to a multiple of 4: 5 gives 8, 8 stays 8, 0 stays 0.
    return (position + 3) & ~qsizetype(3);
}

} // namespace

QByteArray embeddedVersionResource()
{
    const QResource resource(QStringLiteral(":/trawlex/VS_VERSION_INFO"));
    // A missing resource gives an empty array, and so a VersionInfo with no records.
    return resource.isValid() ? resource.uncompressedData() : QByteArray();
}

VersionInfo::VersionInfo(const QString &modulePath) : modulePath_(modulePath)
{
    // Without an application object there is no own path, so every module counts as another one
    // and gets no resource.
    const QString self = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    const bool ownProgram =
        !self.isEmpty() && QFileInfo(modulePath).canonicalFilePath() == QFileInfo(self).canonicalFilePath();
    init(ownProgram ? embeddedVersionResource() : QByteArray());
}

VersionInfo::VersionInfo(const QByteArray &resource)
{
    init(resource);
}

std::uint16_t VersionInfo::read16(qsizetype position) const
{
    // Out of range reads as 0, which ends any text being read and makes a block's claimed length
    // 0.
    if (position < 0 || position + 2 > buffer_.size())
        return 0;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(buffer_.constData());
    // Little-endian: bytes 0x34 then 0x12 give 0x1234.
    return static_cast<std::uint16_t>(bytes[position] | (bytes[position + 1] << 8));
}

QString VersionInfo::readText(qsizetype position, qsizetype limit, qsizetype &stop) const
{
    limit = std::min(limit, buffer_.size());
    QString text;
    // Needs two whole bytes, so an odd trailing byte is never read.
    while (position + 2 <= limit) {
        const std::uint16_t unit = read16(position);
        position += 2;
        if (unit == 0) {
            stop = position;
            return text;
        }
        text.append(QChar(unit));
    }
    // No terminator before limit: stop is limit, so the caller moves on to the end.
    stop = limit;
    return text;
}

qsizetype VersionInfo::readHeader(qsizetype position, Header &header, qsizetype &blockEnd) const
{
    const qsizetype end = buffer_.size();
    header.length = read16(position);
    header.valueLength = read16(position + 2);
    header.type = read16(position + 4);
    // The claimed end, rounded up to 4 and never past the resource: a block at 4 with length 10
    // ends at aligned(14) = 16.
    blockEnd = std::min(aligned(position + header.length), end);
    qsizetype behindKey = end;
    // The key is bounded by the whole resource, not by blockEnd, so it runs on to its zero even
    // when the block's length is too small.
    header.key = readText(position + 6, end, behindKey);
    // The value starts just behind the key's zero, aligned: the root key "VS_VERSION_INFO" is 15
    // units plus the zero, 32 bytes from 6 to 38, so the value starts at 40.
    return std::min(aligned(behindKey), end);
}

void VersionInfo::init(const QByteArray &resource)
{
    // Every result is reset first, so an early return below leaves the accessors showing no data.
    header_ = Header();
    fixedFileInfo_.fill(0);
    firstChild_ = 0;
    stringFileInfo_.clear();
    varFileInfo_.clear();
    buffer_ = resource;
    if (buffer_.isEmpty())
        return;

    qsizetype rootEnd = 0;
    const qsizetype value = readHeader(0, header_, rootEnd);
    // A root with any other key is rejected; only buffer_ and header_ are then filled.
    if (header_.key != QLatin1String("VS_VERSION_INFO"))
        return;
    // Copied only when the root claims a value and all 52 bytes fit in the buffer; otherwise the
    // array stays zero.
    if (header_.valueLength != 0 && value + qsizetype(fixedFileInfo_.size()) <= buffer_.size())
        std::copy_n(buffer_.constData() + value, fixedFileInfo_.size(), fixedFileInfo_.begin());
    // Children start behind the value, aligned: a value of 52 bytes at 40 puts the first child at
    // 92.
    firstChild_ = std::min(aligned(value + header_.valueLength), buffer_.size());

    qsizetype position = firstChild_;
    // The walk runs to the buffer's end, not to the root block's claimed end.
    while (position < buffer_.size()) {
        Header child;
        qsizetype childEnd = 0;
        readHeader(position, child, childEnd);
        if (child.key == QLatin1String("StringFileInfo")) {
            StringFileInfo record;
            position = parseStringFileInfo(position, record);
            stringFileInfo_.append(record);
        } else if (child.key == QLatin1String("VarFileInfo")) {
            VarFileInfo record;
            position = parseVarFileInfo(position, record);
            varFileInfo_.append(record);
        } else {
            break; // an empty or unknown key ends the walk
        }
    }
}

// Every parser returns the later of the block's end and where its children
// or value ended, so that the walk always moves on.

qsizetype VersionInfo::parseStringFileInfo(qsizetype position, StringFileInfo &record) const
{
    if (position >= buffer_.size())
        return position;
    qsizetype end = 0;
    qsizetype child = readHeader(position, record, end);
    // readHeader always returns a position past the header's start, so each round moves on even
    // when a table claims length 0.
    while (child < end) {
        StringTable table;
        child = parseStringTable(child, table);
        record.tables.append(table);
    }
    return std::max(end, child);
}

qsizetype VersionInfo::parseStringTable(qsizetype position, StringTable &record) const
{
    if (position >= buffer_.size())
        return position;
    qsizetype end = 0;
    qsizetype child = readHeader(position, record, end);
    while (child < end) {
        String string;
        child = parseString(child, string);
        record.strings.append(string);
    }
    return std::max(end, child);
}

qsizetype VersionInfo::parseString(qsizetype position, String &record) const
{
    if (position >= buffer_.size())
        return position;
    qsizetype end = 0;
    qsizetype value = readHeader(position, record, end);
    // With value length 0 the value stays empty. Otherwise it is read up to its zero rather than
    // for valueLength units, and value moves behind that zero.
    if (record.valueLength != 0)
        record.value = readText(value, buffer_.size(), value);
    return std::max(end, value);
}

qsizetype VersionInfo::parseVarFileInfo(qsizetype position, VarFileInfo &record) const
{
    if (position >= buffer_.size())
        return position;
    qsizetype end = 0;
    qsizetype child = readHeader(position, record, end);
    while (child < end) {
        Var var;
        child = parseVar(child, var);
        record.vars.append(var);
    }
    return std::max(end, child);
}

qsizetype VersionInfo::parseVar(qsizetype position, Var &record) const
{
    if (position >= buffer_.size())
        return position;
    qsizetype end = 0;
    // Only where the value starts is kept; varValues reads the numbers on request.
    record.valuePosition = readHeader(position, record, end);
    return std::max(end, record.valuePosition);
}

QList<std::uint16_t> VersionInfo::varValues(const Var &var) const
{
    QList<std::uint16_t> values;
    // valueLength is counted in bytes here, so a 4-byte value yields two numbers, fewer if the
    // buffer ends first.
    const qsizetype stop = std::min(var.valuePosition + var.valueLength, buffer_.size());
    for (qsizetype at = var.valuePosition; at + 2 <= stop; at += 2)
        values.append(read16(at));
    return values;
}

QString versionText(const VersionInfo &info)
{
    QString text;
    for (const VersionInfo::StringFileInfo &fileInfo : info.stringFileInfo())
        for (const VersionInfo::StringTable &table : fileInfo.tables)
            for (const VersionInfo::String &string : table.strings)
                text += string.key + QStringLiteral(" = ") + string.value + u'\n';
    return text;
}
