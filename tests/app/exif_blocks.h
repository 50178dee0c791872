// EXIF blocks made by the tests: TIFF directory trees in either byte
// order inside an APP1 segment, put into a JPEG that Leptonica writes, read
// back from memory; and a seeded mutation of such files for the mutation
// loop (a test and a bench program).
#pragma once

#include "core/exifreader.h"

#include <leptonica/allheaders.h>

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace exif_test {

using Bytes = std::vector<uint8_t>;

struct ExifDir;

// One directory entry: numbers of the format, or raw bytes (ASCII and
// undefined values), or a sub-directory whose offset the writer fills in.
struct ExifEntry
{
    uint16_t tag = 0;
    uint16_t format = 0;
    uint32_t count = 0;
    std::vector<int64_t> numbers; // rationals: numerator, denominator pairs
    Bytes raw;
    std::shared_ptr<ExifDir> sub;

    static ExifEntry ascii(uint16_t tag, const std::string &text)
    {
        ExifEntry e{tag, 2, uint32_t(text.size() + 1), {}, Bytes(text.begin(), text.end()), {}};
        e.raw.push_back(0);
        return e;
    }
    static ExifEntry undefined(uint16_t tag, const Bytes &bytes)
    {
        return {tag, 7, uint32_t(bytes.size()), {}, bytes, {}};
    }
    static ExifEntry number(uint16_t tag, uint16_t format, int64_t value) { return {tag, format, 1, {value}, {}, {}}; }
    static ExifEntry rational(uint16_t tag, int64_t numerator, int64_t denominator, bool signedValue = false)
    {
        return {tag, uint16_t(signedValue ? 10 : 5), 1, {numerator, denominator}, {}, {}};
    }
    static ExifEntry directory(uint16_t tag, std::shared_ptr<ExifDir> dir) { return {tag, 4, 1, {0}, {}, dir}; }
};

struct ExifDir
{
    std::vector<ExifEntry> entries;
    std::shared_ptr<ExifDir> next;
};

inline std::shared_ptr<ExifDir> dir(std::vector<ExifEntry> entries)
{
    auto d = std::make_shared<ExifDir>();
    d->entries = std::move(entries);
    return d;
}

// Lays out a TIFF block: the header, the first directory at `firstOffset`,
// then each directory's long values and its sub-directories after it.
class TiffWriter
{
public:
    explicit TiffWriter(bool motorola) : motorola_(motorola) {}

    Bytes block(const ExifDir &first, uint32_t firstOffset = 8)
    {
        out_.clear();
        placed_.clear();
        append(motorola_ ? "MM" : "II", 2);
        put16(out_.size(), 42);
        put32(out_.size(), firstOffset);
        out_.resize(std::max<size_t>(out_.size(), firstOffset), 0);
        place(first);
        return out_;
    }

private:
    void append(const char *text, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            out_.push_back(uint8_t(text[i]));
    }
    void put16(size_t at, uint32_t v)
    {
        out_.resize(std::max(out_.size(), at + 2));
        out_[at + (motorola_ ? 0 : 1)] = uint8_t(v >> 8);
        out_[at + (motorola_ ? 1 : 0)] = uint8_t(v);
    }
    void put32(size_t at, uint32_t v)
    {
        out_.resize(std::max(out_.size(), at + 4));
        for (int i = 0; i < 4; ++i)
            out_[at + size_t(motorola_ ? i : 3 - i)] = uint8_t(v >> (24 - 8 * i));
    }
    Bytes encode(const ExifEntry &e)
    {
        if (!e.raw.empty() || e.numbers.empty())
            return e.raw;
        TiffWriter w(motorola_);
        for (int64_t n : e.numbers) {
            const size_t at = w.out_.size();
            switch (e.format) {
            case 1:
            case 6: w.out_.push_back(uint8_t(n)); break;
            case 3:
            case 8: w.put16(at, uint32_t(n)); break;
            default: w.put32(at, uint32_t(n)); break;
            }
        }
        return w.out_;
    }
    // The directory at the end of the block, or where it was placed
    // before (a loop); returns its offset.
    uint32_t place(const ExifDir &d)
    {
        if (auto it = placed_.find(&d); it != placed_.end())
            return it->second;
        const size_t start = out_.size();
        placed_[&d] = uint32_t(start);
        const size_t n = d.entries.size();
        out_.resize(start + 2 + 12 * n + 4, 0);
        put16(start, uint32_t(n));
        for (size_t i = 0; i < n; ++i) {
            const ExifEntry &e = d.entries[i];
            const size_t at = start + 2 + 12 * i;
            put16(at, e.tag);
            put16(at + 2, e.format);
            put32(at + 4, e.count);
            if (e.sub) {
                put32(at + 8, place(*e.sub));
                continue;
            }
            const Bytes value = encode(e);
            if (value.size() <= 4) {
                std::copy(value.begin(), value.end(), out_.begin() + long(at + 8));
            } else {
                put32(at + 8, uint32_t(out_.size()));
                out_.insert(out_.end(), value.begin(), value.end());
            }
        }
        if (d.next)
            put32(start + 2 + 12 * n, place(*d.next));
        return uint32_t(start);
    }

    bool motorola_;
    Bytes out_;
    std::map<const ExifDir *, uint32_t> placed_;
};

// A segment: 0xFF, the code, the big-endian length and the payload.
inline Bytes segment(int code, const Bytes &payload)
{
    const size_t length = payload.size() + 2;
    Bytes s(payload.size() + 4);
    s[0] = 0xFF;
    s[1] = uint8_t(code);
    s[2] = uint8_t(length >> 8);
    s[3] = uint8_t(length);
    std::copy(payload.begin(), payload.end(), s.begin() + 4);
    return s;
}

// The APP1 segment of a TIFF block.
inline Bytes app1(const Bytes &tiff)
{
    Bytes payload(6 + tiff.size());
    std::memcpy(payload.data(), "Exif\0\0", 6);
    std::copy(tiff.begin(), tiff.end(), payload.begin() + 6);
    return segment(0xE1, payload);
}

inline Bytes exifApp1(const ExifDir &first, bool motorola, uint32_t firstOffset = 8)
{
    return app1(TiffWriter(motorola).block(first, firstOffset));
}

// A small colour page as Leptonica writes it in JPEG (APP0, tables, frame
// header, scan).
inline const Bytes &leptonicaJpeg()
{
    static const Bytes jpeg = [] {
        PIX *pix = pixCreate(40, 24, 32);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                pixSetRGBPixel(pix, x, y, x * 6, y * 10, 128);
        l_uint8 *data = nullptr;
        size_t size = 0;
        pixWriteMem(&data, &size, pix, IFF_JFIF_JPEG);
        pixDestroy(&pix);
        Bytes bytes(data, data + size);
        lept_free(data);
        return bytes;
    }();
    return jpeg;
}

// Leptonica's JPEG with the segments put in right after its start.
inline Bytes jpegWith(const std::vector<Bytes> &segments)
{
    const Bytes &jpeg = leptonicaJpeg();
    Bytes file(jpeg.begin(), jpeg.begin() + 2);
    for (const Bytes &s : segments)
        file.insert(file.end(), s.begin(), s.end());
    file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
    return file;
}

struct ReadResult
{
    bool walked = false; // the segments were read up to the scan
    ExifInfo info{};
    std::string error;
};

// Reads the file's bytes as ShowExifInfo reads a file.
inline ReadResult readExif(const Bytes &file)
{
    ReadResult result;
    std::FILE *stream = fmemopen(const_cast<uint8_t *>(file.data()), file.size(), "rb");
    if (!stream)
        return result;
    ExifReader reader(&result.info);
    result.walked = reader.ReadJpegSections(stream);
    result.error = reader.lastError();
    std::fclose(stream);
    return result;
}

// ------------------------------------------------------ The mutation loop

// The directory tree every mutation starts from: each tag the reader
// knows, long values, sub-directories and a next directory.
inline std::shared_ptr<ExifDir> fullTree()
{
    auto interop = dir({ExifEntry::ascii(1, "R98")});
    auto exifIfd = dir({
        ExifEntry::rational(33434, 1, 60),
        ExifEntry::rational(33437, 28, 10),
        ExifEntry::number(34850, 3, 2),
        ExifEntry::number(34855, 3, 100),
        ExifEntry::undefined(36864, {'0', '2', '3', '0'}),
        ExifEntry::ascii(36867, "2021:03:04 05:06:07"),
        ExifEntry::rational(37122, 4, 1),
        ExifEntry::rational(37377, 8, 1, true),
        ExifEntry::rational(37378, 3, 1),
        ExifEntry::rational(37379, -5, 10, true),
        ExifEntry::rational(37380, 1, 3, true),
        ExifEntry::rational(37382, 150, 100),
        ExifEntry::number(37383, 3, 5),
        ExifEntry::number(37384, 3, 1),
        ExifEntry::number(37385, 3, 1),
        ExifEntry::rational(37386, 58, 10),
        ExifEntry::undefined(37510, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'a', ' ', 'n', 'o', 't', 'e', ' ', ' '}),
        ExifEntry::number(40962, 4, 2048),
        ExifEntry::number(40963, 4, 1536),
        ExifEntry::directory(40965, interop),
        ExifEntry::rational(41486, 520192, 72),
        ExifEntry::rational(41487, 520192, 72),
        ExifEntry::number(41488, 3, 2),
        {41489, 12, 1, {0x400921FB, 0x54442D18}, {}, {}}, // a double, unread
        {41490, 11, 1, {0x3F800000}, {}, {}},             // a float, unread
    });
    auto thumbnail = dir({ExifEntry::number(513, 4, 8), ExifEntry::number(514, 4, 16)});
    auto first = dir({
        ExifEntry::ascii(271, "Quillcam"),
        ExifEntry::ascii(272, "QC-200 Document Camera"),
        ExifEntry::number(274, 3, 6),
        ExifEntry::rational(282, 300, 1),
        ExifEntry::rational(283, 300, 1),
        ExifEntry::number(296, 3, 2),
        ExifEntry::directory(34665, exifIfd),
    });
    first->next = thumbnail;
    return first;
}

