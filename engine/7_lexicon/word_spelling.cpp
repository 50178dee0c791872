/*
 * Builds the records for a new spelling of a word and gives them geometry taken from the records
 * of the reading it replaces. spelling_to_records writes one code per letter, composing or
 * expanding ligatures. set_spelling_word_breaks marks the word breaks and widens the gaps at them.
 * apply_aligned_spelling aligns old and new letters: matched runs are copied whole, and each
 * unmatched stretch goes to apply_word_spelling. That function splits the old stretch's width
 * among the new letters, fits them to the page's ink and raises accented letters.
 */
#include "7_lexicon/word_spelling.h"

#include <algorithm>
#include <cstring>

#include "1_base/error.h"
#include "1_base/heap.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_visible.h"
#include "2_records/glyph_image.h"
#include "3_geometry/glyph_ops.h"
#include "7_lexicon/align.h"
#include "7_lexicon/font_stats.h"
#include "7_lexicon/page_text.h"
#include "7_lexicon/word_text.h"

namespace {

// Set on every record whose letters or breaks this code has rewritten.
constexpr uint16_t kLineChanged = 0x2000;
constexpr int kLookupBound = 2;  // ligatures of up to 3 letters

// Only an ASCII start can begin a ligature's letter text; codes of 128 and up are looked up by
// code_ligature instead.
const LigatureEntry* ligature_at(const uint8_t* p) {
  return *p < 128 ? ligature_of_text(reinterpret_cast<const char*>(p), kLookupBound) : nullptr;
}

// A letter takes the box and ink figures of the glyph cut for it.
void take_glyph_box(CharRecord* n, GlyphImage* g) {
  // Glyph rows and width are stored scaled down by scale_shift. For example, 12 rows with shift 1
  // give a height of 24.
  const int shift = g->header.scale_shift;
  n->top = g->header.top;
  n->left = g->header.left;
  n->height = int16_t(g->header.rows << shift);
  n->width = int16_t(g->header.width << shift);
  glyph_ink_stats(g);
  n->ink_percent = g->header.ink_percent;
  n->median_ink_row = g->header.median_ink_row;
}

// Fits each new letter to the ink of the page under it and under the old
// letter it mostly covers, within the old stretch's horizontal limits.
void fit_letters_to_page(const PostprocContext* ctx, CharRecord* old_first, CharRecord* old_end,
                         CharRecord* new_first, CharRecord* new_end) {
  const CharRecord& first = *old_first;
  const CharRecord& last = old_end[-1];
  const bool has_before = ctx && ctx->records_first && old_first > ctx->records_first;
  const bool has_after = ctx && ctx->records_end && old_end < ctx->records_end;
  // The letters may reach left to the previous record's right edge, but only when the stretch
  // starts inside a word. The right limit likewise stops at the next record's left edge, unless
  // that record is a newline.
  int lo = first.left;
  if (!(first.line_flags & kLineWordStart) && has_before)
    lo = std::min(lo, old_first[-1].left + old_first[-1].width);
  int hi = last.left + last.width;  // exclusive
  if (!(last.line_flags & kLineWordEnd) && has_after && old_end->code != kCodeNewline)
    hi = std::min(hi, int(old_end->left));
  if (hi <= lo) return;
  auto* g = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, nullptr));
  if (!g) return;
  // A letter gets a new box only when its clipped span more than half covers a visible old glyph
  // no wider than that span. The first such glyph is used.
  for (CharRecord* n = new_first; n < new_end; ++n) {
    const int a = std::max<int>(n->left, lo), b = std::min<int>(n->left + n->width, hi);
    if (b <= a) continue;
    CharRecord* over = nullptr;
    for (CharRecord* o = old_first; o < old_end && !over; ++o) {
      if (!char_is_visible(o) || o->width <= 0) continue;
      const int overlap = std::min<int>(b, o->left + o->width) - std::max<int>(a, o->left);
      // An old glyph wider than the letter holds more than the letter.
      if (overlap * 2 > o->width && o->width <= b - a) over = o;
    }
    if (!over) continue;
    // The glyph is cut from the clipped letter box and the clipped old box together, so the new
    // box follows the ink under both.
    CharRecord letter = *n;
    letter.left = int16_t(a);
    letter.width = int16_t(b - a);
    CharRecord under = *over;
    const int ua = std::max<int>(under.left, lo), ub = std::min<int>(under.left + under.width, hi);
    if (ub <= ua) continue;
    under.left = int16_t(ua);
    under.width = int16_t(ub - ua);
    CharRecord* boxes[2] = {&letter, &under};
    if (!glyph_from_boxes(g, boxes, 2)) continue;
    take_glyph_box(n, g);
  }
  engine_free(g);
}

}  // namespace

