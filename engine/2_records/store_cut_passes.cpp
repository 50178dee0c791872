// The page glyph store's passes for the glyph queue: large letters of the
// store are fitted at the left or right end of a queued glyph that touches
// its neighbours, and cut out of it.
//
// While the store is right-aligned every bitmap and mask row ends at the
// glyph's last column, so that two rows of different lengths line up at
// their right ends; left-aligned rows line up at column 0.
#include <algorithm>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/heap.h"
#include "2_records/ambiguity.h"
#include "2_records/char_tables.h"
#include "2_records/page_glyph_store.h"
#include "2_records/store_internal.h"

namespace {

struct MaskRect {
  int8_t x0, x1, y0, y1;  // percent
};
struct MaskEdit {
  int16_t code;
  int16_t operation;  // 0 clear, 1 set, 2 extend the edge
  int16_t count;
  MaskRect rects[2];
};

const MaskEdit kLeftEdits[] = {
    {'D', 2, 1, {{50, 100, 0, 33}}},   {'L', 2, 1, {{0, 66, 0, 66}}},
    {'F', 1, 1, {{50, 80, 80, 100}}},  {'P', 1, 1, {{25, 75, 40, 100}}},
    {'c', 1, 1, {{0, 100, 40, 60}}},   {'n', 1, 1, {{50, 100, 0, 20}}},
    {155, 1, 1, {{50, 100, 0, 20}}},   {'o', 2, 2, {{50, 100, 0, 20}, {50, 100, 80, 100}}},
    {'r', 1, 1, {{50, 100, 0, 33}}},   {'t', 2, 1, {{0, 100, 0, 10}}},
    {134, 2, 1, {{75, 100, 20, 60}}},  {144, 2, 1, {{75, 100, 20, 60}}},
    {0, 0, 0, {}},
};
const MaskEdit kRightEdits[] = {
    {'o', 2, 1, {{0, 50, 0, 20}}},
    {'a', 1, 1, {{10, 30, 20, 50}}},
    {0, 0, 0, {}},
};

GlyphStoreState& st() { return glyph_store_state(); }

BlockHeader* head() { return &st().ring->block; }
StoredGlyph* entry_of(BlockHeader* b) { return reinterpret_cast<StoredGlyph*>(b); }

bool class_has(int code, uint16_t bit) {
  if (code < -1 || code + 1 >= kCharClassEntries) return false;
  return (char_class_table[static_cast<size_t>(code + 1)] & bit) != 0;
}

bool code_matches(int code, int wanted) {
  if (code == wanted) return true;
  const uint8_t* members = set_member_string(code);
  if (members == nullptr || wanted > 255) return false;
  for (const uint8_t* p = members; *p; ++p)
    if (*p == wanted) return true;
  return false;
}

// First member for a set.
int plain_code(int code) {
  const uint8_t* members = set_member_string(code);
  return members && members[0] ? members[0] : code;
}

inline void set_bit(uint8_t* row, int p) { row[p >> 3] |= static_cast<uint8_t>(0x80 >> (p & 7)); }
inline void clear_bit(uint8_t* row, int p) {
  row[p >> 3] &= static_cast<uint8_t>(~(0x80 >> (p & 7)));
}
inline bool get_bit(const uint8_t* row, int p) { return (row[p >> 3] >> (7 - (p & 7))) & 1; }

// Shifts a row of n bytes right by s bits (0..8), bits falling off the end
// are lost.
void shift_row_right(uint8_t* row, int n, int s) {
  if (s <= 0) return;
  if (s >= 8) {
    std::memmove(row + 1, row, static_cast<size_t>(n - 1));
    row[0] = 0;
    return;
  }
  for (int k = n - 1; k >= 0; --k)
    row[k] = static_cast<uint8_t>((row[k] >> s) | (k > 0 ? row[k - 1] << (8 - s) : 0));
}
void shift_row_left(uint8_t* row, int n, int s) {
  if (s <= 0) return;
  if (s >= 8) {
    std::memmove(row, row + 1, static_cast<size_t>(n - 1));
    row[n - 1] = 0;
    return;
  }
  for (int k = 0; k < n; ++k)
    row[k] = static_cast<uint8_t>((row[k] << s) | (k + 1 < n ? row[k + 1] >> (8 - s) : 0));
}

// ---- edge masks ---------------------------------------------------------------------

void build_edge_mask(StoredGlyph* e, int right) {
  const int m = stored_glyph_stride(e);
  uint8_t* edge = stored_glyph_edge_mask(e);
  const uint8_t* outer = stored_glyph_outer(e);
  for (int r = 0; r <= e->rows; ++r) {
    uint8_t* er = edge + r * m;
    const uint8_t* orow = outer + r * m;
    std::memset(er, 0xFF, static_cast<size_t>(m));
    if (!right) {
      for (int k = m - 1; k >= 0; --k) {
        if (orow[k] == 0xFF) {
          er[k] = 0;
          continue;
        }
        er[k] = bits_mask_above_lowest_table[static_cast<uint8_t>(~orow[k])];
        break;
      }
    } else {
      for (int k = 0; k < m; ++k) {
        if (orow[k] == 0xFF) {
          er[k] = 0;
          continue;
        }
        er[k] = bits_mask_below_highest_table[static_cast<uint8_t>(~orow[k])];
        break;
      }
    }
  }
}

void apply_mask_edits(StoredGlyph* e, int right) {
  const int m = stored_glyph_stride(e);
  uint8_t* edge = stored_glyph_edge_mask(e);
  const int om = stored_glyph_mask_offset(e, right);
  const int code = e->code;
  if (code == 'i' || code == 'j' || code == 271) {
    for (int r = 0; r < e->rows; ++r) {
      bool blank = true;
      for (int c = 0; c < e->width && blank; ++c)
        if (stored_glyph_pixel(e, r, c, stored_glyph_bitmap_offset(e, right))) blank = false;
      if (blank)
        for (int c = 0; c < e->width; ++c) set_bit(edge + r * m, c + om);
    }
    return;
  }
  const MaskEdit* table = right ? kRightEdits : kLeftEdits;
  for (const MaskEdit* t = table; t->code != 0; ++t) {
    if (!code_matches(code, t->code)) continue;
    for (int i = 0; i < t->count; ++i) {
      const MaskRect& q = t->rects[i];
      const int c0 = (q.x0 * e->width + 50) / 100;
      const int c1 = (q.x1 * e->width + 50) / 100;
      const int r0 = (q.y0 * e->rows + 50) / 100;
      const int r1 = std::min((q.y1 * e->rows + 50) / 100, e->rows + 1);
      for (int r = r0; r < r1; ++r) {
        uint8_t* row = edge + r * m;
        if (t->operation == 0 || t->operation == 1) {
          for (int c = c0; c < c1; ++c)
            t->operation ? set_bit(row, c + om) : clear_bit(row, c + om);
        } else if (!right) {
          int c = c0;
          while (c < c1 && get_bit(row, c + om)) ++c;
          for (int n = 0; n < 3 && c < c1; ++n, ++c) set_bit(row, c + om);
        } else {
          int c = c1 - 1;
          while (c >= c0 && get_bit(row, c + om)) --c;
          if (c >= c0)
            for (int x = std::max(c - 2, c0); x <= c; ++x) set_bit(row, x + om);
        }
      }
    }
    return;
  }
}

// Shifts an entry's bitmap and masks between the two alignments and
// recomputes the outer mask's column that the shift brings in.
void realign_entry(StoredGlyph* e, int right) {
  const int m = stored_glyph_stride(e);
  const int bpr = e->bytes_per_row;
  const int sb = (e->width & 7) ? 8 - (e->width & 7) : 0;
  const int sm = 8 * m - e->width;
  uint8_t* bits = stored_glyph_bits(e);
  uint8_t* outer = stored_glyph_outer(e);
  uint8_t* inner = stored_glyph_inner(e);
  for (int r = 0; r < e->rows; ++r) {
    right ? shift_row_right(bits + r * bpr, bpr, sb) : shift_row_left(bits + r * bpr, bpr, sb);
  }
  // Columns the shift brings into the outer mask lie outside the glyph.
  for (int r = 0; r <= e->rows; ++r) {
    uint8_t* row = outer + r * m;
    if (right) {
      shift_row_right(row, m, sm);
      for (int p = 0; p < sm; ++p) set_bit(row, p);
    } else {
      shift_row_left(row, m, sm);
      for (int p = 8 * m - sm; p < 8 * m; ++p) set_bit(row, p);
    }
  }
  for (int r = 0; r + 1 < e->rows; ++r)
    right ? shift_row_right(inner + r * m, m, sm) : shift_row_left(inner + r * m, m, sm);
  // The column next to the glyph's new free edge: outside unless the
  // glyph's edge column has ink in a neighbouring row.
  const int ob = stored_glyph_bitmap_offset(e, right);
  const int c = right ? -1 : e->width;
  const int edge_col = right ? 0 : e->width - 1;
  const int om = stored_glyph_mask_offset(e, right);
  const int p = c + om;
  if (p < 0 || p >= 8 * m) return;
  for (int r = 0; r <= e->rows; ++r) {
    const bool near = stored_glyph_pixel(e, r - 1, edge_col, ob) ||
                      stored_glyph_pixel(e, r, edge_col, ob) ||
                      stored_glyph_pixel(e, r + 1, edge_col, ob);
    near ? clear_bit(outer + r * m, p) : set_bit(outer + r * m, p);
  }
}

void for_linked(void (*f)(StoredGlyph*)) {
  if (st().ring == nullptr) return;
  for (BlockHeader* b = block_next(head()); b != head(); b = block_next(b)) f(entry_of(b));
}

// ---- fitting a stored glyph into a queued glyph ---------------------------------------

// One byte array of a glyph in the pass's alignment.
struct Rows {
  const uint8_t* base;
  int stride;  // bytes per row
  int count;   // rows
  uint8_t outside;  // value of a byte beyond the array
  uint8_t at(int r, int k, int shift) const {
    const int j = k + shift;
    if (r < 0 || r >= count || j < 0 || j >= stride) return outside;
    return base[r * stride + j];
  }
};

struct Fit {
  const StoredGlyph* s;
  const StoredGlyph* n;
  int right;
  Rows s_bits, s_outer, s_inner, s_edge;
  Rows n_bits, n_outer, n_inner;

