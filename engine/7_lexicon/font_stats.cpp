/*
 * Keeps, for each font class on the page, weighted sums of glyph width, height, ink and baseline
 * offset, both per character code and per class of codes, and turns them into expected sizes and
 * fit scores. font_stats_add feeds the nodes: it creates a head node of class 0 on first use and
 * appends one node per new font class, and negative weights let font_stats_swap_reading move a
 * word's share from one reading to another. The font_expected_* functions blend a code's own mean
 * with its class mean and with the record's own value when samples are few, and fall back to fixed
 * defaults when there is no data. char_fits_font, word_font_consistency, new_reading_fits_font and
 * word_score build on those expectations. All state lives in one module-wide list, whose current
 * pointer moves with each lookup.
 */
#include "7_lexicon/font_stats.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_visible.h"
#include "2_records/glyph_image.h"
#include "2_records/node_pool.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "7_lexicon/align.h"
#include "7_lexicon/page_text.h"

namespace {

// ---- the class words --------------------------------------------------------------------

std::array<uint16_t, 256> build_classes() {
  // One class word per code 0..255. Codes never set stay 0, and a code set twice keeps the later
  // word.
  std::array<uint16_t, 256> t{};
  auto set = [&](uint16_t w, std::initializer_list<int> codes) {
    for (int c : codes) t[static_cast<size_t>(c)] = w;
  };
  auto range = [&](uint16_t w, int a, int b) {
    for (int c = a; c <= b; ++c) t[static_cast<size_t>(c)] = w;
  };
  set(0x0001, {'%', 'I'});
  set(0x0008, {191});
  set(0x0011, {'&', '0', '@', 140, 147, 150, 154, 159, 222, 248});
  range(0x0011, '2', '9');
  range(0x0011, 'A', 'H');
  range(0x0011, 'J', 'L');
  range(0x0011, 'N', 'V');
  range(0x0011, 'X', 'Z');
  set(0x0015, {158, 175});
  set(0x0020, {')', '/', '[', '\\', ']', '^', '~', 145});
  set(0x0021, {'#', '$', '(', '1', '?', 'b', 'd', 'f', 'g', 'h', 'k', 'p', 'q', 'y', 134, 135,
               137, 148});
  set(0x0022, {'*', '+', 'a', 'c', 'e', 'n', 'o', 'r', 's', 'u', 'v', 'x', 'z', 146, 151, 155,
               199, 242});
  set(0x0024, {156, 157, 240});
  set(0x0025, {250});
  set(0x0028, {239});
  set(0x0040, {'_'});
  set(0x0041, {'M', 'W', 136, 142, 144, 149});
  set(0x0042, {'m', 'w', 141, 143, 152, 153});
  set(0x0080, {';', '|'});
  set(0x0081, {'!', 'l', 167});
  set(0x0082, {':'});
  set(0x0088, {',', '.', 139});
  range(0x0120, 160, 165);
  range(0x0120, 176, 179);
  range(0x0120, 192, 195);
  range(0x0120, 208, 212);
  range(0x0120, 224, 227);
  set(0x0124, {241, 243});
  set(0x0180, {'i'});
  range(0x0210, 168, 174);
  range(0x0210, 184, 187);
  range(0x0210, 200, 203);
  range(0x0210, 216, 220);
  range(0x0210, 232, 235);
  set(0x0210, {249, 251});
  set(0x0220, {'j'});
  set(0x0408, {'"'});
  set(0x0420, {'-', 246, 247});
  set(0x0428, {128, 129, 132});
  set(0x0442, {237});
  set(0x0448, {138});
  set(0x0482, {166, 214});
  set(0x0488, {'\'', 96, 130, 131, 133, 183, 244, 245});
  return t;
}

// Built once at static initialisation; font_stat_class reads it.
const std::array<uint16_t, 256> kFontStatClasses = build_classes();

// In font_stats_add, records carrying any of these flags count once per unit of weight; all other
// records count twice.
constexpr uint32_t kWeightOnceFlags = 0x28402000u;
// word_font_consistency sets this bit on a record's line_flags when its width or height scores too
// low; char_fits_font then rejects the record, since its mask 0x5090 includes this bit.
constexpr uint16_t kLineMisfit = 0x4000;

// ---- module state ------------------------------------------------------------------------

struct FontStatsState {
  // head is the first node, made with class 0 and kept first. current is the node found last,
  // where the circular search starts, and is null when no statistics exist. count is the number of
  // nodes appended after head.
  FontStatsNode* head = nullptr;
  FontStatsNode* current = nullptr;
  int count = 0;
};
FontStatsState fs;

// Index of the first matching class bit: height classes 1, 2, 4, 8;
// width classes 0x10, 0x20, 0x40, 0x80. -1 for none.
int height_index(uint16_t w) {
  // The lowest set bit wins: class 0x0021 gives height index 0, and 0x0120 has none of the low
  // bits set and gives -1.
  for (int k = 0; k < 4; ++k)
    if (w & (1u << k)) return k;
  return -1;
}
int width_index(uint16_t w) {
  // The same scan on bits 4..7: 0x0021 gives width index 1, and 0x0442 gives index 2.
  for (int k = 0; k < 4; ++k)
    if (w & (0x10u << k)) return k;
  return -1;
}

// The width class of a record: 'I' takes its class from its style.
int record_width_index(const CharRecord& r) {
  // The table gives 'I' no width bits, so without either style bit it gets -1 and adds to no width
  // class.
  if (r.code == 'I') {
    if (r.style_slant & 0x10) return 0;
    if (r.style_slant & 0x20) return 3;
  }
  return width_index(font_stat_class(r.code));
}

void add_to(FontStatsTotal& t, int value, int d) {
  // The count is clamped to 0..0xFFFF, and a total whose count reaches 0 has its sum reset. For
  // example, count 1 and sum 12, then removing a value of 10 with d = -1, leaves 0 and 0 rather
  // than a stray 2.
  const int count = std::clamp(static_cast<int>(t.count) + d, 0, 0xFFFF);
  t.sum += d * value;
  t.count = static_cast<uint16_t>(count);
  if (count == 0) t.sum = 0;
}

// Gathers totals from several sources into one mean; a weight lets a class mean count as several
// samples.
struct Acc {
  long long sum = 0;
  int count = 0;
  void add(const FontStatsTotal& t) {
    sum += t.sum;
    count += t.count;
  }
  void add_weighted(int value, int weight) {
    sum += static_cast<long long>(value) * weight;
    count += weight;
  }
  int mean() const {
    if (count <= 0) return 0;
    // Rounds half up for non-negative sums: a sum of 25 over 2 gives 13.
    return static_cast<int>((sum + count / 2) / count);
  }
};

int mean_of(const FontStatsTotal& t) {
  Acc a;
  a.add(t);
  return a.mean();
}

// The tolerance that grows with the sample count.
int confidence_of(int mean, int count) { return count > 2 ? mean >> 3 : mean >> 2; }

// Returns a zeroed node from the engine heap, or raises kErrNoMemory instead of returning null.
FontStatsNode* node_alloc(int font_class) {
  auto* n = static_cast<FontStatsNode*>(
      engine_alloc(1, sizeof(FontStatsNode), kAllocZero | kAllocLargeBlock, nullptr));
  if (!n) throw_error(kErrNoMemory);
  n->font_class = static_cast<uint16_t>(font_class);
  return n;
}

// The record's node, null without statistics (no error).
FontStatsNode* node_of(const CharRecord& r) {
  // Guards font_node_find, which raises kErrFontStatsNone when no node exists.
  if (!fs.current) return nullptr;
  return font_node_find(r.font_class);
}

bool has_reference(const PostprocContext* ctx) {
  // A nonzero row or a nonzero rise is enough to count as a reference line.
  return ctx && (ctx->reference_row != 0 || ctx->reference_rise != 0);
}

int right_of(const CharRecord& r) { return r.left + r.width; }

}  // namespace

