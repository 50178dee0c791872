// Letters read again from the page image: one record, the doubtful letters
// of words, and a period cut from the foot of a letter.
#include <algorithm>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"
#include "1_base/progress.h"
#include "2_records/char_buffer.h"
#include "2_records/char_visible.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_stats.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/smoothing.h"
#include "5_glyphs/classify.h"
#include "6_lines/char_recheck.h"
#include "7_lexicon/font_stats.h"
#include "7_lexicon/word_passes.h"

namespace {

CharRecord result_record;

constexpr uint32_t kCharLetterScored = 0x80000000u;
constexpr uint32_t kCharPeriodSplit = 0x400;
constexpr int kClassifyRereadFlags = 2096;
constexpr int kLetterConfidence = 61;

// The glyph under the record's box from the plane its pass value names:
// false when there is none.
bool cut_glyph_at_box(GlyphImage* glyph, CharRecord* record) {
  const int pass = record->pass_value;
  if (pass > 2) return false;
  const int plane = image_plane_current();
  // Pass 1 reads image plane 1 and passes 0 and 2 read plane 0; the plane that was current is put
  // back at the end on every path.
  image_plane_select(pass == 1 ? 1 : 0);
  CharRecord* boxes[1] = {record};
  int got = 0;
  if (pass == 2) {
    // Smoothed before it is cropped to its ink.
    if (glyph_from_boxes_raw(glyph, boxes, 1)) {
      GlyphImage* smooth = smooth_glyph(glyph);
      // When smoothing gives nothing, the raw glyph is cropped unsmoothed; otherwise the smoothed
      // image is copied over the holder's glyph and its own block freed.
      if (smooth) {
        std::memcpy(glyph, smooth, sizeof(GlyphImage));
        engine_free(smooth);
      }
      // An empty crop counts as no glyph at all.
      got = glyph_ink_bounds(glyph, glyph) > 0;
    }
  } else {
    got = glyph_from_boxes(glyph, boxes, 1);
  }
  image_plane_select(plane);
  return got != 0;
}

// The notches along both sides filled, as the shape store fills them.
void fill_notches(GlyphImage* glyph) {
  glyph_build_edge_profiles(glyph);
  // The second side is filled only when the first side took a fill and the glyph is at least 3 by
  // 3; bounds and features are then rebuilt from the filled image.
  if (!glyph_fill_profile_notches(glyph, 0)) return;
  if (glyph->header.rows >= 3 && glyph->header.width >= 3) glyph_fill_profile_notches(glyph, 1);
  glyph_ink_bounds(glyph, glyph);
  glyph_prepare_features(glyph);
}

}  // namespace

// The answer is always the shared result_record or null, so a caller that needs it past its next
// call must copy it first.
CharRecord* rerecognize_char(CharRecord* record) {
  GlyphHolder* holder = heap_alloc_blocks(1);
  if (!holder) return nullptr;
  CharBufferModule& b = char_buffer_state();
  // The flag picks the path below and is written back on every return, including after the
  // classifier call.
  const int scoring = b.letter_scoring_flag;
  CharRecord* answer = nullptr;
  GlyphImage* glyph = holder->glyph_image;
  if (cut_glyph_at_box(glyph, record)) {
    const BitImage& h = glyph->header;
    record->top = h.top;
    record->left = h.left;
    // Glyph sizes are scaled units shifted back to pixels, and the box only shrinks: rows 10 at
    // shift 1 give 20, so a height of 24 becomes 20 while 18 stays.
    const int rows = h.rows << h.scale_shift, width = h.width << h.scale_shift;
    if (rows < record->height) record->height = int16_t(rows);
    if (width < record->width) record->width = int16_t(width);
    record->median_ink_row = uint8_t(glyph_ink_stats(glyph));
    record->ink_percent = glyph->header.ink_percent;
    if (!scoring && h.rows > 0 && h.width > 0) {
      holder->record = *record;
      b.letter_scoring_flag = 0;
      GlyphHolder* got = classify_glyph(holder, 0, kClassifyRereadFlags, &page_stats(), 0);
      b.letter_scoring_flag = scoring;
      // A reread that disagrees with the record's code gives no answer, though the box was already
      // refitted above.
      if (got && got->char_record->code == record->code) {
        result_record = *record;
        result_record.flags = got->char_record->flags;
        result_record.confidence = got->char_record->confidence;
        answer = &result_record;
      }
    } else if (scoring && record->code > 0 && record->code < kCodeReject) {
      // Notches are filled only on pages of at least 251 dpi, and only for glyphs of at least 3 by
      // 3.
      if (engine_state().page_dpi >= 251 && h.rows >= 3 && h.width >= 3) fill_notches(glyph);
      const uint8_t code = uint8_t(record->code);
      uint8_t score = 0;
      score_word_letters(glyph, &code, &score, 1);
      result_record = *record;
      // Flags are replaced wholly by the scored mark, which is what a nonzero a later tests for.
      result_record.flags = kCharLetterScored;
      result_record.confidence = score;
      answer = &result_record;
    }
  }
  engine_free(holder);
  b.letter_scoring_flag = scoring;
  return answer;
}

