/*
 * Turns a corrected spelling into records that replace a word's old ones. spelling_to_records
 * writes the text's codes, either composing letter runs into ligature codes or expanding ligature
 * codes into letters. apply_word_spelling then gives the new records boxes carved from the old
 * records' span and raises the boxes of tall accented letters. set_spelling_word_breaks marks the
 * text's spaces as word breaks and narrows the boxes on both sides of each. apply_word_spelling
 * overwrites line_flags, so breaks set before it would not survive, and both later steps read the
 * codes the first one wrote.
 */
#include "lexicon/word_spelling.h"

#include <algorithm>

#include "core/error.h"
#include "glyphs/glyph_image.h"
#include "glyphs/glyph_ops.h"
#include "core/heap.h"
#include "lexicon/align.h"
#include "lexicon/word_text.h"
#include "lines/char_codes.h"
#include "lines/font_stats.h"

namespace {

// Line flag for records whose code or box was rewritten here: every reset record and both sides of
// each new break get it.
constexpr uint16_t kLineChanged = 0x2000;
constexpr int kLookupBound = 2;  // ligatures of up to 3 letters

// Only a byte below 128 can start a letter run that composes into a ligature; a byte at or above
// 128 is already a code and gets nullptr.
const LigatureEntry* ligature_at(const uint8_t* p) {
  return *p < 128 ? ligature_of_text(reinterpret_cast<const char*>(p), kLookupBound) : nullptr;
}

}  // namespace

CharRecord* spelling_to_records(CharRecord* first, CharRecord* limit, const uint8_t* text, int* mode) {
  // A negative *mode asks for composing; on return *mode holds the number of ligatures composed,
  // or 0 when expanding. Spaces produce no record.
  const bool composing = *mode < 0;
  int changed = 0;
  CharRecord* r = first;
  for (const uint8_t* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // Running out of records before the text ends gives nullptr, with the records written so far
    // left as they are.
    if (r >= limit) return nullptr;
    if (composing) {
      if (const LigatureEntry* l = ligature_at(p)) {
        (r++)->code = int16_t(l->code);
        p += l->count;
        ++changed;
        continue;
      }
    } else if (*p >= 128) {
      // A code of 128 or more that names a ligature expands into its letters, one record each, and
      // the limit is checked before each letter.
      if (const LigatureEntry* l = code_ligature(*p)) {
        for (uint32_t k = 0; k < l->count; ++k) {
          if (r >= limit) return nullptr;
          (r++)->code = int16_t(uint8_t(l->letters[k]));
        }
        ++p;
        ++changed;
        continue;
      }
    }
    (r++)->code = int16_t(*p++);
  }
  *mode = composing ? changed : 0;
  return r;
}

int set_spelling_word_breaks(CharRecord* records, const uint8_t* text) {
  int breaks = 0;
  CharRecord* r = records;  // the record of the next letter
  bool space = false;
  for (const uint8_t* p = text; *p;) {
    if (*p == ' ') {
      // A space only counts once a record has been passed, so leading spaces set no break.
      space = r > records;
      ++p;
      continue;
    }
    if (space) {
      CharRecord& left = r[-1];
      CharRecord& right = r[0];
      left.line_flags |= kLineChanged | kLineWordEnd;
      right.line_flags |= kLineChanged | kLineWordStart;
      // Both letters give way until the gap is about three quarters of the
      // font's word gap.
      const int gap = std::max(right.left - (left.left + left.width), 1);
      // Example: font word gap 20 and measured gap 5 give half = (15 - 5) / 2 = 5; the left box
      // loses 5 of width, the right box moves right by 5 and loses 5, leaving a gap of 15. A gap
      // already at three quarters of the word gap or more changes nothing.
      const int half = (3 * font_mean_word_gap(left) / 4 - gap) / 2;
      if (half > 0) {
        if (left.width > half) left.width = int16_t(left.width - half);
        if (right.width > half) {
          right.left = int16_t(right.left + half);
          right.width = int16_t(right.width - half);
        }
      }
      ++breaks;
      space = false;
    }
    // The text advances by a ligature's letter count only when the record holds that ligature's
    // code, otherwise by one byte, so text and records stay in step at one record per letter or
    // composed ligature.
    const LigatureEntry* l = ligature_at(p);
    p += l && r->code == l->code ? l->count : 1;
    ++r;
  }
  return breaks;
}

