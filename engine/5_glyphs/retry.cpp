// The retry families with their repairs.
#include "5_glyphs/retry.h"

#include <algorithm>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "2_records/char_buffer.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_stats.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "4_shapes/measures.h"
#include "5_glyphs/classify.h"
#include "5_glyphs/decision.h"
#include "5_glyphs/mode_classifier.h"

namespace {

// The family decides which classifier classify_installed calls: run_shape_tests for decision,
// classify_glyph_mode with the stored variant for modes.
enum class RetryFamily { decision, modes };

// State of the family in progress (families never nest: the store reading
// of the notch step classifies without repairs).
struct RetryState {
  // Each field is set in retry_run; work and work_t stay null until the two working images are
  // allocated.
  RetryFamily family;
  GlyphHolder* holder;
  CharRecord* record;
  int mode;
  PageStats* stats;
  int preset_code;
  uint32_t flags;
  GlyphImage* work;    // the working upright copy
  GlyphImage* work_t;  // and its twin
  // Read by retry_finish_record to grow an eroded reading back by one step per erosion.
  int erosions;        // erosions of the copy that was read last
  // Starts as the holder's own glyph, so a plain reading finishes against the unrepaired image.
  const GlyphImage* read_from;  // the image whose reading the record holds
};

// Shared by every step; the notch step copies it aside and puts it back around the page store
// reading.
RetryState retry;

// Too small to read. For example, 1 x 5 and 2 x 2 count as specks, while 2 x 3 does not.
bool speck(const GlyphImage* g) {
  const int r = g->header.rows;
  const int w = g->header.width;
  return r < 2 || w < 2 || (r == 2 && w == 2);
}

// Header and pixel rows of src into dst.
void copy_header_and_bits(GlyphImage* dst, const GlyphImage* src) {
  dst->header = src->header;
  // The byte count is clamped to the record's bitmap, so a negative product copies nothing and an
  // oversized one stops at the record's end.
  const long n = static_cast<long>(src->header.rows) * src->header.bytes_per_row;
  std::memcpy(dst->header.bits(), src->header.bits(),
              static_cast<size_t>(std::clamp<long>(n, 0, kGlyphRecordBitmapBytes)));
}

// The pointers must be set before set_current_glyph so that it picks up this pair.
void install(GlyphImage* upright, GlyphImage* twin) {
  CurrentGlyphState& g = current_glyph_state();
  g.current_glyph = upright;
  g.current_glyph_t = twin;
  set_current_glyph();
}

// Marks both installed copies; repaired_success later ORs the upright copy's flags into the
// record.
void set_repair_bit(uint32_t bit) {
  CurrentGlyphState& g = current_glyph_state();
  g.current_glyph->header.flags |= bit;
  g.current_glyph_t->header.flags |= bit;
}

int classify_installed() {
  // The record's code on entry is put back before each reading, so a failed earlier attempt never
  // leaks its code into the next one.
  retry.record->code = static_cast<int16_t>(retry.preset_code);
  if (retry.family == RetryFamily::decision) return run_shape_tests(retry.record, retry.mode);
  return classify_glyph_mode(retry.record, retry.mode, retry.stats,
                             current_glyph_state().classifier_mode);
}

// A repaired copy was read: the record takes its box and its image flags.
int repaired_success(int code, const GlyphImage* image) {
  // Remembered so retry_finish_record takes the median row and ink from the image that was
  // actually read.
  retry.read_from = image;
  char_set_box_from_glyph(retry.record, &image->header);
  retry.record->flags |= image->header.flags;
  return code;
}

bool decision_family() { return retry.family == RetryFamily::decision; }

// Repairs are allowed on a glyph this inky (and, in the decision family,
// this wide).
bool erosion_allowed() {
  const GlyphImage* base = retry.holder->glyph_image;
  // Example: ink 60 and width 7 is allowed in the modes family but not in the decision family; ink
  // 55 is refused in both.
  if (base->header.ink_percent <= 55) return false;
  return !decision_family() || base->header.width > 7;
}

// ---- the steps ------------------------------------------------------------------------

// Closes stroke gaps of the installed copies and reads the result.
int retry_gap_step() {
  CurrentGlyphState& g = current_glyph_state();
  GlyphImage* up = g.current_glyph;
  GlyphImage* tw = g.current_glyph_t;
  // Passes 0 and 1 search the upright copy and passes 2 and 3 the twin. When none finds a gap, the
  // step returns without counting a try.
  int found = profile_find_stroke_gap(up, 0);
  found |= profile_find_stroke_gap(up, 1);
  found |= profile_find_stroke_gap(tw, 2);
  found |= profile_find_stroke_gap(tw, 3);
  if (!found) return 0;
  // Rebuilding the twin from the upright copy overwrites its flags, so its own left and right
  // bridge flags are saved here and restored after the transposes.
  const uint32_t twin_gaps = tw->header.flags & (kGlyphGapBridgedLeft | kGlyphGapBridgedRight);
  glyph_transpose_or(up, tw);
  glyph_transpose(tw, up);
  tw->header.flags = (tw->header.flags & ~(kGlyphGapBridgedLeft | kGlyphGapBridgedRight)) | twin_gaps;
  install(up, tw);
  set_repair_bit(kRepairGapsClosed);
  ++retry.stats->gap_close_tries;
  const int code = classify_installed();
  if (code != 0) return repaired_success(code, up);
  // Failures are counted only after a try, so the tries minus the failures give the successes.
  ++retry.stats->gap_close_failures;
  return 0;
}

// Declared ahead because the eroded and notch steps fall back to gap filling on whatever copies
// they have installed.
int step_gap_fill();

int retry_eroded_step() {
  // This expects erode_copy to have just filled work and work_t.
  install(retry.work, retry.work_t);
  set_repair_bit(kRepairEroded);
  ++retry.stats->erosion_tries;
  int code = classify_installed();
  if (code != 0) return repaired_success(code, retry.work);
  // The eroded copies stay installed, so gap filling works on them. An erosion failure is counted
  // only when that fallback also reads nothing.
  code = step_gap_fill();
  if (code == 0) ++retry.stats->erosion_failures;
  return code;
}

int retry_notch_step() {
  GlyphImage* base = retry.holder->glyph_image;
  GlyphImage* base_t = current_glyph_state().base_glyph_t;
  GlyphImage* up = retry.work;
  GlyphImage* tw = retry.work_t;
  // Each try starts from fresh copies of the unrepaired glyph and its twin, never from an earlier
  // repair.
  std::memcpy(up, base, sizeof(GlyphImage));
  std::memcpy(tw, base_t, sizeof(GlyphImage));

  int filled_up = glyph_fill_profile_notches(up, 1);
  filled_up |= glyph_fill_profile_notches(up, 0);
  if (filled_up) {
    // An upright copy that crops to nothing or to a speck ends the step with no try counted.
    // Otherwise the twin is rebuilt from it along with its edge profiles.
    if (glyph_ink_bounds(up, up) == 0 || speck(up)) return 0;
    glyph_transpose(tw, up);
    glyph_build_edge_profiles(tw);
  }
  int filled_twin = glyph_fill_profile_notches(tw, 1);
  filled_twin |= glyph_fill_profile_notches(tw, 0);
  if (filled_twin) {
    glyph_ink_bounds(tw, tw);
    // The twin's fills are carried back by rebuilding the upright copy from it, and a speck result
    // is again refused.
    glyph_transpose(up, tw);
    if (speck(up)) return 0;
  }
  if (!filled_up && !filled_twin) return 0;

  ++retry.stats->notch_fill_tries;
  up->header.flags |= kRepairNotchesFilled;
  tw->header.flags |= kRepairNotchesFilled;

  // The page glyph store may know the repaired shape.
  int code = 0;
  // The store reading works on a one-block holder that gets the repaired upright copy.
  if (GlyphHolder* block = heap_alloc_blocks(1)) {
    copy_header_and_bits(block->glyph_image, up);
    // classify_glyph may change shared state, so the whole retry state is saved and restored
    // around it.
    const RetryState saved = retry;
    GlyphHolder* read = classify_glyph(block, retry.mode, 0x2, retry.stats, 0);
    retry = saved;
    if (read != nullptr && read->char_record->code != 0) {
      *retry.record = *read->char_record;
      code = repaired_success(retry.record->code, up);
    }
  }
  if (code == 0) {
    // The store reading may have moved the current glyph, so the repaired pair is installed again
    // before the family's own reading.
    install(up, tw);
    code = classify_installed();
    if (code != 0) {
      code = repaired_success(code, up);
    } else {
      code = step_gap_fill();
    }
  }
  if (code == 0) ++retry.stats->notch_fill_failures;

  // While the first of two recognition passes runs the repair stays.
  if (char_buffer_state().first_of_two_passes &&
      (code != 0 || ((up->header.flags & kRepairNotchesFilled) && up->header.rows != 0)))
    std::memcpy(base, up, sizeof(GlyphImage));
  // The base image may now hold the repair, so a later reading of this holder sees the filled
  // glyph.
  return code;
}

// The member pointers select which pair of PageStats counters this repair updates. Unlike erosion,
// there is no gap-filling fallback.
int retry_sized_step(uint32_t bit, int32_t PageStats::*tries, int32_t PageStats::*failures) {
  install(retry.work, retry.work_t);
  set_repair_bit(bit);
  ++(retry.stats->*tries);
  const int code = classify_installed();
  if (code != 0) return repaired_success(code, retry.work);
  ++(retry.stats->*failures);
  return 0;
}

// Erodes a fresh copy of the holder's glyph once or twice; 0 when the
// result is a speck.
bool erode_copy(int times) {
  // The copy always starts from the holder's unrepaired glyph, so the twice-eroded copy is not
  // built on an earlier eroded one.
  copy_header_and_bits(retry.work, retry.holder->glyph_image);
  for (int i = 0; i < times; ++i)
    if (glyph_erode(retry.work, retry.work) == 0) return false;
  if (speck(retry.work)) return false;
  glyph_transpose(retry.work_t, retry.work);
  // Recorded only on success, so a failed erosion leaves the previous count in place.
  retry.erosions = times;
  return true;
}

// The steps of each family under their own names; a family's steps differ
// only in the classifier they read with.
int retry_decision_eroded() { return retry_eroded_step(); }
// Each family wrapper runs the same step; the classifier differs only through retry.family inside
// classify_installed.
int retry_decision_gap_fill() { return retry_gap_step(); }
int retry_decision_notch_fill() { return retry_notch_step(); }
int retry_decision_dilated() {
  return retry_sized_step(kRepairDilated, &PageStats::dilation_tries, &PageStats::dilation_failures);
}
int retry_decision_closed() {
  return retry_sized_step(kRepairClosed, &PageStats::closing_tries, &PageStats::closing_failures);
}
int retry_mode_eroded() { return retry_eroded_step(); }
int retry_mode_gap_fill() { return retry_gap_step(); }
int retry_mode_notch_fill() { return retry_notch_step(); }
int retry_mode_dilated() {
  return retry_sized_step(kRepairDilated, &PageStats::dilation_tries, &PageStats::dilation_failures);
}
int retry_mode_closed() {
  return retry_sized_step(kRepairClosed, &PageStats::closing_tries, &PageStats::closing_failures);
}

// Each dispatcher picks the family's wrapper for the step.
int step_eroded() { return decision_family() ? retry_decision_eroded() : retry_mode_eroded(); }
int step_gap_fill() { return decision_family() ? retry_decision_gap_fill() : retry_mode_gap_fill(); }
int step_notch_fill() {
  return decision_family() ? retry_decision_notch_fill() : retry_mode_notch_fill();
}
int step_dilated() { return decision_family() ? retry_decision_dilated() : retry_mode_dilated(); }
int step_closed() { return decision_family() ? retry_decision_closed() : retry_mode_closed(); }

// The steps are tried in a fixed order: erode once, fill notches, close gaps, erode once or twice,
// dilate, close. The first non-zero code ends the sequence.
int retry_family_steps() {
  const uint32_t flags = retry.flags;
  const GlyphImage* base = retry.holder->glyph_image;

  if (flags & kRetryErode) {
    if (erosion_allowed() && erode_copy(1)) {
      if (const int code = step_eroded()) return code;
    }
  }
  if (flags & kRetryFillNotches) {
    // The modes family fills notches only on pages of at least 250 dpi.
    if (decision_family() || engine_state().page_dpi >= 250) {
      if (const int code = step_notch_fill()) return code;
    }
  }
  if (flags & kRetryCloseGaps) {
    if (base->header.ink_percent <= 85) {
      // Gap closing works on fresh copies of the base. The current pointers are aimed at them
      // without set_current_glyph, because the gap step installs them itself once gaps are found.
      std::memcpy(retry.work, base, sizeof(GlyphImage));
      std::memcpy(retry.work_t, current_glyph_state().base_glyph_t, sizeof(GlyphImage));
      CurrentGlyphState& g = current_glyph_state();
      g.current_glyph = retry.work;
      g.current_glyph_t = retry.work_t;
      if (const int code = step_gap_fill()) return code;
    }
  }
  if (flags & kRetryErodeOnce) {
    // Example: flags 0x600 on a glyph with ink 50 erode only once, because erosion_allowed refuses
    // the second.
    const int times = (flags & kRetryErodeTwice) && erosion_allowed() ? 2 : 1;
    if (erode_copy(times)) {
      if (const int code = step_eroded()) return code;
    }
  }
  if (flags & kRetryDilate) {
    // Dilation and closing read from the base, not from an earlier repaired copy.
    if (glyph_dilate(retry.work, base) != 0) {
      glyph_transpose(retry.work_t, retry.work);
      if (const int code = step_dilated()) return code;
    }
  }
  if (flags & kRetryClose) {
    if (glyph_close(retry.work, base) != 0) {
      glyph_transpose(retry.work_t, retry.work);
      if (const int code = step_closed()) return code;
    }
  }
  return 0;
}

// Gives a record read from a repaired copy the unrepaired glyph's size and
// ink.
void retry_finish_record() {
  CharRecord* rec = retry.record;
  const GlyphImage* cur = retry.read_from;
  const GlyphImage* base = retry.holder->glyph_image;
  rec->median_ink_row = cur->header.median_ink_row;
  rec->ink_percent = cur->header.ink_percent;
  // The size unit, for example 2 at scale_shift 0 and 4 at scale_shift 1.
  const int g = 2 << cur->header.scale_shift;
  if (rec->flags & kRepairEroded) {
    // Example: two erosions at scale_shift 0 add 4 to both the height and the width.
    const int grow = g * std::max(retry.erosions, 1);
    rec->height = static_cast<int16_t>(rec->height + grow);
    rec->width = static_cast<int16_t>(rec->width + grow);
    // The inkier of the repaired and unrepaired images supplies the median row and ink.
    if (base->header.ink_percent > cur->header.ink_percent) {
      rec->median_ink_row = base->header.median_ink_row;
      rec->ink_percent = base->header.ink_percent;
    }
  }
  if (rec->flags & kRepairDilated) {
    // A dilated reading shrinks by one unit.
    rec->height = static_cast<int16_t>(rec->height - g);
    rec->width = static_cast<int16_t>(rec->width - g);
  }
}

GlyphHolder* retry_run(RetryFamily family, GlyphHolder* holder, int mode, uint32_t flags,
                       PageStats* stats) {
  CurrentGlyphState& g = current_glyph_state();
  int variant = 0;
  if (family == RetryFamily::modes) {
    // Variant 1 wins over 2 and 2 over 3 when several bits are set.
    if (flags & kRetryModeVariant1)
      variant = 1;
    else if (flags & kRetryModeVariant2)
      variant = 2;
    else if (flags & kRetryModeVariant3)
      variant = 3;
    else
      throw_error(kErrRetryWithoutMode);
  }

  // Set-up: the holder's glyph and its transposed twin.
  auto* twin = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), 0, page_list()));
  // Without a twin, the function returns null before the record or the retry state is touched.
  if (twin == nullptr) return nullptr;
  // A null stats pointer gets this sink, so the counters always have somewhere to go.
  static PageStats unused_stats;
  retry = RetryState{family,  holder,  holder->char_record, mode, stats ? stats : &unused_stats,
                     holder->char_record->code, flags, nullptr, nullptr, 0, holder->glyph_image};
  // Only the modes family sets classifier_mode, which classify_installed passes on as the variant.
  if (family == RetryFamily::modes) g.classifier_mode = variant;
  GlyphImage* base = holder->glyph_image;
  glyph_transpose(twin, base);
  // Both the base and current pointers start at the holder's glyph, and the repair steps reach the
  // base through them.
  g.current_glyph = g.base_glyph = base;
  g.current_glyph_t = g.base_glyph_t = twin;
  g.current_store_entry = holder->stored_glyph;
  set_current_glyph();

  int code = 0;
  // Without kRetryPlain, only repaired copies are read.
  if (flags & kRetryPlain) code = classify_installed();
  if (code == 0) {
    // One allocation holds the upright working copy and, right after it, its twin. If it fails, no
    // repair is tried.
    auto* work = static_cast<GlyphImage*>(engine_alloc(2, sizeof(GlyphImage), 0, page_list()));
    if (work != nullptr) {
      retry.work = work;
      retry.work_t = work + 1;
      code = retry_family_steps();
    }
  }

  // A family that read nothing leaves no code, not even a preset one.
  if (code == 0) retry.record->code = 0;
  // This runs for any non-zero code, including a plain reading, where read_from is the holder's
  // own glyph.
  if (retry.record->code != 0) retry_finish_record();
  engine_free(twin);  // and the working copies allocated after it
  // The holder is returned when its record ends with a code, and null otherwise.
  return retry.record->code != 0 ? holder : nullptr;
}

}  // namespace