uint16_t font_stat_class(int code) {
  return code >= 0 && code < 256 ? kFontStatClasses[static_cast<size_t>(code)] : 0;
}

int font_stats_node_count() { return fs.count; }

// ---- nodes -------------------------------------------------------------------------------------

FontStatsNode* font_node_find(int font_class) {
  // The search starts at the last node found and wraps from the tail to head, so it visits every
  // node once. A hit becomes current, so repeated lookups of one class stop at once.
  if (!fs.current) throw_error(kErrFontStatsNone);
  FontStatsNode* n = fs.current;
  do {
    if (n->font_class == static_cast<uint16_t>(font_class)) {
      fs.current = n;
      return n;
    }
    n = n->next ? n->next : fs.head;
  } while (n != fs.current);
  return nullptr;
}

void font_stats_clear() {
  for (FontStatsNode* n = fs.head; n;) {
    FontStatsNode* next = n->next;
    engine_free(n);
    n = next;
  }
  fs = FontStatsState{};
}

// The nodes stay allocated; only the pointers and the count are reset.
void font_stats_forget() { fs = FontStatsState{}; }

int char_baseline_offset(const PostprocContext* ctx, const CharRecord& rec) {
  // A record without a median ink row, or a call without a context, has offset 0.
  if (!rec.median_ink_row || !ctx) return 0;
  // The page width is kept at least 1 so the division below is defined.
  const int width = std::max(engine_state().page_width, 1);
  const long long x = rec.left + rec.width / 2;
  // Takes the reference row at the record's horizontal centre, rounded. A rise of 10 on a page
  // 1000 wide adds 5 at x = 500; with reference row 100, top 80 and median ink row 20, the offset
  // is 105 - 80 - 20 + 1 = 6.
  const int row =
      static_cast<int>((static_cast<long long>(ctx->reference_rise) * x + width / 2) / width) +
      ctx->reference_row;
  return row - rec.top - rec.median_ink_row + 1;
}

