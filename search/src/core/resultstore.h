// ResultStore: the lines of a search's output as grep wrote them (a line
// too long to hold as the runner cut it), each stored once, one after
// another in large blocks, with a small record per line. Everything the
// pane shows and the open commands use is read back from these bytes when
// it is needed.
#pragma once

#include <QByteArrayView>

#include <deque>
#include <memory>
#include <vector>

class ResultStore
{
public:
    void clear();
    // A line is at most MaxLineBytes long.
    void append(QByteArrayView line, bool cut = false);
    qsizetype size() const { return static_cast<qsizetype>(lines_.size()); }
    // Valid until the store is cleared.
    QByteArrayView line(qsizetype i) const;
    bool isCut(qsizetype i) const;
    // The memory the store holds, blocks and records.
    qsizetype memoryBytes() const;

    static constexpr qsizetype BlockBytes = 1 << 20;
    static constexpr qsizetype MaxLineBytes = (qsizetype(1) << 31) - 1;

private:
    struct Line
    {
        quint32 block;
        quint32 offset;
        quint32 length : 31;
        quint32 cut : 1;
    };
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        qsizetype size = 0;
        qsizetype used = 0;
    };
    std::vector<Block> blocks_;
    size_t filling_ = 0; // the block that short lines go into
    std::deque<Line> lines_; // grows without moving what it holds
};
