// The retry families: classify a glyph as it is and then, as the flags
// allow, repaired copies of it (eroded, notch-filled, gap-closed, dilated,
// closed), each installed as the current glyph, until one is read. The
// decision family reads with the decision classifier, the modes family
// with the mode classifier.
#pragma once

#include <cstdint>

struct CharRecord;
struct GlyphHolder;
struct GlyphImage;
struct PageStats;

// Steps a family may take.
enum : uint32_t {
  kRetryPlain = 0x10,
  kRetryErode = 0x20,
  kRetryCloseGaps = 0x40,
  kRetryFillNotches = 0x80,
  kRetryClose = 0x100,
  kRetryErodeOnce = 0x200,
  kRetryErodeTwice = 0x400,
  kRetryDilate = 0x800,
  kRetryModeVariant1 = 0x10000,
  kRetryModeVariant2 = 0x20000,
  kRetryModeVariant3 = 0x40000,
};

// Image flags a repair sets on both copies; on success the current copy's
// flags reach the record's flags.
enum : uint32_t {
  kRepairEroded = 0x1,
  kRepairGapsClosed = 0x2,
  kRepairNotchesFilled = 0x4,
  kRepairDilated = 0x8,
  kRepairClosed = 0x40000000,
};

// The holder when its record got a non-zero code, else null. The record's
// code on entry (0 or a code to verify) is put back before every reading.
GlyphHolder* retry_glyph_decision(GlyphHolder* holder, int mode, uint32_t flags, PageStats* stats);
// The same with the mode classifier, whose variant the flags must name
// (0x10000, 0x20000 or 0x40000); none raises 8511.
GlyphHolder* retry_glyph_modes(GlyphHolder* holder, int mode, PageStats* stats, uint32_t flags);

// 3 x 3 closing of src into dst, cropped to its ink; dst's rows, 0 when
// nothing is left or no work buffer can be had.
int glyph_close(GlyphImage* dst, const GlyphImage* src);
// 3 x 3 dilation of src into dst, cropped to its ink, halved when it grew
// beyond 64; its top and left stay those of src. Rows, 0 on failure.
int glyph_dilate(GlyphImage* dst, const GlyphImage* src);