int font_stats_add(const PostprocContext* ctx, const CharRecord* first, const CharRecord* end,
                   int n, int weight) {
  // n = 0 is the reset call: every node is freed.
  if (n == 0) {
    font_stats_clear();
    return 0;
  }
  // First use creates the head node with class 0; it is not counted in fs.count.
  if (!fs.head) {
    fs.head = fs.current = node_alloc(0);
    fs.count = 0;
  }
  const CharRecord* p = first;
  // Starts on the first visible record; the loop then steps over visible records only.
  if (p < end && !char_is_visible(p)) p = char_next_visible(p, end);
  const bool reference = has_reference(ctx);
  for (int k = 0; k < n && p < end; ++k, p = char_next_visible(p, end)) {
    const CharRecord& r = *p;
    // Codes outside the table and records with word flag 0x80 are skipped, but they still count
    // towards n.
    if (r.code < 0 || r.code > 255 || (r.word_flags & 0x80)) continue;
    const int d = (r.flags & kWeightOnceFlags) ? weight : 2 * weight;
    // font_node_find cannot raise here because head exists. New classes go to the tail, so head
    // stays first.
    FontStatsNode* node = font_node_find(r.font_class);
    if (!node) {
      node = node_alloc(r.font_class);
      FontStatsNode* tail = fs.head;
      while (tail->next) tail = tail->next;
      tail->next = node;
      ++fs.count;
      fs.current = node;
    }
    const uint16_t cls = font_stat_class(r.code);
    FontStatsCode& pc = node->per_code[r.code];
    add_to(pc.width, r.width, d);
    add_to(pc.height, r.height, d);
    add_to(pc.ink, r.ink_percent, d);
    const int hi = height_index(cls);
    // Offsets are gathered only against a reference line and only for records with a median ink
    // row. Only height indices 0 and 1 have class totals for offset and ink.
    if (reference && r.median_ink_row) {
      const int off = char_baseline_offset(ctx, r);
      add_to(pc.offset, off, d);
      if (hi == 0 || hi == 1) add_to(node->offset_class[hi], off, d);
    }
    if (hi >= 0) {
      add_to(node->height_class[hi], r.height, d);
      if (hi <= 1) add_to(node->ink_class[hi], r.ink_percent, d);
    }
    const int wi = record_width_index(r);
    if (wi >= 0) add_to(node->width_class[wi], r.width, d);
    // A gap needs a previous record with the same top. p[-1] is the record just before in memory,
    // not the previous visible one. A single-record call (k = 0) adds no gap, so
    // font_stats_swap_reading leaves the gap sums untouched.
    if (k > 0 && p > first) {
      const CharRecord& prev = p[-1];
      if (prev.top == r.top) {
        const int gap = r.left - prev.left - prev.width;
        // Inside a word the gap counts as a letter gap; at a word start it counts as a word gap,
        // unless the previous record is punctuation.
        if (!(r.line_flags & kLineWordStart))
          add_to(node->letter_gaps, gap, d);
        else if (!(code_class(prev.code) & kClassPunct))
          add_to(node->word_gaps, gap, d);
      }
    }
  }
  return 0;
}

// ---- expectations -----------------------------------------------------------------------------