  // Byte shift from an S array of length ls to an N array of length ln.
  int shift(int ls, int ln) const { return right ? ln - ls : 0; }

  // Columns j of an array of `len` bytes for which j + sh lies inside a
  // row of `stride` bytes: [lo, hi), empty when lo >= hi.
  static void inside(int len, int stride, int sh, int& lo, int& hi) {
    lo = std::min(std::max(0, -sh), len);
    hi = std::max(std::min(len, stride - sh), lo);
  }
  static bool any_set(const uint8_t* row, int from, int to) {
    for (int j = from; j < to; ++j)
      if (row[j]) return true;
    return false;
  }

  // Rows are read where they lie, with the bytes beyond an array taking
  // its outside value, as Rows::at gives them.
  bool fits(int a) const {
    // (1) S's ink avoids N's outer mask (all set beyond it).
    {
      const int len = s_bits.stride;
      const int sh = shift(len, n_outer.stride);
      int lo, hi;
      inside(len, n_outer.stride, sh, lo, hi);
      for (int k = 0; k < s->rows; ++k) {
        const uint8_t* ink = s_bits.base + k * len;
        const int r = a + k;
        if (r < 0 || r >= n_outer.count) {
          if (any_set(ink, 0, len)) return false;
          continue;
        }
        const uint8_t* outer = n_outer.base + r * n_outer.stride;
        if (any_set(ink, 0, lo) || any_set(ink, hi, len)) return false;
        for (int j = lo; j < hi; ++j)
          if (ink[j] & outer[j + sh]) return false;
      }
    }
    // (2) N's ink (none beyond it) covers S's core.
    {
      const int len = s_inner.stride;
      const int sh = shift(len, n_bits.stride);
      int lo, hi;
      inside(len, n_bits.stride, sh, lo, hi);
      for (int k = 0; k + 1 < s->rows; ++k) {
        const uint8_t* core = s_inner.base + k * len;
        const int r = a + k;
        if (r < 0 || r >= n_bits.count) {
          if (any_set(core, 0, len)) return false;
          continue;
        }
        const uint8_t* ink = n_bits.base + r * n_bits.stride;
        if (any_set(core, 0, lo) || any_set(core, hi, len)) return false;
        for (int j = lo; j < hi; ++j)
          if (core[j] & ~ink[j + sh]) return false;
      }
    }
    // (3) N's ink off S's outer mask where S's edge counts; (4) N's core
    // covered by S's ink there. Beyond N's rows nothing is N's.
    const int len = s_outer.stride;  // S's mask rows, edge mask alike
    const int sh3 = shift(len, n_bits.stride);
    const int sh4 = shift(s_edge.stride, n_inner.stride);
    const int back = right ? s_edge.stride - s_bits.stride : 0;
    int lo3, hi3, lo4, hi4;
    inside(len, n_bits.stride, sh3, lo3, hi3);
    inside(s_edge.stride, n_inner.stride, sh4, lo4, hi4);
    for (int k = 0; k <= s->rows; ++k) {
      const int r = a + k;
      if (r < 0) continue;  // nothing of N above its top row
      if (r >= n->rows) break;
      const uint8_t* outer = s_outer.base + k * len;
      const uint8_t* edge = s_edge.base + k * s_edge.stride;
      const uint8_t* ink = n_bits.base + r * n_bits.stride;
      for (int j = lo3; j < hi3; ++j)
        if (ink[j + sh3] & outer[j] & edge[j]) return false;
      if (r >= n_inner.count) continue;
      const uint8_t* core = n_inner.base + r * n_inner.stride;
      const bool s_row = k < s_bits.count;
      for (int j = lo4; j < hi4; ++j) {
        const int i = j - back;
        const uint8_t s_ink = s_row && i >= 0 && i < s_bits.stride ? s_bits.base[k * s_bits.stride + i] : 0;
        if (core[j + sh4] & edge[j] & ~s_ink) return false;
      }
    }
    return true;
  }

