/*
 * Pairs up two readings of the same text by peeling common runs off both ends. align_sequences
 * alternates a front search (find_front_run) and a back search (find_back_run), both built on
 * common_run_forward/backward and codes_agree. After each run it takes, it shrinks both spans past
 * that run and links the run behind the anchor so the list reads in text order. The span helpers
 * below walk only the visible records of [first, end) and report zeros or the end pointer when
 * there are none.
 */
#include "7_lexicon/align.h"

#include <climits>

#include "2_records/char_codes.h"
#include "2_records/char_visible.h"

const int16_t code_equivalence_pairs[][2] = {{155, 'a'}, {156, 'g'}, {199, 'i'},
                                             {'a', 155}, {'g', 156}, {'i', 199}, {0, 0}};

bool codes_agree(int a, int b) {
  if (a == b) return true;
  // Two different codes below 128 never agree; only a code at or above 128 can have a partner in
  // the table.
  if (a < 128 && b < 128) return false;
  int partner = 0;
  // Only b is looked up; the table lists each pair both ways, so either argument order finds the
  // partner.
  for (int i = 0; code_equivalence_pairs[i][0]; ++i)
    if (code_equivalence_pairs[i][0] == b) {
      partner = code_equivalence_pairs[i][1];
      break;
    }
  return a == partner;
}

int common_run_forward(const CharRecord* a, const CharRecord* b, int n) {
  int i = 0;
  while (i < n && codes_agree(a[i].code, b[i].code)) ++i;
  return i;
}

int common_run_backward(const CharRecord* a_end, const CharRecord* b_end, int n) {
  int i = 0;
  while (i < n && codes_agree(a_end[-1 - i].code, b_end[-1 - i].code)) ++i;
  return i;
}

bool find_front_run(AlignRun* out, RecordSpan a, RecordSpan b, int min_run) {
  for (int i = 0; i < a.count; ++i) {
    // B starts are tried within two positions either side of i, clamped to B; for i = 0 that is j
    // = 0..2, so the earliest A start wins, then the lowest B start.
    const int lo = i - 2 < 0 ? 0 : i - 2;
    const int hi = i + 2 < b.count - 1 ? i + 2 : b.count - 1;
    for (int j = lo; j <= hi; ++j) {
      const int n = a.count - i < b.count - j ? a.count - i : b.count - j;
      const int r = common_run_forward(a.first + i, b.first + j, n);
      if (r >= min_run && r > 0) {
        *out = AlignRun{a.first + i, b.first + j, r};
        return true;
      }
    }
  }
  return false;
}

bool find_back_run(AlignRun* out, RecordSpan a, RecordSpan b, int min_run) {
  // Runs ending at A position i, from A's end; B ends in a window of five
  // around the same distance from B's end, the farthest right first.
  for (int i = a.count; i >= 1; --i) {
    const int d = a.count - i;
    // j is an exclusive end in B, clamped to [1, b.count]; with a.count 10 and b.count 8, i = 10
    // gives d = 0 and j from 8 down to 6.
    const int hi = b.count - d + 2 > b.count ? b.count : b.count - d + 2;
    const int lo = b.count - d - 2 < 1 ? 1 : b.count - d - 2;
    for (int j = hi; j >= lo; --j) {
      // min(i, j) keeps the backward compare from running before either span's start.
      const int n = i < j ? i : j;
      const int r = common_run_backward(a.first + i, b.first + j, n);
      if (r >= min_run && r > 0) {
        *out = AlignRun{a.first + i - r, b.first + j - r, r};
        return true;
      }
    }
  }
  return false;
}