// Makes seeded variants of a few EXIF files: bytes flipped or set to
// telling values, 16- and 32-bit words set to lengths, offsets and
// extremes, blocks cut short or grown, segment lengths kept or broken.
class ExifMutator
{
public:
    explicit ExifMutator(uint32_t seed) : rng_(seed)
    {
        for (bool motorola : {false, true})
            seeds_.push_back(exifApp1(*fullTree(), motorola));
        seeds_.push_back(exifApp1(*dir({ExifEntry::rational(37377, 8, 1, true), ExifEntry::number(34855, 3, 2)}),
                                  true));
    }

    // The next file to read.
    Bytes next()
    {
        Bytes app = seeds_[pick(seeds_.size())];
        const int rounds = 1 + int(pick(8));
        for (int i = 0; i < rounds; ++i)
            mutate(app);
        if (pick(8) != 0 && app.size() >= 4 && app.size() - 2 <= 0xFFFF) {
            // Mostly the segment length stays true, so that the block is read.
            app[2] = uint8_t((app.size() - 2) >> 8);
            app[3] = uint8_t(app.size() - 2);
        }
        std::vector<Bytes> segments{app};
        if (pick(4) == 0)
            segments.push_back(segment(0xFE, Bytes(pick(1200), uint8_t(pick(256)))));
        return jpegWith(segments);
    }

private:
    size_t pick(size_t n) { return n ? size_t(rng_() % n) : 0; }