int font_expected_width(const CharRecord& rec, int* conf) {
  // Codes outside the table give 0 with tolerance 100. Unlike the font_mean_* functions, this
  // calls font_node_find directly, which raises when no statistics exist.
  if (rec.code < 0 || rec.code > 255) {
    *conf = 100;
    return 0;
  }
  FontStatsNode* node = font_node_find(rec.font_class);
  Acc a;
  if (node) {
    a.add(node->per_code[rec.code].width);
    const int wi = record_width_index(rec);
    // Below 10 weighted samples the class mean joins as 4 samples. An own sum of 40 over 2 with
    // class mean 24 gives (136 + 3) / 6 = 23, with tolerance 23 >> 3 = 2.
    if (a.count < 10 && wi >= 0 && node->width_class[wi].count > 0)
      a.add_weighted(mean_of(node->width_class[wi]), 4);
  }
  // Still under 2 samples: the record's own width counts once.
  if (a.count < 2 && rec.width != 0) a.add_weighted(rec.width, 1);
  // No data at all gives the default width 18 with tolerance 4.
  if (a.count <= 0) {
    *conf = 4;
    return 18;
  }
  const int m = a.mean();
  *conf = confidence_of(m, a.count);
  return m;
}

// Uses the same blend as font_expected_width, on heights; the default is 22 with tolerance 5.
int font_expected_height(const CharRecord& rec, int* conf) {
  if (rec.code < 0 || rec.code > 255) {
    *conf = 100;
    return 0;
  }
  FontStatsNode* node = font_node_find(rec.font_class);
  Acc a;
  if (node) {
    a.add(node->per_code[rec.code].height);
    const int hi = height_index(font_stat_class(rec.code));
    if (a.count < 10 && hi >= 0 && node->height_class[hi].count > 0)
      a.add_weighted(mean_of(node->height_class[hi]), 4);
  }
  if (a.count < 2 && rec.height != 0) a.add_weighted(rec.height, 1);
  if (a.count <= 0) {
    *conf = 5;
    return 22;
  }
  const int m = a.mean();
  *conf = confidence_of(m, a.count);
  return m;
}

int font_expected_ink(const CharRecord& rec, int* conf) {
  if (rec.code < 0 || rec.code > 255) {
    *conf = 100;
    return 0;
  }
  FontStatsNode* node = font_node_find(rec.font_class);
  Acc a;
  if (node) {
    const FontStatsTotal& own = node->per_code[rec.code].ink;
    a.add(own);
    // The class total is borrowed only when the code has at most one sample, and it joins with its
    // full count rather than as 4 samples. Only height indices 0 and 1 have ink classes.
    if (own.count <= 1) {
      const int hi = height_index(font_stat_class(rec.code));
      if (hi == 0 || hi == 1) a.add(node->ink_class[hi]);
    }
  }
  if (a.count < 2 && rec.ink_percent != 0) a.add_weighted(rec.ink_percent, 1);
  // No data gives ink 50 with tolerance 12.
  if (a.count <= 0) {
    *conf = 12;
    return 50;
  }
  const int m = a.mean();
  *conf = confidence_of(m, a.count);
  return m;
}

int font_expected_offset(const PostprocContext* ctx, const CharRecord& rec, int* conf) {
  if (rec.code < 0 || rec.code > 255) {
    *conf = 100;
    return 0;
  }
  FontStatsNode* node = font_node_find(rec.font_class);
  Acc a;
  int raise = 0;
  if (node) {
    const FontStatsTotal& own = node->per_code[rec.code].offset;
    a.add(own);
    if (own.count <= 1) {
      const int hi = height_index(font_stat_class(rec.code));
      // Borrowing the class offset raises the tolerance by 2.
      if (hi == 0 || hi == 1) {
        a.add(node->offset_class[hi]);
        raise = 2;
      }
    }
  }
  // The record's own offset joins only when it is nonzero, so an offset of exactly 0 never counts
  // as a sample.
  const int own_offset = char_baseline_offset(ctx, rec);
  if (a.count < 2 && own_offset != 0) a.add_weighted(own_offset, 1);
  // No data gives offset 0 with tolerance 0.
  if (a.count <= 0) {
    *conf = 0;
    return 0;
  }
  // The tolerance is taken from |m| because offsets may be negative.
  const int m = a.mean();
  *conf = confidence_of(std::abs(m), a.count) + raise;
  return m;
}

int font_mean_tall_height(const CharRecord& rec, int* conf) {
  // node_of returns null instead of raising, so this works with no statistics at all: it uses the
  // record's own height, or else 30 with tolerance 7.
  FontStatsNode* node = node_of(rec);
  Acc a;
  if (node) a.add(node->height_class[0]);
  // The record's own height joins when the tall class has at most one sample.
  if (a.count <= 1 && rec.height != 0) a.add_weighted(rec.height, 1);
  if (a.count <= 0) {
    *conf = 7;
    return 30;
  }
  const int m = a.mean();
  *conf = confidence_of(m, a.count);
  return m;
}