  // N's pixel at S-relative column c (N columns counted from the pass's
  // edge), plain bitmap coordinates.
  bool n_pixel(int r, int c) const {
    const int nc = right ? c + (n->width - s->width) : c;
    return stored_glyph_pixel(n, r, nc, stored_glyph_bitmap_offset(n, right));
  }
  bool s_pixel(int r, int c) const {
    return stored_glyph_pixel(s, r, c, stored_glyph_bitmap_offset(s, right));
  }

  bool code_checks(int a, bool top) const {
    const int c = plain_code(s->code);
    auto in = [&](const char* set) { return c > 0 && c < 256 && std::strchr(set, c) != nullptr; };
    if (top && in("VvrtT1Iin")) {
      const int r = a + s->rows + 1;
      if (r < n->rows)
        for (int x = 0; x < s->width; ++x)
          if ((s_pixel(s->rows - 1, x) || s_pixel(s->rows - 2, x)) && n_pixel(r, x)) return false;
    }
    if (!top && (in("LUmnurtI") || c == 155)) {
      const int r = a - 2;
      if (r >= 0)
        for (int x = 0; x < s->width; ++x)
          if ((s_pixel(0, x) || s_pixel(1, x)) && n_pixel(r, x)) return false;
    }
    if (!top && n->rows < 2 * s->rows) {
      const int g = s->width / 3;
      const int last = n->rows - (s->rows + 3);
      bool left_ink = false;
      bool right_ink = false;
      for (int r = 0; r < last; ++r)
        for (int x = 0; x < g; ++x) {
          left_ink = left_ink || n_pixel(r, x);
          right_ink = right_ink || n_pixel(r, s->width - g + x);
        }
      if ((in("nmM") || (right && in("uU"))) && right_ink && !left_ink) return false;
      if (!right && in("mMuU") && left_ink && !right_ink) return false;
    }
    return true;
  }