    void mutate(Bytes &b)
    {
        static const uint32_t words[] = {0, 1, 2, 4, 7, 8, 12, 16, 42, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000,
                                         0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
        if (b.size() <= 10)
            return;
        // Past the segment's marker and length, mostly.
        const size_t at = 4 + pick(b.size() - 4);
        switch (pick(8)) {
        case 0: b[at] = uint8_t(b[at] ^ (1u << pick(8))); break;
        case 1: b[at] = uint8_t(words[pick(std::size(words))]); break;
        case 2:
        case 3: {
            const uint32_t v = pick(3) == 0 ? uint32_t(b.size() - pick(24)) : words[pick(std::size(words))];
            const size_t width = pick(2) ? 2 : 4;
            for (size_t i = 0; i < width && at + i < b.size(); ++i)
                b[at + i] = uint8_t(v >> (8 * (pick(2) ? i : width - 1 - i)));
            break;
        }
        case 4: b.resize(at); break;
        case 5: {
            const size_t from = 4 + pick(b.size() - 4);
            const size_t n = std::min(pick(64), b.size() - from);
            Bytes chunk(b.begin() + long(from), b.begin() + long(from + n));
            b.insert(b.begin() + long(at), chunk.begin(), chunk.end());
            break;
        }
        case 6: b[2 + pick(2)] = uint8_t(rng_()); break; // the length itself
        default: b.insert(b.begin() + long(at), pick(16), uint8_t(rng_())); break;
        }
    }

    std::mt19937 rng_;
    std::vector<Bytes> seeds_;
};

// What a read leaves must hold whatever the input: every text ends inside
// its field, the orientation is 0..8 and a thumbnail lies inside a
// segment. Empty when it holds, else what broke.
inline std::string brokenInvariant(const ExifInfo &info)
{
    auto ends = [](const char *text, size_t size) { return strnlen(text, size) < size; };
    if (!ends(info.version, sizeof info.version) || !ends(info.cameraMake, sizeof info.cameraMake) ||
        !ends(info.cameraModel, sizeof info.cameraModel) || !ends(info.dateTime, sizeof info.dateTime) ||
        !ends(info.comments, sizeof info.comments))
        return "a text runs past its field";
    if (info.orientation < 0 || info.orientation > 8)
        return "orientation out of range";
    if (uint64_t(info.thumbnailOffset) + info.thumbnailSize > 0xFFFF)
        return "thumbnail outside its segment";
    if (ExifInfoText(info).isEmpty())
        return "no report";
    return {};
}

} // namespace exif_test