int font_mean_letter_gap(const CharRecord& rec) {
  FontStatsNode* node = node_of(rec);
  // Returns 0 when no statistics exist or the class has no node.
  return node ? mean_of(node->letter_gaps) : 0;
}

int font_mean_word_gap(const CharRecord& rec) {
  FontStatsNode* node = node_of(rec);
  return node ? mean_of(node->word_gaps) : 0;
}

int font_mean_lower_width(int font_class, int* conf) {
  *conf = 0;
  // Uses width index 1 (class 0x20). The tolerance is an eighth of the mean above 9 samples and a
  // quarter otherwise; both are 0 without a node.
  FontStatsNode* node = fs.current ? font_node_find(font_class) : nullptr;
  if (!node) return 0;
  const FontStatsTotal& t = node->width_class[1];
  const int m = mean_of(t);
  *conf = t.count > 9 ? m >> 3 : m >> 2;
  return m;
}

// ---- judgements -------------------------------------------------------------------------------

int char_fits_font(const CharRecord& rec) {
  // Reject codes and records with any of line bits 0x5090, which include kLineMisfit, never fit.
  if (rec.code == kCodeReject || (rec.line_flags & 0x5090)) return 0;
  if ((rec.flags & 0x80000000u) && percent_of_signed(62, rec.confidence) < 115) return 0;
  // Inside within, the deviation plus the tolerance is taken as a percentage of the expected value
  // (via percent_of_signed) and must not pass limit. A non-positive expectation always fails.
  auto within = [](int expected, int value, int tol, int limit) {
    if (expected <= 0) return false;
    return std::abs(percent_of_signed(std::abs(expected - value) + tol, expected)) <= limit;
  };
  int w = 0;
  const int W = font_expected_width(rec, &w);
  // Width and height may reach a limit of 100, ink only 10; the first failure ends the test.
  if (!within(W, rec.width, w, 100)) return 0;
  int h = 0;
  const int H = font_expected_height(rec, &h);
  if (!within(H, rec.height, h, 100)) return 0;
  int e = 0;
  const int E = font_expected_ink(rec, &e);
  if (!within(E, rec.ink_percent, e, 10)) return 0;
  return 1;
}

void word_range_copy(WordScoreRecord* dst, const WordRecord& src, uint16_t criteria) {
  *dst = WordScoreRecord{};
  dst->first = src.first;
  dst->end = src.end;
  dst->top = src.top;
  dst->left = src.left;
  dst->height = src.height;
  dst->width = src.width;
  dst->word_flags = src.flags;
  dst->char_count = src.item_count;
  dst->criteria = criteria;
}

namespace {

// Scores a record 0..100 as a small sign, measured against the font's tall-character height F; p
// is the baseline offset as a percentage of F.
int small_sign_score(const PostprocContext* ctx, const CharRecord& r) {
  int conf = 0;
  const int F = font_mean_tall_height(r, &conf);
  const int p = percent_of(std::abs(char_baseline_offset(ctx, r)), F);
  const uint16_t cls = font_stat_class(r.code);
  // A record is small when it is in height class 8 and at most half of F. A small sign outside the
  // 0x400 class that lies within 20 percent of F from the reference line scores 100 at once.
  const bool small = height_index(cls) == 3 && percent_of(r.height, F) <= 50;
  if (small && !(cls & 0x400) && p < 20) return 100;
  // A small 0x400-class sign far off the line (p > 50) gets a bonus of 50, except '-' and code
  // 138.
  const int a = small && (cls & 0x400) && p > 50 && r.code != '-' && r.code != 138 ? 50 : 0;
  const int k = r.confidence;
  int s;
  // The base depends on the record's flags. With 0x80000000 it is the confidence plus the bonus,
  // +17 when positive. With 0x10000 it is that sum minus 10 when the sum is at least 50, else 40.
  // Otherwise it is 84 plus the bonus.
  if (r.flags & 0x80000000u) {
    s = k + a;
    if (s > 0) s += 17;
  } else if (r.flags & 0x10000u) {
    s = k + a >= 50 ? k + a - 10 : 40;
  } else {
    s = a + 84;
  }
  // Tall records gain (20h - 700) / 128: a height of 99 adds 10.
  if (r.height > 35) s += (20 * r.height - 700) / 128;
  return std::clamp(s, 0, 100);
}

// A glyph cut out of the page between two records; its fill percentage,
// -1 when nothing can be cut.
int gap_fill(const CharRecord& prev, const CharRecord& r) {
  // The box runs from prev's right edge to r's left edge, and from the mean of the two tops down
  // to the lower of the two bottoms.
  CharRecord box{};
  const int top = (prev.top + r.top) / 2;
  const int bottom = std::max(prev.top + prev.height, r.top + r.height);
  box.top = static_cast<int16_t>(top);
  box.left = static_cast<int16_t>(right_of(prev));
  box.height = static_cast<int16_t>(bottom - top);
  box.width = static_cast<int16_t>(r.left - right_of(prev));
  if (box.width <= 0 || box.height <= 0) return -1;
  // The glyph is allocated on the page heap, and the heap is popped back to mark, so nothing
  // outlives the call whether or not the glyph was built.
  BlockHeader* mark = page_heap_top();
  auto* g = static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, page_list()));
  int fill = -1;
  if (g) {
    CharRecord* boxes[1] = {&box};
    if (glyph_from_boxes(g, boxes, 1)) fill = glyph_fill_percent(g);
  }
  page_heap_pop_to(mark);
  return fill;
}

}  // namespace