int rerecognize_word_chars(WordRecord* words, int n, int a) {
  bool previewed = false;
  for (int i = 0; i < n; ++i) {
    WordRecord& w = words[i];
    for (CharRecord* p = w.first; p < w.end; ++p) {
      if (!char_is_visible(p)) continue;
      // A nonzero a rereads visible records not yet scored; zero rereads those the line pass
      // marked corrected.
      const bool needs = a ? !(p->flags & kCharLetterScored) : (p->line_flags & kLineCorrected);
      if (!needs) continue;
      const uint16_t line_flags = p->line_flags;
      // Cleared first, so a failed reread leaves the record unscored with confidence 0.
      p->flags &= ~kCharLetterScored;
      p->confidence = 0;
      CharRecord* got = rerecognize_char(p);
      if (got) {
        p->confidence = got->confidence;
        p->flags = got->flags;
        p->alt_code = got->alt_code;
        p->glyph_id = got->glyph_id;
        p->shape_detail = got->shape_detail;
        p->line_flags = got->line_flags;
        p->accent = got->accent;
        p->member_mask = got->member_mask;
        // Only the first successful reread, other than an underscore, across all words is
        // previewed.
        if (!previewed && p->code != '_') {
          progress_preview_glyph(p, 0);
          previewed = true;
        }
      }
      // The saved line bits are ORed back, so bits the result lacks survive.
      p->line_flags |= line_flags;
    }
  }
  return 0;
}

bool split_period_from_letter(PostprocContext* ctx, CharRecord* letter, CharRecord out[2]) {
  CharRecord widened = *letter;
  CharRecord period_probe = *letter;
  period_probe.code = '.';
  int tolerance = 0;
  // The expected width of a period in this font; without one there is nothing to cut.
  int grow = font_expected_width(period_probe, &tolerance);
  if (grow <= 0) return false;
  if (!(letter->line_flags & kLineEnd) && ctx) {
    const CharRecord* next = char_next_visible(letter, ctx->records_end);
    if (next < ctx->records_end) {
      // With expected width 6, tolerance 2 and gap 3 the box grows by 5; a touching or overlapping
      // neighbour leaves only the tolerance.
      const int gap = next->left - (letter->left + letter->width);
      grow = std::min(grow, std::max(0, gap) + tolerance);
    }
  }
  widened.width = int16_t(widened.width + grow);
  GlyphHolder* holders = heap_alloc_blocks(2);
  if (!holders) return false;
  bool cut = false;
  GlyphImage* first = holders->glyph_image;
  GlyphImage* second = holders->next->glyph_image;
  if (cut_glyph_at_box(first, &widened) && glyph_find_stroke_cuts(first, second) &&
      glyph_ink_bounds(first, first) > 0 && glyph_ink_bounds(second, second) > 0) {
    const BitImage& a = first->header;
    const BitImage& c = second->header;
    const int a_rows = a.rows << a.scale_shift;
    // With a first piece 20 rows tall at top 100, the second must start below row 115 to count as
    // a period.
    if ((c.top - a.top) * 100 > 75 * a_rows) {
      CharRecord body = *letter;
      body.top = a.top;
      body.left = a.left;
      body.height = int16_t(a_rows);
      body.width = int16_t(a.width << a.scale_shift);
      CharRecord dot = *letter;
      dot.code = '.';
      dot.alt_code = 0;
      dot.line_flags = uint16_t(letter->line_flags & ~kLineWordStart);
      dot.top = c.top;
      dot.left = c.left;
      dot.height = int16_t(c.rows << c.scale_shift);
      dot.width = int16_t(c.width << c.scale_shift);
      // The letter loses its word and line end and the dot its word start, so the pair stays one
      // word ending in the period.
      body.line_flags = uint16_t(letter->line_flags & ~(kLineWordEnd | kLineEnd));
      CharRecord* got = rerecognize_char(&body);
      if (got && got->confidence > kLetterConfidence) {
        // Copied before rereading the dot overwrites result_record.
        CharRecord letter_read = *got;
        got = rerecognize_char(&dot);
        // Any nonzero confidence accepts the dot; out is written only here, when both reads pass.
        if (got && got->confidence != 0) {
          out[0] = letter_read;
          out[0].line_flags = body.line_flags;
          out[0].flags |= kCharPeriodSplit;
          out[1] = *got;
          out[1].line_flags = dot.line_flags;
          out[1].flags |= kCharPeriodSplit;
          cut = true;
        }
      }
    }
  }
  engine_free(holders);
  return cut;
}