  int overlap(int a) const {
    int count = 0;
    const int len = s_edge.stride;
    const int sh = shift(len, n_bits.stride);
    int lo, hi;
    inside(len, n_bits.stride, sh, lo, hi);
    for (int k = 0; k < s->rows; ++k) {
      const int r = a + k;
      if (r < 0 || r >= n_bits.count) continue;
      const uint8_t* ink = n_bits.base + r * n_bits.stride;
      const uint8_t* edge = s_edge.base + k * len;
      for (int j = lo; j < hi; ++j) count += bits_count_table[ink[j + sh] & edge[j]];
    }
    return count;
  }
};

Rows rows_of(const uint8_t* base, int stride, int count, uint8_t outside) {
  return Rows{base, stride, count, outside};
}

// The queued glyph's side of a fit, the same for every stored glyph tried.
Fit make_fit(StoredGlyph* n, int right) {
  const int mn = stored_glyph_stride(n);
  Fit f{nullptr, n, right, {}, {}, {}, {}, {}, {}, {}};
  f.n_bits = rows_of(stored_glyph_bits(n), n->bytes_per_row, n->rows, 0);
  f.n_outer = rows_of(stored_glyph_outer(n), mn, n->rows + 1, 0xFF);
  f.n_inner = rows_of(stored_glyph_inner(n), mn, std::max(n->rows - 1, 0), 0);
  return f;
}

// The stored glyph's side.
void fit_stored(Fit& f, StoredGlyph* s) {
  const int ms = stored_glyph_stride(s);
  f.s = s;
  f.s_bits = rows_of(stored_glyph_bits(s), s->bytes_per_row, s->rows, 0);
  f.s_outer = rows_of(stored_glyph_outer(s), ms, s->rows + 1, 0xFF);
  f.s_inner = rows_of(stored_glyph_inner(s), ms, std::max(s->rows - 1, 0), 0);
  f.s_edge = rows_of(stored_glyph_edge_mask(s), ms, s->rows + 1, 0);
}

// AND of image rows with a stored glyph's outer mask rows: row `row` - 1
// with mask row 0, rows row.. with mask rows 0..; right-aligned rows meet
// at their ends.
void cut_rows(uint8_t* bits, int bpr, int rows, int row, const StoredGlyph* s, int right) {
  const int m = stored_glyph_stride(s);
  const uint8_t* outer = stored_glyph_outer(s);
  const int n = std::min(bpr, m);
  auto cut = [&](int r, int k) {
    if (r < 0 || r >= rows) return;
    uint8_t* dst = bits + r * bpr;
    const uint8_t* mask = outer + k * m;
    if (!right) {
      for (int j = 0; j < n; ++j) dst[j] &= mask[j];
    } else {
      for (int j = 0; j < n; ++j) dst[bpr - 1 - j] &= mask[m - 1 - j];
    }
  };
  cut(row - 1, 0);
  for (int k = 0; k <= s->rows; ++k) cut(row + k, k);
}

}  // namespace