void apply_word_spelling(CharRecord* old_first, int font_class, const PostprocContext*,
                         CharRecord* old_end, CharRecord* new_first, CharRecord* new_end) {
  // No new records is a no-op; new records with no old span to take their boxes from is an error.
  if (new_end <= new_first) return;
  if (old_end <= old_first) throw_error(kErrSpellingOverNothing);
  const CharRecord& old = *old_first;
  auto reset = [&](CharRecord& n) {
    n.alt_code = 0;
    n.font_class = int16_t(font_class);
    n.glyph_id = 0;
    n.flags = 0;
    n.shape_detail = 0;
    n.line_flags = kLineChanged;
    n.accent = 0;
    n.member_mask = 0;
    n.confidence = 0;
    n.pass_value = 0;
    n.word_flags = 0;
  };
  // One record replacing one record keeps the old box and ink measures unchanged.
  if (new_end - new_first == 1 && old_end - old_first == 1) {
    CharRecord& n = *new_first;
    reset(n);
    n.top = old.top;
    n.left = old.left;
    n.height = old.height;
    n.width = old.width;
    n.ink_percent = old.ink_percent;
    n.median_ink_row = old.median_ink_row;
    n.style_slant = old.style_slant;
  } else {
    // sum totals the expected font widths of the new codes; it is clamped to 1 below so the
    // division never divides by zero.
    long sum = 0;
    for (CharRecord* n = new_first; n < new_end; ++n) {
      reset(*n);
      n->ink_percent = 0;
      n->median_ink_row = 0;
      n->style_slant = old.style_slant;
      int conf = 0;
      sum += std::max(font_expected_width(*n, &conf), 0);
    }
    if (sum < 1) sum = 1;
    int w = span_width(old_first, old_end);
    if (w <= 0) w = 1;
    int top = 0, bottom = 0;
    span_vertical_extent(old_first, old_end, &top, &bottom);
    // Widths in proportion to the expected ones; the remainders carry on.
    int left = old.left;
    // Example: expected widths 10, 10, 10 (sum 30) over a span of 50: each share is 500, giving 16
    // with remainder 20; the carried remainders make the second and third widths 17, so 16, 17, 17
    // fill the span exactly.
    long carried = 0;
    for (CharRecord* n = new_first; n < new_end; ++n) {
      int conf = 0;
      const long share = long(std::max(font_expected_width(*n, &conf), 0)) * w;
      carried += share % sum;
      int width = int(share / sum);
      if (carried >= sum) {
        ++width;
        carried -= sum;
      }
      width = std::max(width, 1);
      n->top = int16_t(top);
      n->height = int16_t(std::max(bottom - top, 1));
      n->left = int16_t(left);
      n->width = int16_t(width);
      left += width;
    }
  }
  // Accented letters reach above the letter height of the font.
  int conf = 0;
  const int tall = font_mean_tall_height(old, &conf);
  if (tall <= 0) return;
  for (CharRecord* n = new_first; n < new_end; ++n) {
    if (n->code <= 127) continue;
    const uint16_t extent = code_extent(n->code);
    // Codes above 127 with extent bit 0x100 need 141/128 of the font's tall height, those with bit
    // 0x200 need 179/128; all other codes are left alone.
    const int k = (extent & 0x100) ? 141 : (extent & 0x200) ? 179 : 0;
    if (!k) continue;
    // Rounded to nearest: tall 30 with k 141 gives (4230 + 64) >> 7 = 33.
    const int need = (tall * k + 64) >> 7;
    if (n->height >= need) continue;
    // The box grows upward keeping its bottom, with its top kept at row 1 or below.
    const int bottom = n->top + n->height;
    n->top = int16_t(std::max(bottom - need, 1));
    n->height = int16_t(bottom - n->top);
    // A zeroed glyph is built from the grown box; when that succeeds the box shrinks to the
    // glyph's extent, scaled back by its shift, and takes its ink measures. A failed allocation or
    // build keeps the grown box.
    auto* g = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, nullptr));
    if (!g) continue;
    CharRecord* boxes[1] = {n};
    if (glyph_from_boxes(g, boxes, 1)) {
      const int shift = g->header.scale_shift;
      n->top = g->header.top;
      n->left = g->header.left;
      n->height = int16_t(g->header.rows << shift);
      n->width = int16_t(g->header.width << shift);
      glyph_ink_stats(g);
      n->ink_percent = g->header.ink_percent;
      n->median_ink_row = g->header.median_ink_row;
    }
    engine_free(g);
  }
}