// The decision entry takes stats before flags...
GlyphHolder* retry_glyph_decision(GlyphHolder* holder, int mode, uint32_t flags, PageStats* stats) {
  return retry_run(RetryFamily::decision, holder, mode, flags, stats);
}

// ...while the modes entry takes them in the opposite order.
GlyphHolder* retry_glyph_modes(GlyphHolder* holder, int mode, PageStats* stats, uint32_t flags) {
  return retry_run(RetryFamily::modes, holder, mode, flags, stats);
}

// ---- closing and dilation ------------------------------------------------------------------

namespace {

// Shifts a row of n bytes one pixel toward the right (left) into out.
void row_shift_right1(uint8_t* out, const uint8_t* in, int n) {
  // Bits are MSB-first, so pixel x moves to x+1 and the low bit of the previous byte enters the
  // high bit. Example: {0x01, 0x00} becomes {0x00, 0x80}. Zeros enter at the left end.
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>((in[i] >> 1) | (i > 0 ? in[i - 1] << 7 : 0));
}
void row_shift_left1(uint8_t* out, const uint8_t* in, int n) {
  // The mirror of the shift right: {0x00, 0x80} becomes {0x01, 0x00}, and zeros enter at the right
  // end.
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>((in[i] << 1) | (i + 1 < n ? in[i + 1] >> 7 : 0));
}

// out = 3 x 3 dilation (or erosion) of in, both rows x n bytes; rows
// outside read as clear (dilation) or are left clear (erosion).
void morph_3x3(uint8_t* out, const uint8_t* in, int rows, int n, bool dilate, uint8_t* line,
               uint8_t* shifted) {
  // A separable pass: first each pixel is combined with its left and right neighbours into the
  // line buffer, then each row with the rows above and below.
  uint8_t* horizontal = line;  // rows x n
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = in + r * n;
    uint8_t* h = horizontal + r * n;
    row_shift_right1(shifted, src, n);
    for (int i = 0; i < n; ++i) h[i] = dilate ? (src[i] | shifted[i]) : (src[i] & shifted[i]);
    row_shift_left1(shifted, src, n);
    for (int i = 0; i < n; ++i) h[i] = dilate ? (h[i] | shifted[i]) : (h[i] & shifted[i]);
  }
  for (int r = 0; r < rows; ++r) {
    uint8_t* o = out + r * n;
    const uint8_t* h = horizontal + r * n;
    for (int i = 0; i < n; ++i) {
      if (dilate) {
        uint8_t v = h[i];
        if (r > 0) v |= h[i - n];
        if (r + 1 < rows) v |= h[i + n];
        o[i] = v;
      } else {
        // Erosion clears the canvas's top and bottom rows outright, and the zeros shifted in at
        // both ends clear its edge columns.
        o[i] = (r > 0 && r + 1 < rows) ? static_cast<uint8_t>(h[i] & h[i - n] & h[i + n]) : 0;
      }
    }
  }
}