int word_font_consistency(const PostprocContext* ctx, WordScoreRecord* rec) {
  // Results start at 0; with no visible record, both the results and the consistency stay 0.
  for (int16_t& v : rec->results) v = 0;
  CharRecord* end = rec->end;
  CharRecord* first = rec->first;
  if (first && first < end && !char_is_visible(first)) first = char_next_visible(first, end);
  int n = 0;
  for (CharRecord* p = first; p && p < end; p = char_next_visible(p, end)) ++n;
  if (n == 0) {
    rec->font_consistency = 0;
    return 0;
  }
  // The word and letter gap means come from the first record's font and serve every record.
  const int G = font_mean_word_gap(*first);
  const int L = font_mean_letter_gap(*first);
  long long sums[6] = {};
  int extra_w = 0, extra_i = 0;
  const uint16_t crit = rec->criteria;
  // Each selected criterion adds 0..100 per record into its sum. Reject codes skip the per-record
  // scores, although n still counts them.
  for (CharRecord* p = first; p < end; p = char_next_visible(p, end)) {
    CharRecord& r = *p;
    const bool reject = r.code == kCodeReject;
    const bool later_start = p != first && (r.line_flags & kLineWordStart);
    const CharRecord* prev = p != first ? char_prev_visible(first, p) : nullptr;
    if ((crit & 1) && !reject) sums[0] += small_sign_score(ctx, r);
    if (crit & 2) {
      if (!reject) {
        int w = 0;
        const int W = font_expected_width(r, &w);
        // Width: d is the deviation beyond the tolerance as a percentage of W. A d under 14 scores
        // 100, otherwise the score is 100 - d, and a score of 4 or less marks the record as a
        // misfit.
        const int d = std::abs(percent_of_signed(std::abs(std::abs(W - r.width) - w), W));
        const int score = d < 14 ? 100 : 100 - d;
        if (score > 0) sums[1] += score;
        if (score <= 4) r.line_flags |= kLineMisfit;
      }
      // Each later word start also scores its gap against the mean word gap and counts as an extra
      // sample, which dilutes the sum further down.
      if (later_start && prev) {
        const int gap = r.left - right_of(*prev);
        const int s = 100 - percent_of_signed(std::abs(gap - G), G);
        if (s > 0) sums[1] += s;
        ++extra_w;
      }
    }
    if ((crit & 4) && !reject) {
      int h = 0;
      const int H = font_expected_height(r, &h);
      // Height: only d = 0 scores 100, and a score of 15 or less marks the record as a misfit.
      const int d = percent_of_signed(std::abs(std::abs(H - r.height) - h), H);
      const int score = d == 0 ? 100 : 100 - std::abs(d);
      if (score > 0) sums[2] += score;
      if (score <= 15) r.line_flags |= kLineMisfit;
    }
    if (crit & 8) {
      if (!reject) {
        int e = 0;
        const int E = font_expected_ink(r, &e);
        const int d = std::abs(percent_of_signed(std::abs(std::abs(E - r.ink_percent) - e), E));
        if (d < 12)
          sums[3] += 100;
        else if (100 - d > 0)
          sums[3] += 100 - d;
      }
      // At word starts, the ink criterion also cuts the page between the words. Its emptiness adds
      // 100 - fill, and the start counts as 1 extra sample, plus fill / 10 more when fill passes
      // 20. For example, fill 45 adds 55 to the sum and 5 extra samples.
      if (later_start && prev) {
        ++extra_i;
        const int fill = gap_fill(*prev, r);
        if (fill >= 0) {
          if (100 - fill > 0) sums[3] += 100 - fill;
          if (fill > 20) extra_i += fill / 10;
        }
      }
    }
    if (crit & 0x10) {
      CharRecord* next = char_next_visible(p, end);
      // Spacing: the last record scores 100. Others compare the gap to the next record with the
      // word gap when the record itself starts a later word, and with the letter gap otherwise.
      if (next >= end) {
        sums[4] += 100;
      } else if (!reject) {
        const int g = next->left - right_of(r);
        const int M = (r.line_flags & kLineWordStart) && p != first ? G : L;
        const int s = 100 - std::abs(percent_of_signed(g - M, M));
        if (s > 0) sums[4] += s;
      }
    }
    if ((crit & 0x20) && !reject && r.height > 0) {
      // Baseline: records without a median ink row score 100. Otherwise the offset deviation
      // beyond the tolerance is taken as a percentage of the expected height, and a d of 0 or over
      // 100 scores 100.
      if (!r.median_ink_row) {
        sums[5] += 100;
      } else {
        int c = 0, x = 0;
        const int expected = font_expected_offset(ctx, r, &c);
        const int X = font_expected_height(r, &x);
        const int d = std::abs(
            percent_of_signed(std::abs(std::abs(char_baseline_offset(ctx, r) - expected) - c), X));
        sums[5] += d == 0 || d > 100 ? 100 : 100 - d;
      }
    }
  }
  // Extra samples dilute the sum: with n = 4 and one word-start gap, the width sum keeps 4/5 of
  // its value.
  if (extra_w > 0) sums[1] = sums[1] * n / (n + extra_w);
  if (extra_i > 0) sums[3] = sums[3] * n / (n + extra_i);
  static const int kWeights[6] = {100, 95, 44, 29, 31, 27};
  long long S = 0, total = 0;
  for (int k = 0; k < 6; ++k) {
    // The raw sums are kept, clamped to 16 bits, for new_reading_fits_font and word_score.
    rec->results[k] = static_cast<int16_t>(std::clamp<long long>(sums[k], -32768, 32767));
    if (crit & (1u << k)) {
      S += kWeights[k];
      total += kWeights[k] * sums[k];
    }
  }
  // No criterion asked for: nothing to weigh.
  if (S == 0) {
    rec->font_consistency = 0;
    return 0;
  }
  const long long nS = static_cast<long long>(n) * S;
  // Takes the weighted mean per record, scaled to 0..1000. With criteria 1 and 2, n = 2 and sums
  // 200 and 150: S = 195, total = 34250, and (34250 + 195) * 10 / 390 = 883.
  const int value = static_cast<int>(std::clamp<long long>((total + nS / 2) * 10 / nS, 0, 1000));
  rec->font_consistency = static_cast<uint16_t>(value);
  return value;
}