int align_sequences(NodePool* pool, ListNode* anchor, RecordSpan a, RecordSpan b, int directions, int min_run) {
  for (;;) {
    if (a.count <= 0 || b.count <= 0) return 1;
    if (directions & 1) {
      // The node is taken before the search and returned to the pool when no run is found.
      ListNode* node = node_pool_alloc(pool);
      AlignRun run{};
      bool found = find_front_run(&run, a, b, 1);
      // A run at the very start of both is taken at any length.
      if (found && !(run.a == a.first && run.b == b.first)) found = find_front_run(&run, a, b, min_run);
      if (found) {
        *static_cast<AlignRun*>(node_payload(node)) = run;
        list_insert_after(list_init(node), anchor);
        // Moving the anchor makes the next front run follow this one, so front runs link in
        // ascending order.
        anchor = node;
        // Both spans now begin just past the run, which drops any records skipped before it.
        const int skip_a = int(run.a - a.first) + run.length;
        const int skip_b = int(run.b - b.first) + run.length;
        a = RecordSpan{a.first + skip_a, a.count - skip_a};
        b = RecordSpan{b.first + skip_b, b.count - skip_b};
      } else {
        node_pool_release(pool, node);
        // A direction that finds nothing is not tried again.
        directions &= ~1;
      }
    }
    if (directions & 2) {
      ListNode* node = node_pool_alloc(pool);
      AlignRun run{};
      // The front step may have just emptied a span.
      bool found = a.count > 0 && b.count > 0 && find_back_run(&run, a, b, 1);
      // As in the front step, a run that ends both spans is taken at any length.
      if (found && !(run.a + run.length == a.first + a.count && run.b + run.length == b.first + b.count))
        found = find_back_run(&run, a, b, min_run);
      if (found) {
        *static_cast<AlignRun*>(node_payload(node)) = run;
        list_insert_after(list_init(node), anchor);  // behind the front run, if any
        // Both spans now end where the run starts; each later back run lies earlier in the text
        // and is linked ahead of the previous one, which keeps the list ascending.
        a.count = int(run.a - a.first);
        b.count = int(run.b - b.first);
      } else {
        node_pool_release(pool, node);
        directions &= ~2;
      }
    }
    // Ends once neither direction finds a run; otherwise the spans keep shrinking until one is
    // empty.
    if (!directions) return 1;
  }
}

// ---- span utilities ---------------------------------------------------------------------

namespace {

// The first visible record at or after first, or end when there is none.
CharRecord* first_visible(CharRecord* first, CharRecord* end) {
  if (first >= end) return end;
  return char_is_visible(first) ? first : char_next_visible(first, end);
}

bool base_letter(const CharRecord* r) {
  return r->code >= 0 && r->code <= 255 && (code_shape_props(r->code) & kShapeOnBaseline) &&
         !(r->line_flags & (kLineUncertain | kLineJoinNext | 0x1000));
}

}  // namespace

void span_vertical_extent(CharRecord* first, CharRecord* end, int* top, int* bottom) {
  int t = INT_MAX, b = INT_MIN;
  for (CharRecord* p = first_visible(first, end); p < end; p = char_next_visible(p, end)) {
    if (p->top < t) t = p->top;
    // Bottom here is exclusive (top + height), unlike span_bounding_box.
    if (p->top + p->height > b) b = p->top + p->height;
  }
  *top = t == INT_MAX ? 0 : t;
  *bottom = b == INT_MIN ? 0 : b;
}

void span_bounding_box(CharRecord* first, CharRecord* end, SpanBox* box) {
  int t = INT_MAX, l = INT_MAX, b = INT_MIN, r = INT_MIN;
  for (CharRecord* p = first_visible(first, end); p < end; p = char_next_visible(p, end)) {
    if (p->top < t) t = p->top;
    if (p->left < l) l = p->left;
    if (p->top + p->height - 1 > b) b = p->top + p->height - 1;
    if (p->left + p->width - 1 > r) r = p->left + p->width - 1;
  }
  if (t == INT_MAX) {
    *box = SpanBox{0, 0, 0, 0};
    return;
  }
  *box = SpanBox{t, l, b, r};
}

int span_width(CharRecord* first, CharRecord* end) {
  int l = INT_MAX, r = INT_MIN;
  for (CharRecord* p = first_visible(first, end); p < end; p = char_next_visible(p, end)) {
    if (p->left < l) l = p->left;
    // Width runs from the leftmost left to the rightmost exclusive right: a lone record at left
    // 10, width 5 gives 5.
    if (p->left + p->width > r) r = p->left + p->width;
  }
  return l == INT_MAX ? 0 : r - l;
}

CharRecord* span_first_base_letter(CharRecord* first, CharRecord* end) {
  for (CharRecord* p = first_visible(first, end); p < end; p = char_next_visible(p, end))
    if (base_letter(p)) return p;
  return end;
}

CharRecord* span_last_base_letter(CharRecord* first, CharRecord* end) {
  CharRecord* last = first - 1;
  for (CharRecord* p = first_visible(first, end); p < end; p = char_next_visible(p, end))
    if (base_letter(p)) last = p;
  return last;
}

uint32_t word_item_count(const WordRecord* word) {
  uint32_t n = 0;
  for (CharRecord* p = first_visible(word->first, word->end); p < word->end; p = char_next_visible(p, word->end))
    ++n;
  // Counts the visible records and keeps only the low 16 bits.
  return n & 0xFFFF;
}