// A work area from the engine pool for canvases of rows x n bytes.
struct MorphBuffers {
  uint8_t* block;
  uint8_t* a;
  uint8_t* b;
  uint8_t* line;
  uint8_t* shifted;
};

// One zeroed block holds three canvases (a, b, line) plus one row for shifted. Example: 12 rows of
// 4 bytes gives a canvas of 48 bytes and a block of 148 bytes.
bool morph_buffers(MorphBuffers* m, int rows, int n) {
  const long canvas = static_cast<long>(rows) * n;
  // kAllocZero keeps the padding border clear, because place_on_canvas writes only the interior.
  m->block = static_cast<uint8_t*>(engine_alloc(1, 3 * canvas + n, kAllocZero, nullptr));
  if (m->block == nullptr) return false;
  m->a = m->block;
  m->b = m->a + canvas;
  m->line = m->b + canvas;
  m->shifted = m->line + canvas;
  return true;
}

// Puts src into a canvas one byte and one row larger on every side.
void place_on_canvas(uint8_t* canvas, int n, const GlyphImage* src) {
  const BitImage& h = src->header;
  // Row r lands at canvas row r+1, starting one byte in, which leaves a clear border for dilation
  // to grow into.
  for (int r = 0; r < h.rows; ++r) std::memcpy(canvas + (r + 1) * n + 1, h.row(r), h.bytes_per_row);
}

