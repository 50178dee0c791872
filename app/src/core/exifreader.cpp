// The EXIF reader.
//   ExifReader        the JPEG segment walk, the EXIF block and its
//                     directories, numbers in the file's byte order
//   ExifInfoText      the report
//   ShowExifInfo      the command: a file's report or "no information"
#include "core/exifreader.h"

#include "core/appsystem.h"

#include <QFile>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

// The info of the last file given to ShowExifInfo. It is reset before each read and shown as it
// stands by ShowExifInfoText, so both commands share it.
ExifInfo gExifInfo;

namespace {

// The byte size of one component of each TIFF field type, 0 to 12.
constexpr int FormatSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Tags read from the directories.
enum : unsigned {
    // ParseIfd's switch matches each entry's first two bytes against these tag numbers; tags not
    // listed are skipped.
    TagMake = 271,
    TagModel = 272,
    TagOrientation = 274,
    TagXResolution = 282,
    TagYResolution = 283,
    TagResolutionUnit = 296,
    TagThumbnailOffset = 513,
    TagThumbnailLength = 514,
    TagExposureTime = 33434,
    TagFNumber = 33437,
    TagExifOffset = 34665,
    TagExposureProgram = 34850,
    TagIsoEquivalent = 34855,
    TagExifVersion = 36864,
    TagDateTimeOriginal = 36867,
    TagCompressionLevel = 37122,
    TagShutterSpeed = 37377,
    TagAperture = 37378,
    TagBrightness = 37379,
    TagExposureBias = 37380,
    TagMaxAperture = 37381,
    TagSubjectDistance = 37382,
    TagMeteringMode = 37383,
    TagWhiteBalance = 37384,
    TagFlash = 37385,
    TagFocalLength = 37386,
    TagUserComment = 37510,
    TagPixelXDimension = 40962,
    TagPixelYDimension = 40963,
    TagInteropOffset = 40965,
    TagFocalPlaneXRes = 41486,
    TagFocalPlaneYRes = 41487,
    TagFocalPlaneUnit = 41488,
};

// A number from the file as an int: truncated toward zero, 0 when it does
// not fit (or is not a number).
int toInt(double value)
{
    // The negated test also fails for NaN, so NaN gives 0. For example 3.9 gives 3, -3.9 gives -3,
    // and 3e9 gives 0.
    if (!(value >= double(INT_MIN) && value <= double(INT_MAX)))
        return 0;
    return int(value);
}

// A number from the file as a float: beyond a float's range it stops at
// the largest float; not a number gives 0.
float toFloat(double value)
{
    // Tested first because std::clamp hands NaN back unchanged. An infinity clamps to ±FLT_MAX, so
    // 1e40 gives FLT_MAX.
    if (std::isnan(value))
        return 0.0f;
    return float(std::clamp(value, -double(FLT_MAX), double(FLT_MAX)));
}

// The unit factor of resolution units 1 to 5, in inches per unit (1 and 2:
// inches); others leave `factor` as it is.
void setUnitFactor(float &factor, int unit)
{
    // Going by the factors, 3 is centimetres, 4 millimetres and 5 micrometres. For example, a
    // centimetre is 0.3937008 inches.
    switch (unit) {
    case 1:
    case 2: factor = 1.0f; break;
    case 3: factor = 0.3937008f; break;
    case 4: factor = 0.03937008f; break;
    case 5: factor = 0.00003937008f; break;
    }
}

// Copies at most `limit` characters of a text of `bytes` bytes; the text
// ends at its first zero byte.
void copyText(char *target, size_t limit, const uint8_t *text, uint64_t bytes)
{
    // `target` needs room for limit + 1 characters, because the zero goes at index n. Callers pass
    // their buffer size less one. For example, 20 bytes with a limit of 31 copy at most 20
    // characters.
    const size_t n = size_t(std::min<uint64_t>(bytes, limit));
    size_t i = 0;
    for (; i < n && text[i] != 0; ++i)
        target[i] = char(text[i]);
    target[i] = 0;
}

// Turns the inch-based unit factors into the millimetres of ccdWidth.
constexpr double MillimetresPerInch = 25.4;

// The start-of-frame markers of JPEG. C4, C8 and CC lie in the same range but mark Huffman tables,
// a reserved code and arithmetic conditioning.
bool isFrameHeader(int code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

} // namespace

// ------------------------------------------------------------ ExifReader

ExifReader::ExifReader(ExifInfo *info) : info_(info)
{
    // With no info given, the reader makes its own and deletes it in the destructor.
    if (!info_) {
        info_ = new ExifInfo();
        ownsInfo_ = true;
    }
}

ExifReader::~ExifReader()
{
    if (ownsInfo_)
        delete info_;
}

void ExifReader::fail(const char *text)
{
    // Passing the text as a "%s" argument keeps it from being read as a format. Longer texts are
    // cut to the buffer.
    std::snprintf(lastError_, sizeof lastError_, "%s", text);
}

// JPEG segment lengths are big-endian whatever byte order the EXIF block uses.
unsigned ExifReader::ReadU16BigEndian(const uint8_t *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

unsigned ExifReader::ReadU16(const uint8_t *p) const
{
    // motorola_ is set from the "II"/"MM" mark in ParseExifSegment. ReadU16 and ReadU32 follow the
    // block's order only after that.
    return motorola_ ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

uint32_t ExifReader::ReadU32(const uint8_t *p) const
{
    if (motorola_)
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Only the first component is read, and `available` must cover its size. Formats 2 and 7 (text and
// raw bytes) and format 0 give 0. For example, the rational 1/250 gives 0.004.
double ExifReader::ReadNumber(const uint8_t *value, int format, uint64_t available) const
{
    if (format < 1 || format > 12 || uint64_t(FormatSize[format]) > available)
        return 0;
    switch (format) {
    case 1: return value[0];
    case 3: return ReadU16(value);
    case 4: return ReadU32(value);
    case 5:
    case 10: {
        const auto numerator = int32_t(ReadU32(value));
        const auto denominator = int32_t(ReadU32(value + 4));
        // A zero denominator gives 0 rather than an infinity.
        return denominator == 0 ? 0.0 : double(numerator) / double(denominator);
    }
    case 6: return int8_t(value[0]);
    case 8: return int16_t(ReadU16(value));
    case 9: return int32_t(ReadU32(value));
    case 11: {
        const uint32_t bits = ReadU32(value);
        float number;
        std::memcpy(&number, &bits, sizeof number);
        return number;
    }
    case 12: {
        // Each half is read in the file's order. In Motorola order the first four bytes hold the
        // high half; in Intel order the last four do.
        const uint64_t high = ReadU32(motorola_ ? value : value + 4);
        const uint64_t low = ReadU32(motorola_ ? value + 4 : value);
        const uint64_t bits = high << 32 | low;
        double number;
        std::memcpy(&number, &bits, sizeof number);
        return number;
    }
    }
    return 0;
}

// Walks the markers after the start marker and keeps each segment in sections_. It returns true
// only on reaching the scan start; an end of file, a bad length or too many sections fail with
// lastError_ set.
bool ExifReader::ReadJpegSections(std::FILE *file)
{
    sections_.clear();
    // The file must begin with the start-of-image marker, FF D8.
    if (std::fgetc(file) != 0xFF || std::fgetc(file) != 0xD8) {
        fail("Not a JPEG file");
        return false;
    }
    bool commentRead = false;
    while (sections_.size() < size_t(ExifMaxSections)) {
        int code = 0;
        // Bytes are read up to the first one that is not 0xFF, and that byte is the marker code.
        // Seven 0xFF bytes in a row fail, so FF FF E1 gives code E1 after two.
        for (int padding = 0;;) {
            code = std::fgetc(file);
            if (code == EOF) {
                fail("Premature end of file?");
                return false;
            }
            if (code != 0xFF)
                break;
            if (++padding == 7) {
                fail("too many padding unsigned chars");
                return false;
            }
        }
        const int high = std::fgetc(file);
        const int low = std::fgetc(file);
        if (high == EOF || low == EOF) {
            fail("Premature end of file?");
            return false;
        }
        // The length counts its own two bytes, so 2 means an empty body and anything less is
        // invalid.
        const size_t length = size_t(high) << 8 | size_t(low);
        if (length < 2) {
            fail("invalid marker");
            return false;
        }
        Section section;
        try {
            // A length can reach 65535. A failed allocation is reported instead of thrown on.
            section.data.resize(length);
        } catch (const std::bad_alloc &) {
            fail("Could not allocate memory");
            return false;
        }
        // The length bytes are stored at the front, so offsets into `data` match the segment: the
        // body starts at data + 2.
        section.data[0] = uint8_t(high);
        section.data[1] = uint8_t(low);
        if (std::fread(section.data.data() + 2, 1, length - 2, file) != length - 2) {
            fail("Premature end of file?");
            return false;
        }
        section.code = code;
        sections_.push_back(std::move(section));
        // Taken after the move into the vector. It stays valid only until sections_ is next pushed
        // or popped.
        const uint8_t *data = sections_.back().data.data();

        // Frame headers are kept and give the size, colour and coding process.
        if (isFrameHeader(code)) {
            ReadFrameHeader(data, length, code);
            continue;
        }
        switch (code) {
        // An end-of-image marker before any scan means no picture data.
        case 0xD9:
            fail("No image in jpeg!");
            return false;
        // The scan start ends the walk; the compressed image follows it.
        case 0xDA: return true;
        // APP0 segments are read and dropped.
        case 0xE0: sections_.pop_back(); break;
        // Only an APP1 holding "Exif" is kept, and isExif is the result of parsing it. Other APP1
        // segments are dropped.
        case 0xE1:
            if (length >= 6 && std::memcmp(data + 2, "Exif", 4) == 0)
                info_->isExif = ParseExifSegment(data + 2, length);
            else
                sections_.pop_back();
            break;
        // Only the first comment segment is read; later ones are dropped.
        case 0xFE:
            if (commentRead) {
                sections_.pop_back();
            } else {
                ReadComment(data, length);
                commentRead = true;
            }
            break;
        default: break;
        }
    }
    fail("Too many sections in jpg file");
    return false;
}

void ExifReader::ReadFrameHeader(const uint8_t *data, size_t length, int code)
{
    if (length < 8)
        return; // too short to hold a size: nothing to read
    // After the length comes a precision byte, then height and width (big-endian) and the
    // component count. Three components count as colour.
    info_->height = int(ReadU16BigEndian(data + 3));
    info_->width = int(ReadU16BigEndian(data + 5));
    info_->isColor = data[7] == 3;
    info_->process = code;
}

// Copies the body, from index 2, clipped so that n stays at most sizeof comments − 2 and the zero
// fits. A CR before an LF is dropped; other control characters except LF and tab become '?'.
void ExifReader::ReadComment(const uint8_t *data, size_t length)
{
    const size_t end = std::min<size_t>(length, sizeof info_->comments);
    size_t n = 0;
    for (size_t i = 2; i < end; ++i) {
        const uint8_t c = data[i];
        if (c == '\r' && i + 1 < length && data[i + 1] == '\n')
            continue;
        info_->comments[n++] = c > 31 || c == '\n' || c == '\t' ? char(c) : '?';
    }
    info_->comments[n] = 0;
}

// `data` points at "Exif", and `length` counts the two length bytes before it, so length − 2 bytes
// can be read. Per-block state is reset so earlier segments leave nothing behind.
bool ExifReader::ParseExifSegment(const uint8_t *data, size_t length)
{
    info_->flashUsed = 0;
    info_->comments[0] = 0;
    largestDimension_ = 0;
    visited_.clear();

    // The header, the byte order, 42 and the first offset: 14 bytes.
    if (length < 2 + 14 || std::memcmp(data, "Exif\0\0", 6) != 0) {
        fail("Incorrect Exif header");
        return false;
    }
    // "II" is little-endian (Intel) and "MM" big-endian (Motorola). The rest of the block is read
    // in this order.
    if (data[6] == 'I' && data[7] == 'I') {
        motorola_ = false;
    } else if (data[6] == 'M' && data[7] == 'M') {
        motorola_ = true;
    } else {
        fail("Invalid Exif alignment marker.");
        return false;
    }
    if (ReadU16(data + 8) != 42) {
        fail("Invalid Exif start (1)");
        return false;
    }
    // The offset is relative to the TIFF header at data + 6. 8 means the directory starts right
    // after the header.
    const uint32_t first = ReadU32(data + 10);
    if (first < 8 || first > 16) {
        fail("Suspicious offset of first IFD value");
        return false;
    }
    // The TIFF header starts at data + 6, leaving length − 8 bytes. After the walk, ccdWidth uses
    // the largest pixel dimension: 3072 pixels at 8000 per cm gives 3072 × 0.3937 × 25.4 / 8000 ≈
    // 3.84 mm.
    if (!ParseIfd(first, data + 6, length - 8, 0, false))
        return false;
    // The unit factor gives inches; the report shows millimetres.
    if (info_->focalPlaneXRes != 0)
        info_->ccdWidth = toFloat(double(largestDimension_) * info_->focalPlaneUnits * MillimetresPerInch /
                                  info_->focalPlaneXRes);
    return true;
}

// `directory` is an offset from `base`, and every offset it reads is checked against `length`.
// visited_ and the depth bound stop loops and deep chains. `thumbnail` marks the directories after
// the first.
bool ExifReader::ParseIfd(size_t directory, const uint8_t *base, size_t length, int depth, bool thumbnail)
{
    if (depth > ExifMaxDepth) {
        fail("EXIF directories nested too deeply");
        return false;
    }
    if (!visited_.insert(directory).second) {
        fail("Illegal subdirectory link"); // a directory met twice: a loop
        return false;
    }
    if (uint64_t(directory) + 2 > length) {
        fail("Illegally sized directory");
        return false;
    }
    const uint8_t *dir = base + directory;
    const unsigned entries = ReadU16(dir);
    // Counted in 64 bits so large counts cannot wrap: a directory at 8 with 10 entries ends at 8 +
    // 2 + 120 = 130.
    const uint64_t entriesEnd = uint64_t(directory) + 2 + 12 * uint64_t(entries);
    if (entriesEnd > length) {
        fail("Illegally sized directory");
        return false;
    }

    uint64_t thumbnailOffset = 0;
    uint64_t thumbnailLength = 0;
    bool thumbnailOffsetSeen = false;
    bool thumbnailLengthSeen = false;
    for (unsigned i = 0; i < entries; ++i) {
        const uint8_t *entry = dir + 2 + 12 * size_t(i);
        const unsigned tag = ReadU16(entry);
        const unsigned format = ReadU16(entry + 2);
        const uint32_t components = ReadU32(entry + 4);
        // Format 0 passes with size 0, so its value reads as 0 and its byte count as 0.
        if (format > 12) {
            fail("Illegal format code in EXIF dir");
            return false;
        }
        // Up to 2^32 − 1 components of 8 bytes, so the product needs 64 bits.
        const uint64_t byteCount = uint64_t(components) * uint64_t(FormatSize[format]);
        const uint8_t *value = entry + 8;
        // The entry's own four bytes can always be read.
        uint64_t readable = 4;
        // Values of four bytes or less sit in the entry itself; larger ones are at an offset from
        // base.
        if (byteCount > 4) {
            const uint32_t offset = ReadU32(entry + 8);
            if (uint64_t(offset) + byteCount > length) {
                fail("Illegal pointer offset value in EXIF.");
                return false;
            }
            value = base + offset;
            readable = byteCount;
        }
        // Worked out once for every entry. Text tags use `value` and byteCount instead.
        const double number = ReadNumber(value, int(format), readable);

        switch (tag) {
        case TagMake: copyText(info_->cameraMake, sizeof info_->cameraMake - 1, value, byteCount); break;
        case TagModel: copyText(info_->cameraModel, sizeof info_->cameraModel - 1, value, byteCount); break;
        // An orientation outside 1 to 8 sets lastError_ and reads as 0, but the walk goes on.
        case TagOrientation:
            info_->orientation = toInt(number);
            if (info_->orientation < 1 || info_->orientation > 8) {
                fail("Undefined rotation value");
                info_->orientation = 0;
            }
            break;
        // The thumbnail's own resolution (72 dpi, mostly) is not the image's.
        case TagXResolution:
            if (!thumbnail)
                info_->xResolution = toFloat(number);
            break;
        case TagYResolution:
            if (!thumbnail)
                info_->yResolution = toFloat(number);
            break;
        case TagResolutionUnit:
            if (!thumbnail)
                setUnitFactor(info_->resolutionUnit, toInt(number));
            break;
        // Kept apart until both tags are seen in this directory; they are applied after the loop
        // only if the range fits in the block.
        case TagThumbnailOffset:
            thumbnailOffsetSeen = number >= 0 && number <= double(UINT32_MAX);
            thumbnailOffset = thumbnailOffsetSeen ? uint64_t(number) : 0;
            break;
        case TagThumbnailLength:
            thumbnailLengthSeen = number >= 0 && number <= double(UINT32_MAX);
            thumbnailLength = thumbnailLengthSeen ? uint64_t(number) : 0;
            break;
        case TagExposureTime: info_->exposureTime = toFloat(number); break;
        case TagFNumber: info_->apertureFNumber = toFloat(number); break;
        case TagExposureProgram: info_->exposureProgram = toInt(number); break;
        case TagIsoEquivalent: {
            // Negative or out-of-range values stay unknown; only then is
            // the small-value factor safe.
            const int iso = number >= 0 ? toInt(number) : 0;
            // For example, 2 reads as ISO 400, while 100 stays 100.
            info_->isoEquivalent = iso < 50 ? iso * 200 : iso;
            break;
        }
        // The version is four characters, such as "0220", with no terminator of its own.
        case TagExifVersion: copyText(info_->version, 4, value, byteCount); break;
        case TagDateTimeOriginal: copyText(info_->dateTime, sizeof info_->dateTime - 1, value, byteCount); break;
        case TagCompressionLevel: info_->compressionLevel = toInt(number); break;
        case TagShutterSpeed:
            // An APEX value: time = 2^−Tv, so Tv 8 gives 1/256 s. An ExposureTime entry later in
            // the directory overwrites it.
            if (info_->exposureTime == 0)
                info_->exposureTime = toFloat(std::exp2(-number));
            break;
        case TagAperture:
        case TagMaxAperture:
            if (info_->apertureFNumber == 0)
                info_->apertureFNumber = toFloat(std::exp2(number / 2));
            break;
        case TagBrightness: info_->brightness = toFloat(number); break;
        case TagExposureBias: info_->exposureBias = toFloat(number); break;
        case TagSubjectDistance: info_->distance = toFloat(number); break;
        case TagMeteringMode: info_->meteringMode = toInt(number); break;
        case TagWhiteBalance: info_->whiteBalance = toInt(number); break;
        // Only the low three bits of the flash value count.
        case TagFlash: info_->flashUsed = (toInt(number) & 7) != 0; break;
        case TagFocalLength: info_->focalLength = toFloat(number); break;
        case TagUserComment: {
            // Trailing spaces are trimmed. An "ASCII" prefix is skipped, and the text starts at
            // the first byte among the next five that is neither zero nor a space; if there is
            // none, the comment stays empty. Otherwise the whole value is copied.
            uint64_t size = byteCount;
            while (size > 0 && value[size - 1] == ' ')
                --size;
            if (size >= 5 && std::memcmp(value, "ASCII", 5) == 0) {
                info_->comments[0] = 0;
                for (uint64_t a = 5; a < 10 && a < size; ++a)
                    if (value[a] != 0 && value[a] != ' ') {
                        copyText(info_->comments, 199, value + a, size - a);
                        break;
                    }
            } else {
                copyText(info_->comments, 199, value, size);
            }
            break;
        }
        case TagPixelXDimension:
        // The larger of the two pixel dimensions, used for ccdWidth after the walk.
        case TagPixelYDimension: largestDimension_ = std::max(largestDimension_, toInt(number)); break;
        case TagFocalPlaneXRes: info_->focalPlaneXRes = toFloat(number); break;
        case TagFocalPlaneYRes: info_->focalPlaneYRes = toFloat(number); break;
        case TagFocalPlaneUnit: setUnitFactor(info_->focalPlaneUnits, toInt(number)); break;
        case TagExifOffset:
        case TagInteropOffset: {
            // Read as four bytes from `value`. A failed subdirectory leaves lastError_ set but
            // does not end this directory's walk.
            const uint32_t sub = ReadU32(value);
            if (sub > length) {
                fail("Illegal subdirectory link");
                return false;
            }
            ParseIfd(sub, base, length, depth + 1, thumbnail); // a bad one does not stop the walk
            break;
        }
        default: break;
        }
    }

    // The next directory's offset follows the entries, where the block
    // still holds it. The directories after the first describe the
    // thumbnail.
    if (entriesEnd + 4 <= length) {
        // The link to the next directory follows the entries. That directory is walked as the
        // thumbnail's, so its resolution tags are ignored.
        const uint32_t next = ReadU32(dir + 2 + 12 * size_t(entries));
        if (next != 0) {
            if (next > length) {
                fail("Illegal subdirectory link");
                return false;
            }
            ParseIfd(next, base, length, depth + 1, true);
        }
    }

    // Offsets are from the TIFF header, like every other offset in the block.
    if (thumbnailOffsetSeen && thumbnailLengthSeen && thumbnailOffset + thumbnailLength <= length) {
        info_->thumbnailOffset = uint32_t(thumbnailOffset);
        info_->thumbnailSize = uint32_t(thumbnailLength);
    }
    return true;
}

// ------------------------------------------------------------ The report

namespace {

// The size is measured first with a null buffer, which uses up `args`, and the copy `again`
// formats the text. One extra byte holds vsnprintf's zero and is trimmed away. An empty result or
// an error appends nothing.
[[gnu::format(printf, 2, 3)]] void appendf(std::string &text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = text.size();
        text.resize(at + size_t(n) + 1);
        std::vsnprintf(text.data() + at, size_t(n) + 1, format, again);
        text.resize(at + size_t(n));
    }
    va_end(again);
}

// The whole part of a positive value + 0.5, when it fits in an int.
bool roundedWhole(double value, int &whole)
{
    // NaN and negative or too-large values fail the test. For example, 1 / 0.004 = 250, plus 0.5
    // gives 250.
    const double rounded = value + 0.5;
    if (!(rounded >= 0 && rounded <= double(INT_MAX)))
        return false;
    whole = int(rounded);
    return true;
}

const char *processName(int process)
{
    // Names the JPEG coding process by its frame marker code; each name carries its own newline.
    switch (process) {
    case 0xC0: return "Baseline\n";
    case 0xC1: return "Extended sequential\n";
    case 0xC2: return "Progressive\n";
    case 0xC3: return "Lossless\n";
    case 0xC5: return "Differential sequential\n";
    case 0xC6: return "Differential progressive\n";
    case 0xC7: return "Differential lossless\n";
    case 0xC9: return "Extended sequential, arithmetic coding\n";
    case 0xCA: return "Progressive, arithmetic coding\n";
    case 0xCB: return "Lossless, arithmetic coding\n";
    case 0xCD: return "Differential sequential, arithmetic coding\n";
    case 0xCE: return "Differential progressive, arithmetic coding\n";
    case 0xCF: return "Differential lossless, arithmetic coding\n";
    }
    return "Unknown\n";
}

} // namespace

// Builds the report from `info`. Most lines appear only when their field is nonzero; the size,
// flash and encoding lines always do.
QString ExifInfoText(const ExifInfo &info)
{
    std::string text;
    if (info.cameraMake[0]) {
        appendf(text, "Camera make  : %s\n", info.cameraMake);
        appendf(text, "Camera model : %s\n", info.cameraModel);
    }
    if (info.dateTime[0])
        appendf(text, "Date/Time    : %s\n", info.dateTime);
    if (info.version[0])
        appendf(text, "Exif version : %s\n", info.version);
    appendf(text, "Width x Height   : %d x %d\n", info.width, info.height);
    if (info.resolutionUnit != 0 && info.xResolution != 0)
        appendf(text, "X resolution (dpi) : %5.1f\n", double(info.xResolution / info.resolutionUnit));
    if (info.resolutionUnit != 0 && info.yResolution != 0)
        appendf(text, "Y resolution (dpi) : %5.1f\n", double(info.yResolution / info.resolutionUnit));
    // Orientation 1 is the upright image and is left out.
    if (info.orientation > 1)
        appendf(text, "Orientation  : %s\n", std::to_string(info.orientation).c_str());
    if (info.isColor == 0)
        appendf(text, "Color/bw     : Black and white\n");
    appendf(text, "Flash used   : %s\n", info.flashUsed ? "Yes" : "No");
    if (info.focalLength != 0) {
        appendf(text, "Focal length : %4.1fmm", double(info.focalLength));
        int equivalent = 0;
        // Scales the focal length to a 36 mm frame width: 6 mm on a 3.84 mm sensor gives 56.25,
        // shown as 56 mm.
        if (info.ccdWidth != 0 && roundedWhole(double(info.focalLength) / info.ccdWidth * 36, equivalent))
            appendf(text, "  (35mm equivalent: %dmm)", equivalent);
        appendf(text, "\n");
    }
    if (info.ccdWidth != 0)
        appendf(text, "CCD width    : %4.2fmm\n", double(info.ccdWidth));
    if (info.exposureTime != 0) {
        appendf(text, "Exposure time:%6.3f s ", double(info.exposureTime));
        int denominator = 0;
        // Exposures up to half a second also show as a fraction: 0.004 s gives (1/250).
        if (info.exposureTime > 0 && info.exposureTime <= 0.5f &&
            roundedWhole(1.0 / double(info.exposureTime), denominator))
            appendf(text, " (1/%d)", denominator);
        appendf(text, "\n");
    }
    if (info.brightness != 0)
        appendf(text, "Brightness : %6.3f\n", double(info.brightness));
    if (info.apertureFNumber != 0)
        appendf(text, "Aperture     : f/%3.1f\n", double(info.apertureFNumber));
    if (info.distance != 0) {
        // A negative distance reads as infinity.
        if (info.distance < 0)
            appendf(text, "Focus dist.  : Infinite\n");
        else
            appendf(text, "Focus dist.  : %4.2fm\n", double(info.distance));
    }
    if (info.isoEquivalent != 0)
        appendf(text, "ISO equiv.   : %2d\n", info.isoEquivalent);
    if (info.exposureBias != 0)
        appendf(text, "Exposure bias:%4.2f\n", double(info.exposureBias));
    switch (info.whiteBalance) {
    case 0: break;
    case 1: appendf(text, "Whitebalance : sunny\n"); break;
    case 2: appendf(text, "Whitebalance : fluorescent\n"); break;
    case 3: appendf(text, "Whitebalance : incandescent\n"); break;
    // Any value other than 0 to 3, negative ones included, reports cloudy.
    default: appendf(text, "Whitebalance : cloudy\n"); break;
    }
    switch (info.meteringMode) {
    case 2: appendf(text, "Metering Mode: center weight\n"); break;
    case 3: appendf(text, "Metering Mode: spot\n"); break;
    case 5: appendf(text, "Metering Mode: matrix\n"); break;
    }
    switch (info.exposureProgram) {
    case 2: appendf(text, "Exposure     : program (auto)\n"); break;
    case 3: appendf(text, "Exposure     : aperture priority (semi-auto)\n"); break;
    case 4: appendf(text, "Exposure     : shutter priority (semi-auto)\n"); break;
    }
    switch (info.compressionLevel) {
    case 1: appendf(text, "Jpeg Quality : basic\n"); break;
    case 2: appendf(text, "Jpeg Quality : normal\n"); break;
    case 4: appendf(text, "Jpeg Quality : fine\n"); break;
    }
    appendf(text, "Encoding      : %s\n", processName(info.process));
    return QString::fromUtf8(text);
}

// ----------------------------------------------------------- The command

void ShowExifInfoText()
{
    // Shows gExifInfo as it stands, whatever file last filled it.
    appSystem().message(QStringLiteral("EXIF"), ExifInfoText(gExifInfo), MessageIcon::Question);
}

void ShowExifInfo(const QString &fileName)
{
    // An empty name or a file that cannot be opened shows nothing at all. encodeName gives the
    // path in the file system's encoding.
    std::FILE *file = fileName.isEmpty() ? nullptr : std::fopen(QFile::encodeName(fileName).constData(), "rb");
    if (!file)
        return;
    // Cleared so that nothing from an earlier file is shown.
    gExifInfo = ExifInfo();
    ExifReader reader(&gExifInfo);
    // The result is not checked. isExif alone decides, so a block parsed before a later failure
    // still shows its report.
    reader.ReadJpegSections(file);
    std::fclose(file);
    if (gExifInfo.isExif)
        ShowExifInfoText();
    else
        appSystem().message(QStringLiteral("EXIF"), QString::fromLatin1(NoExifText), MessageIcon::None);
}