// Spaces make no record, so the records written may be fewer than the characters. Both modes
// return null as soon as a record would pass limit; the codes written before that stay in place.
CharRecord* spelling_to_records(CharRecord* first, CharRecord* limit, const uint8_t* text, int* mode) {
  const bool composing = *mode < 0;
  int changed = 0;
  CharRecord* r = first;
  for (const uint8_t* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (r >= limit) return nullptr;
    if (composing) {
      if (const LigatureEntry* l = ligature_at(p)) {
        (r++)->code = int16_t(l->code);
        p += l->count;
        ++changed;
        continue;
      }
    } else if (*p >= 128) {
      if (const LigatureEntry* l = code_ligature(*p)) {
        // An expanded ligature takes several records, so the limit is checked for each letter.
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

// r walks the records in step with the letters of the text. A ligature written as one record
// consumes all its letters, but only when that record's code is the ligature's code.
int set_spelling_word_breaks(CharRecord* records, const uint8_t* text) {
  int breaks = 0;
  CharRecord* r = records;  // the record of the next letter
  bool space = false;
  for (const uint8_t* p = text; *p;) {
    if (*p == ' ') {
      // Leading spaces set no break, since no letter lies to their left.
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
    const LigatureEntry* l = ligature_at(p);
    p += l && r->code == l->code ? l->count : 1;
    ++r;
  }
  return breaks;
}

void apply_word_spelling(CharRecord* old_first, int font_class, const PostprocContext* ctx,
                         CharRecord* old_end, CharRecord* new_first, CharRecord* new_end) {
  // An empty new stretch is a plain deletion and needs no geometry. New letters over nothing are
  // an error.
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
  // One letter replacing one letter takes the old box and ink figures unchanged.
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
    // sum is at least 1 so the division below is defined even when every expected width is zero or
    // unknown.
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
    // For example, with w = 10 and expected widths 3, 3, 3, each share is 30. 30 / 9 gives 3 with
    // remainder 3, so carried goes 3, 6, 9. The third letter gets 4, and the widths 3 + 3 + 4 fill
    // the old width exactly.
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
    // The proportional boxes are only a first guess; they are refined against the page's ink.
    fit_letters_to_page(ctx, old_first, old_end, new_first, new_end);
  }
  // Accented letters reach above the letter height of the font.
  int conf = 0;
  const int tall = font_mean_tall_height(old, &conf);
  if (tall <= 0) return;
  for (CharRecord* n = new_first; n < new_end; ++n) {
    if (n->code <= 127) continue;
    const uint16_t extent = code_extent(n->code);
    // Scales are in 128ths. With a tall height of 20, flag 0x100 needs (20·141+64)>>7 = 22 and
    // flag 0x200 needs (20·179+64)>>7 = 28.
    const int k = (extent & 0x100) ? 141 : (extent & 0x200) ? 179 : 0;
    if (!k) continue;
    const int need = (tall * k + 64) >> 7;
    if (n->height >= need) continue;
    const int bottom = n->top + n->height;
    // The bottom stays fixed and the top moves up, but not above row 1. The glyph is then cut
    // again for the taller box.
    n->top = int16_t(std::max(bottom - need, 1));
    n->height = int16_t(bottom - n->top);
    auto* g = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, nullptr));
    if (!g) continue;
    CharRecord* boxes[1] = {n};
    if (glyph_from_boxes(g, boxes, 1)) take_glyph_box(n, g);
    engine_free(g);
  }
}

namespace {

constexpr uint32_t kCharJoinedPiece = 0x1000, kCharTouching = 0x20000;
constexpr uint16_t kLineKept = 0x2080;

// A record that is a piece of a joined glyph or touches its neighbour cannot keep its box while
// the record beside it changes.
bool joined(const CharRecord& r) { return r.flags & (kCharJoinedPiece | kCharTouching); }

// The font class for new letters: the first matched letter's, else that of
// the nearest real letter before the stretch, else after it; 1 when none.
int spelling_font_class(const PostprocContext* ctx, const AlignRun* runs, int n, CharRecord* old_first,
                        CharRecord* old_end) {
  // Only the first nonempty run is consulted. If its letter has class −1, the search moves on to
  // the neighbours of the stretch.
  for (int i = 0; i < n; ++i) {
    if (runs[i].length <= 0) continue;
    if (runs[i].a->font_class != -1) return runs[i].a->font_class;
    break;
  }
  auto usable = [](const CharRecord& r) { return r.font_class > 0 && r.code != kCodeReject; };
  if (ctx && ctx->records_first)
    for (CharRecord* p = old_first - 1; p >= ctx->records_first; --p)
      if (usable(*p)) return p->font_class;
  if (ctx && ctx->records_end)
    for (CharRecord* p = old_end; p < ctx->records_end; ++p)
      if (usable(*p)) return p->font_class;
  return 1;
}

}  // namespace

int apply_aligned_spelling(const PostprocContext* ctx, CharRecord* old_first, CharRecord* old_end,
                           CharRecord* new_first, CharRecord* new_end) {
  const int na = int(old_end - old_first), nb = int(new_end - new_first);
  if (na <= 0 || nb <= 0) return 0;
  // At least 2, so the pool and the run array have room even for one-letter words.
  const int most = std::max({na, nb, 2});
  NodePool* pool = node_pool_create(uint32_t(most), sizeof(AlignRun));
  // Room for every run and a pseudo-run at each end.
  auto* runs = static_cast<AlignRun*>(engine_alloc(most + 2, sizeof(AlignRun), kAllocZero, nullptr));
  if (!pool || !runs) {
    node_pool_free(pool);
    engine_free(runs);
    return 0;
  }
  ListNode* anchor = list_init(node_pool_list_head(pool));
  align_sequences(pool, anchor, RecordSpan{old_first, na}, RecordSpan{new_first, nb}, 3, 2);
  int n = 0;
  for (ListNode* e = anchor->next; e != anchor && n < most; e = e->next)
    runs[++n] = *static_cast<const AlignRun*>(node_payload(e));
  node_pool_free(pool);
  const int font_class = spelling_font_class(ctx, runs + 1, n, old_first, old_end);

  // Pseudo-runs of no letters where the runs leave either end open.
  int count = n;
  AlignRun* list = runs + 1;
  // A zero-length run at both starts makes the first gap begin at the start of both stretches. The
  // same holds for the trailing pseudo-run at the ends.
  if (n == 0 || list[0].a != old_first || list[0].b != new_first) {
    list = runs;
    list[0] = AlignRun{old_first, new_first, 0};
    ++count;
  }
  const AlignRun& back = list[count - 1];
  if (back.a + back.length != old_end || back.b + back.length != new_end)
    list[count++] = AlignRun{old_end, new_end, 0};

  // Each gap between two runs must hold letters on both sides; across a
  // joined glyph the runs give their edge letter to it as well.
  for (int i = 0; i + 1 < count;) {
    AlignRun& r = list[i];
    AlignRun& next = list[i + 1];
    const long gap_a = next.a - (r.a + r.length), gap_b = next.b - (r.b + r.length);
    bool take_last = false, take_first = false;
    // If one side of a gap has no letters, both edge letters join the gap. This way
    // apply_word_spelling never gets new letters over an empty old stretch, nor old letters with
    // nothing to replace them.
    if (gap_a == 0 || gap_b == 0) {
      take_last = take_first = true;
    } else {
      take_first = next.length > 0 && joined(*next.a) && joined(next.a[-1]);
      take_last = r.length > 0 && joined(r.a[r.length - 1]) && joined(r.a[r.length]);
    }
    const bool shrank = (take_last && r.length > 0) || (take_first && next.length > 0);
    if (take_last && r.length > 0) --r.length;
    if (take_first && next.length > 0) {
      ++next.a;
      ++next.b;
      --next.length;
    }
    // A run given away whole leaves the list; the gaps on its sides merge.
    if (shrank && next.length == 0 && i + 2 < count) {
      for (int k = i + 1; k + 1 < count; ++k) list[k] = list[k + 1];
      --count;
      continue;
    }
    ++i;
  }

  // Matched letters keep their old records, copied whole; each gap between runs is rebuilt from
  // the old letters it spans.
  for (int i = 0; i < count; ++i) {
    const AlignRun& r = list[i];
    if (r.length > 0) std::memcpy(r.b, r.a, sizeof(CharRecord) * size_t(r.length));
    if (i + 1 < count) {
      const AlignRun& next = list[i + 1];
      apply_word_spelling(r.a + r.length, font_class, ctx, next.a, r.b + r.length, next.b);
    }
  }
  engine_free(runs);

  // Only the bits of kLineKept survive on the new records. The first and last then take the old
  // stretch's first and last line flags.
  for (CharRecord* p = new_first; p < new_end; ++p) p->line_flags &= kLineKept;
  new_first->line_flags |= old_first->line_flags;
  new_end[-1].line_flags |= old_end[-1].line_flags;
  // When there are several new records, the ends keep only the bits of their own end of the word.
  if (nb > 1) {
    new_first->line_flags &= 0x2081;
    new_end[-1].line_flags &= 0x2086;
  }
  return 1;
}