namespace {

// Alignment of two readings: common runs as record ranges.
struct Alignment {
  NodePool* pool = nullptr;
  ListNode* anchor = nullptr;
  bool ok = false;
};

// The caller frees pool whenever it is non-null; ok is true only when align_sequences returns 1.
Alignment align_readings(CharRecord* a, int na, CharRecord* b, int nb) {
  Alignment al;
  al.pool = node_pool_create(static_cast<uint32_t>(std::max(2, std::max(na, nb))),
                             sizeof(AlignRun));
  if (!al.pool) return al;
  al.anchor = node_pool_list_head(al.pool);
  list_init(al.anchor);
  // The pool holds an element for every record of the longer reading: no
  // alignment needs more runs than that.
  al.ok = align_sequences(al.pool, al.anchor, RecordSpan{a, na}, RecordSpan{b, nb}, 3, 2) == 1;
  return al;
}

// A linear scan over every run; first_side picks each run's records of the first reading (a) or of
// the second (b).
bool in_runs(const Alignment& al, const CharRecord* p, bool first_side) {
  for (ListNode* e = al.anchor->next; e && e != al.anchor; e = e->next) {
    const auto* run = static_cast<const AlignRun*>(node_payload(e));
    const CharRecord* s = first_side ? run->a : run->b;
    if (p >= s && p < s + run->length) return true;
  }
  return false;
}

// An empty run list is the anchor linked to itself.
bool any_runs(const Alignment& al) { return al.anchor && al.anchor->next != al.anchor; }

}  // namespace