// Clears the padding bits after the last pixel of each row.
void clear_padding(GlyphImage* g) {
  BitImage& h = g->header;
  if (h.width % 8 == 0 || h.bytes_per_row == 0) return;
  // Example: width 13 gives 0xFF00 >> 5, whose low byte is 0xF8 and keeps 5 pixels in byte 1, the
  // last one. Any later bytes are zeroed.
  const uint8_t keep = static_cast<uint8_t>(0xFF00u >> (h.width % 8));
  const int last = (h.width - 1) / 8;
  for (int r = 0; r < h.rows; ++r) {
    h.row(r)[last] &= keep;
    for (int i = last + 1; i < h.bytes_per_row; ++i) h.row(r)[i] = 0;
  }
}

}  // namespace

// Closing is a dilation from a into b followed by an erosion back into a, both on the padded
// canvas. Only the interior comes back at the source's size.
int glyph_close(GlyphImage* dst, const GlyphImage* src) {
  const BitImage s = src->header;
  if (s.rows < 1 || s.width < 1) return 0;
  const int n = s.bytes_per_row + 2;
  const int rows = s.rows + 2;
  MorphBuffers m{};
  if (!morph_buffers(&m, rows, n)) return 0;
  place_on_canvas(m.a, n, src);
  morph_3x3(m.b, m.a, rows, n, true, m.line, m.shifted);
  morph_3x3(m.a, m.b, rows, n, false, m.line, m.shifted);
  dst->header = s;
  for (int r = 0; r < s.rows; ++r) std::memcpy(dst->header.row(r), m.a + (r + 1) * n + 1, s.bytes_per_row);
  engine_free(m.block);
  // The stray bits past the width are cleared before cropping so they do not widen the ink bounds.
  clear_padding(dst);
  return glyph_ink_bounds(dst, dst);
}

