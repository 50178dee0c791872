// The EXIF reader behind Exif Info: walks a JPEG file's segments up to the
// start of the scan (the image itself is never decoded), decodes the EXIF
// block of an APP1 segment (a TIFF directory tree) into one ExifInfo
// record, and shows that record as a text.
//
// Every length, offset and count in a file is checked against its block
// before anything is read (sums in 64 bits), directories nest at most
// ExifMaxDepth deep and none is read twice, and numbers from the file are
// range-checked before they become integers.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

struct ExifInfo
{
    char version[5];
    char cameraMake[32];
    char cameraModel[40];
    char dateTime[20];
    int height;      // from the frame header
    int width;
    int orientation; // 1..8, 0 when undefined
    int isColor;     // 1 when the frame has 3 components
    int process;     // the frame header's segment code, 0xC0..0xCF
    int flashUsed;
    float focalLength;
    float exposureTime;
    float apertureFNumber;
    float distance;
    float ccdWidth; // millimetres
    float exposureBias;
    int whiteBalance; // the light-source value
    int meteringMode;
    int exposureProgram;
    int isoEquivalent;
    int compressionLevel;
    float focalPlaneXRes;
    float focalPlaneYRes;
    float focalPlaneUnits; // inches per focal-plane resolution unit
    float xResolution;
    float yResolution;
    float resolutionUnit; // inches per resolution unit
    float brightness;
    char comments[1000];
    // Where the thumbnail lies in its APP1 segment's TIFF block: an offset,
    // not a pointer, so that the record stays sound after the reader and
    // its segment buffers are gone.
    uint32_t thumbnailOffset;
    uint32_t thumbnailSize;
    bool isExif;
};

// The record that Exif Info fills and shows.
extern ExifInfo gExifInfo;

// Segments held at most while the file is walked.
inline constexpr int ExifMaxSections = 20;
// Directories deeper than this are not read.
inline constexpr int ExifMaxDepth = 8;

class ExifReader
{
public:
    // Fills `info`, or a zeroed record of its own when there is none.
    explicit ExifReader(ExifInfo *info = nullptr);
    ~ExifReader();
    ExifReader(const ExifReader &) = delete;
    ExifReader &operator=(const ExifReader &) = delete;

    // True when the segments up to the start of the scan were read; false
    // on any error, its reason in lastError().
    bool ReadJpegSections(std::FILE *file);

    // The data of an APP1 segment after its two length bytes, and the
    // segment's length (which counts those two bytes).
    bool ParseExifSegment(const uint8_t *data, size_t length);

    const ExifInfo &info() const { return *info_; }
    const char *lastError() const { return lastError_; }
    int sectionCount() const { return int(sections_.size()); }

private:
    struct Section
    {
        std::vector<uint8_t> data; // from the two length bytes on
        int code;
    };

    // `thumbnail`: the directory, or the one it hangs from, comes after the
    // first in the chain and describes the thumbnail, not the image.
    bool ParseIfd(size_t directory, const uint8_t *base, size_t length, int depth, bool thumbnail);
    void ReadComment(const uint8_t *data, size_t length);
    void ReadFrameHeader(const uint8_t *data, size_t length, int code);
    // The number at `value` in the format; 0 when fewer than the format's
    // size of bytes are `available`, or for an unknown format.
    double ReadNumber(const uint8_t *value, int format, uint64_t available) const;
    unsigned ReadU16(const uint8_t *p) const;
    uint32_t ReadU32(const uint8_t *p) const;
    static unsigned ReadU16BigEndian(const uint8_t *p);
    void fail(const char *text);

    ExifInfo *info_;
    bool ownsInfo_ = false;
    char lastError_[256] = {};
    int largestDimension_ = 0;
    bool motorola_ = false;
    std::vector<Section> sections_;
    std::set<size_t> visited_; // directories read in the current segment
};

// The report's text for the record (without the message box).
QString ExifInfoText(const ExifInfo &info);

inline constexpr const char *NoExifText = "No EXIF information found!";

// Exif Info: reads the file's EXIF block into gExifInfo and shows the
// report in a message box captioned "EXIF", or "No EXIF information
// found!". A file that cannot be opened shows nothing.
void ShowExifInfo(const QString &fileName);
// Shows gExifInfo's report.
void ShowExifInfoText();
