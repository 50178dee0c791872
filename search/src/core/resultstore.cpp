/*
 * Each appended line's bytes go into large shared blocks, or into a block of their own when long,
 * and a small record per line keeps its block, offset, length and cut flag. line() and isCut()
 * read those records back by index, giving an empty view or false outside the range. A block's
 * bytes are never moved once allocated, so views stay valid until clear().
 */
#include "core/resultstore.h"

#include <algorithm>
#include <cstring>

void ResultStore::clear()
{
    blocks_.clear();
    lines_.clear();
    filling_ = 0;
}

void ResultStore::append(QByteArrayView line, bool cut)
{
    // Longer lines are truncated so that the length fits the record's 31-bit field.
    const qsizetype length = std::min(line.size(), MaxLineBytes);
    const auto newBlock = [this](qsizetype size) {
        Block block;
        block.size = size;
        block.bytes.reset(new char[static_cast<size_t>(size)]);
        blocks_.push_back(std::move(block));
        return blocks_.size() - 1;
    };
    size_t index;
    // With BlockBytes at 1 MiB the cut-off is 262144: a 300000-byte line gets an exactly sized
    // block, while a 1000-byte line goes into the filling block, or into a fresh 1 MiB block when
    // fewer than 1000 bytes are left.
    if (length > BlockBytes / 4) {
        // A long line gets a block of its own; short lines go on filling
        // the block they were filling.
        index = newBlock(length);
    } else {
        // The empty check comes first because after clear() filling_ is 0 with no block to index.
        if (blocks_.empty() || blocks_[filling_].size - blocks_[filling_].used < length)
            filling_ = newBlock(BlockBytes);
        index = filling_;
    }
    Block &block = blocks_[index];
    if (length > 0)
        std::memcpy(block.bytes.get() + block.used, line.data(), static_cast<size_t>(length));
    lines_.push_back(
        Line{static_cast<quint32>(index), static_cast<quint32>(block.used), static_cast<quint32>(length), cut});
    block.used += length;
}

QByteArrayView ResultStore::line(qsizetype i) const
{
    if (i < 0 || i >= size())
        return {};
    const Line &line = lines_[static_cast<size_t>(i)];
    // The pointer survives growth of blocks_, since moving a unique_ptr leaves its array where it
    // was.
    return QByteArrayView(blocks_[line.block].bytes.get() + line.offset, line.length);
}

bool ResultStore::isCut(qsizetype i) const
{
    return i >= 0 && i < size() && lines_[static_cast<size_t>(i)].cut;
}

qsizetype ResultStore::memoryBytes() const
{
    qsizetype bytes = static_cast<qsizetype>(lines_.size() * sizeof(Line));
    for (const Block &block : blocks_)
        bytes += block.size;
    return bytes;
}