int glyph_dilate(GlyphImage* dst, const GlyphImage* src) {
  const BitImage s = src->header;
  if (s.rows < 1 || s.width < 1) return 0;
  const int n = s.bytes_per_row + 2;
  const int rows = s.rows + 2;
  // The whole padded canvas is copied into dst, so it must fit in the record's bitmap.
  if (static_cast<long>(rows) * n > kGlyphRecordBitmapBytes) return 0;
  MorphBuffers m{};
  if (!morph_buffers(&m, rows, n)) return 0;
  place_on_canvas(m.a, n, src);
  morph_3x3(m.b, m.a, rows, n, true, m.line, m.shifted);
  dst->header = s;
  // dst first takes the full canvas, which is two rows taller and 16 pixels wider. Example: 10
  // rows of 2 bytes become 12 rows of 4 bytes and width 32, and glyph_ink_bounds then crops this
  // to the ink.
  dst->header.rows = static_cast<int16_t>(rows);
  dst->header.bytes_per_row = static_cast<int16_t>(n);
  dst->header.width = static_cast<int16_t>(8 * n);
  dst->header.size = static_cast<uint16_t>(rows * n);
  std::memcpy(dst->header.bits(), m.b, static_cast<size_t>(rows) * n);
  engine_free(m.block);
  int result = glyph_ink_bounds(dst, dst);
  if (result != 0 && (dst->header.rows > 64 || dst->header.width > 64))
    result = glyph_reduce_to_64(dst, dst);
  // The position stays that of src; retry_finish_record removes the growth from the reading's
  // size.
  dst->header.top = s.top;
  dst->header.left = s.left;
  return result;
}