// ---- snapshot and restore ----------------------------------------------------------------

StoredGlyph** glyph_store_snapshot_sorted() {
  if (glyph_store_count() == 0 || st().ring == nullptr) return nullptr;
  const int n = glyph_store_count();
  auto** array = static_cast<StoredGlyph**>(
      engine_alloc(n + 1, static_cast<long>(sizeof(StoredGlyph*)), 0, page_list()));
  if (array == nullptr) return nullptr;
  int i = 0;
  while (!block_ring_empty(head())) {
    BlockHeader* b = block_next(head());
    block_ring_unlink(b);
    array[i++] = entry_of(b);
  }
  array[i] = nullptr;
  for (int k = 0; k < i; ++k) {
    StoredGlyph* e = array[k];
    if (!class_has(e->code, kClassBroad) || e->rows <= 2 || e->width <= 2 ||
        (e->rows <= 10 && e->width <= 10))
      continue;
    const int area = e->rows * e->width;
    BlockHeader* after = head();
    for (BlockHeader* b = block_next(head()); b != head(); b = block_next(b)) {
      if (entry_of(b)->rows * entry_of(b)->width <= area) break;
      after = b;
    }
    block_ring_insert_after(&e->block, after);
  }
  return array;
}

void glyph_store_restore(StoredGlyph** array) {
  if (array == nullptr || st().ring == nullptr) return;
  while (!block_ring_empty(head())) block_ring_unlink(block_next(head()));
  for (StoredGlyph** p = array; *p; ++p) block_ring_insert_after(&(*p)->block, block_prev(head()));
  engine_free(array);
}

void glyph_store_prepare_left_pass() {
  st().right_aligned = 0;
  for_linked([](StoredGlyph* e) {
    build_edge_mask(e, 0);
    apply_mask_edits(e, 0);
  });
}

void glyph_store_align_right() {
  st().right_aligned = 1;
  for_linked([](StoredGlyph* e) {
    realign_entry(e, 1);
    build_edge_mask(e, 1);
    apply_mask_edits(e, 1);
  });
}

void glyph_store_align_left() {
  if (!st().right_aligned) return;
  st().right_aligned = 0;
  for_linked([](StoredGlyph* e) { realign_entry(e, 0); });
}