int new_reading_fits_font(const WordScoreRecord& old_r, const WordScoreRecord& new_r) {
  // An empty reading never fits.
  if (old_r.char_count == 0 || new_r.char_count == 0) return 0;
  const int na = static_cast<int>(old_r.end - old_r.first);
  const int nb = static_cast<int>(new_r.end - new_r.first);
  if (na <= 0 || nb <= 0) return 0;
  Alignment al = align_readings(old_r.first, na, new_r.first, nb);
  if (!al.ok) {
    if (al.pool) node_pool_free(al.pool);
    return 0;
  }
  int fit_old = 0, fit_new = 0;
  // Only records outside the common runs are judged, so the two readings are compared on the parts
  // that differ.
  for (CharRecord* p = old_r.first; p < old_r.end; ++p)
    if (char_is_visible(p) && !in_runs(al, p, true)) fit_old += char_fits_font(*p);
  for (CharRecord* p = new_r.first; p < new_r.end; ++p)
    if (char_is_visible(p) && !in_runs(al, p, false)) fit_new += char_fits_font(*p);
  node_pool_free(al.pool);
  // The new reading must fit at least as many of its own characters as the old one.
  if (fit_new < fit_old) return 0;
  const bool flagged = new_r.word_flags & 0x1000;
  static const int kLimitsFlagged[6] = {84, 91, 74, 93, 56, 92};
  static const int kLimits[6] = {68, 81, 48, 86, 12, 84};
  for (int k = 0; k < 6; ++k) {
    // Each criterion result is taken per character, times 128, and the new value must reach the
    // given percentage of the old one. Word flag 0x1000 on the new reading selects the
    // kLimitsFlagged row.
    const int o = static_cast<int>(static_cast<unsigned>(old_r.results[k] * 128) / old_r.char_count);
    const int nn = static_cast<int>(static_cast<unsigned>(new_r.results[k] * 128) / new_r.char_count);
    if (percent_of_signed(nn, o) < (flagged ? kLimitsFlagged[k] : kLimits[k])) return 0;
  }
  return 1;
}

int font_stats_swap_reading(const PostprocContext* ctx, CharRecord* old_first, int n_old,
                            CharRecord* new_first, int n_new) {
  // When there are common runs, only the differing records move; when there are none, every
  // visible record moves. Each record is added alone, so the gap sums stay as they were.
  Alignment al = align_readings(old_first, n_old, new_first, n_new);
  if (!al.ok) {
    if (al.pool) node_pool_free(al.pool);
    return 0;
  }
  const bool matched = any_runs(al);
  for (CharRecord* p = old_first; p < old_first + n_old; ++p)
    if (char_is_visible(p) && (!matched || !in_runs(al, p, true)))
      font_stats_add(ctx, p, p + 1, 1, -1);
  for (CharRecord* p = new_first; p < new_first + n_new; ++p)
    if (char_is_visible(p) && (!matched || !in_runs(al, p, false)))
      font_stats_add(ctx, p, p + 1, 1, 1);
  node_pool_free(al.pool);
  return 1;
}

int word_score(const PostprocContext* ctx, const WordScoreRecord* previous, WordScoreRecord* rec) {
  int a = 0;
  // The current reading starts at 20; readings with word flag 2 or 0x1000 start at 16.
  const bool current = rec->flags & 1;
  if (current)
    a = 20;
  else if (rec->word_flags & (2 | 0x1000))
    a = 16;
  const int consistency = word_font_consistency(ctx, rec);
  // results[0] is the criterion-1 sum. It is 0 when that criterion is not selected or every record
  // scored 0, and the reading then scores 0.
  if (rec->results[0] == 0) {
    rec->final_score = 0;
    return 0;
  }
  a += consistency;
  int divisor = 11;
  if (rec->recognition_score >= 0) {
    const int r = std::min<int>(rec->recognition_score, 100);
    rec->recognition_score = static_cast<int16_t>(r);
    // A recognition score adds about 0.62 of its value: 100 adds (7900 + 64) >> 7 = 62, and the
    // divisor becomes 12.
    a += (79 * r + 64) >> 7;
    divisor = 12;
  }
  rec->accumulated = a;
  // Without a previous reading, a current reading with consistency 883 and recognition score 100
  // has a = 965 and scores 965 / 12 = 80. With one, the score is the previous final score moved by
  // half the change in accumulated.
  int score = previous ? previous->final_score + (a - previous->accumulated) / 2 : a / divisor;
  score = std::clamp(score, 0, 254);
  // A current reading that ties with the previous one gets 1 more, so it wins the tie.
  if (previous && score == previous->final_score && current) score = std::min(score + 1, 254);
  rec->final_score = static_cast<uint8_t>(score);
  return score;
}