void stored_glyph_cut_from(BitImage* image, int row, StoredGlyph* entry) {
  cut_rows(image->bits(), image->bytes_per_row, image->rows, row, entry, 0);
}

StoredGlyph* glyph_store_find_contained(BitImage* image, uint16_t min_id, int* row_out) {
  *row_out = 0;
  if (st().ring == nullptr || image->rows <= 0 || image->width <= 0) return nullptr;
  const int right = st().right_aligned;
  // The queued glyph as a temporary entry in the pass's alignment, on the
  // page list so that the store's own pool is left alone during the passes.
  const long bytes = stored_glyph_bytes(image, 0);
  auto* n = static_cast<StoredGlyph*>(engine_alloc(1, bytes, kAllocZero, page_list()));
  if (n == nullptr) return nullptr;
  stored_glyph_init(n, image, right);
  const int rows = n->rows;
  const int ob = stored_glyph_bitmap_offset(n, right);
  // Distance from the aligned edge to each row's first ink.
  int first_ink[256];
  const int counted = std::min(rows, 256);
  for (int r = 0; r < counted; ++r) {
    first_ink[r] = n->width;
    const uint8_t* row = stored_glyph_row(n, r);
    for (int i = 0; i < n->width; ++i) {
      const int p = (right ? n->width - 1 - i : i) + ob;
      if ((row[p >> 3] >> (7 - (p & 7))) & 1) {
        first_ink[r] = i;
        break;
      }
    }
  }

  Fit f = make_fit(n, right);
  const StoredGlyph* strong = nullptr;
  const StoredGlyph* fresh = nullptr;
  const StoredGlyph* loose = nullptr;
  int strong_row = 0, fresh_row = 0, loose_row = 0;
  for (BlockHeader* b = block_next(head()); b != head() && strong == nullptr; b = block_next(b)) {
    StoredGlyph* s = entry_of(b);
    if (s->scale_shift != n->scale_shift || s->width > n->width + 2 || s->rows > rows + 2 ||
        s->id < min_id || 4 * s->rows < rows || s->ink <= 0)
      continue;
    fit_stored(f, s);
    const int within = std::min<int>(n->width, s->width);
    int at = -1;
    // Top fit: the first row near enough to the edge.
    int top_row = -1;
    const int last_top = rows - std::min<int>(rows, s->rows);
    for (int j = 0; j <= last_top && j < counted; ++j)
      if (first_ink[j] < within) {
        top_row = j;
        break;
      }
    if (top_row >= 0 && f.fits(top_row) && f.code_checks(top_row, true)) at = top_row;
    if (at < 0) {
      int bottom = -1;
      for (int j = counted - 1; j >= 0; --j)
        if (first_ink[j] < within) {
          bottom = j;
          break;
        }
      if (bottom >= 0 && rows - 1 - bottom <= rows - s->rows + 1) {
        const int a = std::max(bottom - s->rows + 1, 0);
        if (a != top_row && f.fits(a) && f.code_checks(a, false)) at = a;
      }
    }
    if (at < 0) continue;
    const int ratio = f.overlap(at) * 100 / s->ink;
    const bool near = ratio >= 87 && ratio <= 115;
    if (near && s->hits > 0) {
      strong = s;
      strong_row = at;
    } else if (near && fresh == nullptr) {
      fresh = s;
      fresh_row = at;
    } else if (!near && fresh == nullptr && loose == nullptr) {
      loose = s;
      loose_row = at;
    }
  }
  const StoredGlyph* result = strong;
  int row = strong_row;
  if (fresh && (result == nullptr || fresh->code != result->code)) {
    result = fresh;
    row = fresh_row;
  }
  if (loose && (result == nullptr || loose->code != result->code)) {
    result = loose;
    row = loose_row;
  }
  if (result && right) {
    // Cut the match out of the right-aligned copy and give the image the
    // copy's bitmap, shifted back.
    uint8_t* bits = stored_glyph_bits(n);
    cut_rows(bits, n->bytes_per_row, n->rows, row, result, 1);
    for (int r = 0; r < n->rows; ++r) {
      uint8_t* src = bits + r * n->bytes_per_row;
      shift_row_left(src, n->bytes_per_row, ob);
      std::memcpy(image->row(r), src, static_cast<size_t>(image->bytes_per_row));
    }
  }
  engine_free(n);
  *row_out = row;
  return const_cast<StoredGlyph*>(result);
}
