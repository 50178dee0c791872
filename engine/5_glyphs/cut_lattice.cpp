/*
 * Splits a piece of touching characters into several character records. lattice_find_cuts copies
 * the piece into a work image, may shrink and deslant it, and walks it in windows of up to
 * kGlyphMaxWidth columns, transposing each for find_cut_candidates. It then closes the cut table
 * with the right edge and maps the paths back to piece rows and columns. split_word_lattice treats
 * cut indices 0..K+1 as nodes and classifies each tried segment between two cuts once, judging it
 * against the reference rows. choose_lattice_path grows the tried set until no segment is added,
 * and emit_lattice_path writes the best left-to-right reading into the char buffer. The file-scope
 * lattice and cut_table() hold the shared state, reset at the start and end of each split.
 */
#include "5_glyphs/cut_lattice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "1_base/language_bits.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_stats.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/profile.h"
#include "3_geometry/work_glyph.h"
#include "5_glyphs/classify.h"
#include "5_glyphs/cut_candidates.h"

namespace {

constexpr long kWorkBitmapBytes = kWorkGlyphBitmapBytes;
constexpr uint16_t kSegmentRejected = 0x10;  // line flag: the judge refused the reading
constexpr uint32_t kDoubtfulReading = 0x80000;
constexpr uint32_t kImageQueuedPiece = 0x400;
constexpr uint32_t kImageLinePiece = 0x200;
// How many records after the piece dot_above looks at for the dot of an 'i'.
constexpr int kNextRecordsLooked = 4;

// State of one split. A segment is stored as one byte, start << 4 | end, so cut indices must stay
// below 16. records and second are parallel arrays indexed like segments; second holds an extra
// reading that is emitted after the first.
struct TouchingSplitLattice {
  GlyphImage* piece = nullptr;
  int upper = 0;  // page rows of the reference lines
  int lower = 0;
  int band = 0;
  int edge = 0;  // the right edge's index, K + 1
  uint8_t* segments = nullptr;
  int segment_count = 0;
  int segment_room = 0;
  CharRecord* records = nullptr;
  CharRecord* second = nullptr;
  const CharRecord* next_first = nullptr;
  int next_count = 0;
  GlyphCutColumn* row_cuts = nullptr;  // one column per piece row, for cut_at_path
};

TouchingSplitLattice lattice;

// A zero-filled block of kWorkGlyphBytes on the page list; callers check it for null.
GlyphImage* new_work_image() {
  return static_cast<GlyphImage*>(
      engine_alloc(1, static_cast<long>(kWorkGlyphBytes), kAllocZero, page_list()));
}

GlyphImage* new_glyph_image() {
  return static_cast<GlyphImage*>(engine_alloc(1, sizeof(GlyphImage), kAllocZero, page_list()));
}

// A copy of the piece's header and rows into a work image.
void copy_image(GlyphImage* dst, const GlyphImage* src) {
  const BitImage& h = src->header;
  // The copy is bounded by the work bitmap and floored at 0, so a large or negative rows ×
  // bytes_per_row never writes past dst.
  const long bytes = std::clamp<long>(long{h.rows} * h.bytes_per_row, 0, kWorkBitmapBytes);
  dst->header = h;
  std::memcpy(dst->header.bits(), h.bits(), static_cast<size_t>(bytes));
}

// ---- cuts -------------------------------------------------------------------------------

int mapped(int value, int from_shift, int to_shift, int origin_difference) {
  const int page = (value << from_shift) + origin_difference;
  return to_shift > 0 ? page >> to_shift : page;
}

// Maps the interior paths from the working image back to the piece's rows
// and columns, undoing the deslant first.
void map_paths_back(const GlyphImage* piece, const GlyphImage* work, int deslant, int moved_back) {
  CutTable& t = cut_table();
  const BitImage& p = piece->header;
  const BitImage& w = work->header;
  const int work_rows = w.rows;
  // When scale, origin and rows match, the paths already sit in piece rows and columns and need no
  // remapping.
  const bool same = w.scale_shift == p.scale_shift && w.top == p.top && w.left == p.left &&
                    w.rows == p.rows;
  for (int i = 1; i <= t.count; ++i) {
    GlyphCutColumn* path = t.entries[i].path;
    // Shears the path back by the negated slant, using the same moved_back the image shear
    // returned.
    if (deslant) shear_cut_columns(path, work_rows, 0x10000, -deslant, moved_back);
    if (!same) {
      // Every piece row reads a working row at or above its own index, so
      // going up from the bottom never reads a row already rewritten.
      for (int r = p.rows - 1; r >= 0; --r) {
        const int wr = std::clamp(mapped(r, p.scale_shift, w.scale_shift, p.top - w.top), 0,
                                  std::max(work_rows - 1, 0));
        // Example: the work image is one halving smaller (w shift 1, p shift 0), with equal lefts.
        // A work column 7 maps to 14 piece columns.
        const int c = mapped(path[wr], w.scale_shift, p.scale_shift, w.left - p.left);
        // The clamp keeps columns in 0..width, where width is the right edge value that
        // cut_between treats as no cut.
        path[r] = static_cast<GlyphCutColumn>(std::clamp<int>(c, 0, p.width));
      }
    }
    // The remapped path now covers every piece row.
    t.entries[i].rows_filled = static_cast<uint16_t>(p.rows);
  }
  // The right edge entry sits just past the last interior cut. It is rewritten as the full piece
  // width on each row, so lattice.edge == count + 1 names it.
  CutEntry& right = t.entries[t.count + 1];
  for (int r = 0; r < p.rows; ++r) right.path[r] = static_cast<GlyphCutColumn>(p.width);
  right.rows_filled = static_cast<uint16_t>(p.rows);
}

// The part of `glyph` left of the cut in a new work block; the glyph keeps
// the part right of it. The path is in piece rows and columns; the glyph
// starts `row_offset` rows and `column_offset` columns into the piece.
GlyphImage* cut_at_path(int cut, GlyphImage* glyph, int row_offset, int column_offset) {
  // Rows of the glyph outside the path's rows get a cut at the glyph width, so all of that row
  // goes left.
  const CutTable& t = cut_table();
  const GlyphCutColumn* path = t.entries[cut].path;
  GlyphImage* left = new_work_image();
  if (!left) return nullptr;
  const BitImage& h = glyph->header;
  for (int r = 0; r < h.rows; ++r) {
    const int pr = r + row_offset;
    const int c = pr >= 0 && pr < t.path_rows ? path[pr] - column_offset : h.width;
    // Left of the row: all of it to the right part; right of it: all left.
    lattice.row_cuts[r] =
        static_cast<GlyphCutColumn>(c < 0 ? h.width + 1 : std::min<int>(c, h.width));
  }
  // The left part is written into the new block, bounded by the work bitmap size. The glyph itself
  // keeps the rest.
  glyph_split_along_path_sized(left, kWorkBitmapBytes, glyph, lattice.row_cuts);
  return left;
}

// The page-unit distance between the tops, turned into piece rows. Example: a top 8 page rows
// lower with scale_shift 1 gives 4.
int offset_rows(const GlyphImage* g) {
  const BitImage& p = lattice.piece->header;
  return (g->header.top - p.top) >> std::max<int>(p.scale_shift, 0);
}
int offset_columns(const GlyphImage* g) {
  const BitImage& p = lattice.piece->header;
  return (g->header.left - p.left) >> std::max<int>(p.scale_shift, 0);
}

// Leaves in the holder the part of the piece between the two cuts: 1 when
// it holds ink.
int cut_between(int right, GlyphHolder* holder, int left) {
  GlyphImage* part = new_work_image();
  if (!part) return 0;
  copy_image(part, lattice.piece);
  // Index edge is the right edge: nothing lies beyond it to remove.
  if (right < lattice.edge) {
    part = cut_at_path(right, part, 0, 0);
    if (!part || part->header.rows <= 0) return 0;
  }
  // Cut 0 is the left edge, so no left cut is made. The block left of the path is not kept.
  if (left > 0 && !cut_at_path(left, part, offset_rows(part), offset_columns(part))) return 0;
  const BitImage& h = part->header;
  if (h.rows <= 0 || h.width <= 0) return 0;
  const long bytes = long{h.rows} * h.bytes_per_row;
  // A part larger than a record bitmap is shrunk to fit 64 × 64. A failed shrink means no segment.
  if (bytes > kGlyphRecordBitmapBytes && glyph_reduce_to_fit(part, part, 64, 64) == 0) return 0;
  const long kept = std::min<long>(long{part->header.rows} * part->header.bytes_per_row,
                                   kGlyphRecordBitmapBytes);
  holder->glyph_image->header = part->header;
  std::memcpy(holder->glyph_image->header.bits(), part->header.bits(), static_cast<size_t>(kept));
  return 1;
}

// ---- segments --------------------------------------------------------------------------------

int lattice_segment_index(int start, int end) {
  const int code = (start << 4) | end;
  for (int i = 0; i < lattice.segment_count; ++i)
    if (lattice.segments[i] == code) return i;
  return -1;
}

int seg_start(int i) { return lattice.segments[i] >> 4; }
int seg_end(int i) { return lattice.segments[i] & 15; }

// A segment reads when it has a code and the judge did not flag it. Specks, rejects and doubtful
// misfits get code 0 instead.
bool accepted(int i) {
  const CharRecord& r = lattice.records[i];
  return r.code != 0 && !(r.line_flags & kSegmentRejected);
}

// True when any of the letters is a member of the record's set reading.
bool reads_one_of(int i, const char* letters) {
  const CharRecord& r = lattice.records[i];
  for (const char* p = letters; *p; ++p)
    if (set_has_member(r, static_cast<unsigned char>(*p))) return true;
  return false;
}

// A record among the next records sits just above the segment: the dot of
// an 'i' whose body was read as 'l' or 't'.
bool dot_above(const CharRecord& seg) {
  for (int k = 0; k < lattice.next_count; ++k) {
    const CharRecord& r = lattice.next_first[k];
    if (r.code == kCodeNewline) break;
    const int bottom = r.top + r.height;
    const int slack = seg.height / 4;
    if (bottom <= seg.top && seg.top - bottom < seg.height && r.height < seg.height &&
        r.left < seg.left + seg.width + slack && r.left + r.width > seg.left - slack)
      return true;
  }
  return false;
}

// Whether the reading of segment i fits the reference rows; may rewrite it.
int judge_lattice_segment(int i) {
  CharRecord& rec = lattice.records[i];
  CharRecord& two = lattice.second[i];
  const int U = lattice.upper;
  const int L = lattice.lower;
  const int band = L - U;
  const int a = U - rec.top;
  const int g = L - rec.top - rec.height;
  const int q = band / 4;
  const int e = band / 6;
  const bool may_have_dot = (lattice.piece->header.flags & (kImageQueuedPiece | kImageLinePiece));

  int tried[16];
  int n = 0;
  if (code_is_set(rec.code)) {
    const uint8_t* members = set_member_string(rec.code);
    // Stopping at 14 members leaves room for one inserted dotless i and the comma, within the 16
    // slots.
    for (int k = 0; members && members[k] && n < 14; ++k) {
      const int m = set_member_at(rec, k);
      if (m < 0) break;
      if (m == 0) continue;
      tried[n++] = m;
      if (m == 'l' && may_have_dot && dot_above(rec)) tried[n++] = kCodeDotlessI;
    }
  } else {
    tried[n++] = rec.code;
  }
  if (two.code != 0 && n < 16) tried[n++] = ',';

  for (int k = 0; k < n; ++k) {
    int c = tried[k];
    const uint32_t shape = code_shape_props(c);
    if (shape & kShapeDotSized) {
      // A dot-sized reading fits only as a mark that hangs more than e below the lower row, with
      // its top at least q below the upper row. With a second reading, the pair becomes one ','
      // and the second is dropped.
      if (rec.top + rec.height - L > e && rec.top - U >= q) {
        if (two.code != 0) {
          rec.code = ',';
          two = CharRecord{};
        }
        return 1;
      }
      continue;
    }
    // Other readings must span at least band - q rows, 30 in the example.
    if (rec.height < band - q) continue;
    const bool guarded = (shape & kShapeNarrow) || std::strchr("nrtvyJY1", c) != nullptr;
    // Readings that are neither narrow nor listed fit on height alone.
    if (!guarded) return 1;
    // A '1' or 'J' must be taller than band + q.
    if ((c == '1' || c == 'J') && rec.height <= band + q) continue;
    // A 't' whose top is near the upper row and that has a dot above is read as a dotless i and
    // checked with that shape.
    if (c == 't' && std::abs(a) <= q && may_have_dot && dot_above(rec)) c = kCodeDotlessI;
    const uint32_t fit_shape = code_shape_props(c);
    // Baseline shapes need their bottom within q of the lower row, and x-height tops need their
    // top within q of the upper row. Cap, ascender and above-cap tops must rise at least q above
    // it, digit tops at least e. Descenders must end more than q below the lower row.
    if ((fit_shape & kShapeOnBaseline) && std::abs(g) > q) continue;
    if ((fit_shape & kShapeXTop) && std::abs(a) > q) continue;
    if ((fit_shape & (kShapeCapTop | kShapeAscenderTop | kShapeAboveCap)) && a < q) continue;
    if ((fit_shape & kShapeDigitTop) && a < e) continue;
    if ((fit_shape & kShapeDescender) && g + q >= 0) continue;
    if (c == kCodeDotlessI) {
      rec.code = kCodeDotlessI;
      // The record now holds one code rather than a set.
      rec.flags &= ~kCharIsSet;
    }
    return 1;
  }
  return 0;
}

// Classifies the segment between two cuts once: 1 when its reading is
// accepted.
int try_lattice_segment(int start, int end, PageStats* stats) {
  // Each (start, end) pair is classified at most once; later calls reuse its result.
  const int known = lattice_segment_index(start, end);
  if (known >= 0) return accepted(known);
  if (lattice.segment_count >= lattice.segment_room) return 0;
  const int i = lattice.segment_count++;
  lattice.segments[i] = static_cast<uint8_t>((start << 4) | end);
  CharRecord& rec = lattice.records[i];
  rec = CharRecord{};
  lattice.second[i] = CharRecord{};
  // The whole piece is recorded with its box but never read, so the lattice must split it.
  if (start == 0 && end == lattice.edge) {
    char_set_box_from_glyph(&rec, &lattice.piece->header);
    return 0;
  }
  // The classifier's allocations are released below. The records are copied by value, so they
  // outlive the release.
  BlockHeader* mark = page_heap_top();
  GlyphHolder* holder = heap_alloc_blocks(1);
  if (holder && cut_between(end, holder, start)) {
    GlyphHolder* ring = classify_glyph(holder, kClassifyAny, 0xFA, stats, 0);
    // Without a result, the box and flags still give the height and width that the gap tests use.
    if (!ring) {
      char_set_box_from_glyph(&rec, &holder->glyph_image->header);
      rec.flags = holder->glyph_image->header.flags;
      rec.code = 0;
    } else {
      // A second result in the ring is kept as a further record of this segment, unless it is a
      // reject or a speck.
      if (ring->next != ring) {
        char_copy_from_result(&lattice.second[i], ring->next);
        if (lattice.second[i].code == kCodeReject || lattice.second[i].code == kCodeSpeck)
          lattice.second[i] = CharRecord{};
      }
      char_copy_from_result(&rec, ring);
      // A reject or a speck is no reading.
      if (rec.code == kCodeSpeck || rec.code == kCodeReject) {
        rec.code = 0;
        lattice.second[i] = CharRecord{};
      } else if (!judge_lattice_segment(i)) {
        // A doubtful misfit loses its code. Any other misfit keeps its code under the rejected
        // flag, so a chain can still emit it.
        if (rec.flags & kDoubtfulReading)
          rec.code = 0;
        else
          rec.line_flags |= kSegmentRejected;
      }
    }
  }
  page_heap_pop_to(mark);
  return accepted(i);
}

// ---- the lattice ----------------------------------------------------------------------------

int lattice_best_into(int cut) {
  // Among the accepted segments ending at the cut, picks the one starting furthest left.
  int best = -1;
  for (int i = 0; i < lattice.segment_count; ++i)
    if (seg_end(i) == cut && accepted(i) && (best < 0 || seg_start(i) < seg_start(best))) best = i;
  return best;
}

int lattice_best_out_of(int cut) {
  // Among the accepted segments starting at the cut, picks the one reaching furthest right.
  int best = -1;
  for (int i = 0; i < lattice.segment_count; ++i)
    if (seg_start(i) == cut && accepted(i) && (best < 0 || seg_end(i) > seg_end(best))) best = i;
  return best;
}

// The next cut at or after `from` from which an accepted segment starts;
// the right edge when none.
int next_accepted_start(int from) {
  for (int c = from; c < lattice.edge; ++c)
    for (int i = 0; i < lattice.segment_count; ++i)
      if (seg_start(i) == c && accepted(i)) return c;
  return lattice.edge;
}

// Marks the cuts reachable from `cut` through accepted segments and returns 0 when the right edge
// is reached. Otherwise it packs the furthest reachable cut with the next cut where an accepted
// segment starts. Example: edge 5 with accepted (0,2) and (3,5) reaches 0 and 2 and returns 0x23.
int lattice_gap_from(int cut) {
  bool reach[kCutTableEntries] = {};
  reach[cut] = true;
  int furthest = cut;
  for (int c = cut; c <= lattice.edge; ++c) {
    if (!reach[c]) continue;
    furthest = c;
    for (int i = 0; i < lattice.segment_count; ++i)
      if (seg_start(i) == c && accepted(i)) reach[seg_end(i)] = true;
  }
  if (reach[lattice.edge]) return 0;
  return (furthest << 4) | next_accepted_start(furthest + 1);
}

// The gaps from the left edge on, as (start, end) pairs; their number.
int lattice_gaps(int* starts, int* ends) {
  // Each gap begins where the previous one ended. The walk stops once the rest reaches the edge,
  // or after 16 gaps.
  int n = 0;
  int cut = 0;
  while (cut < lattice.edge && n < kCutTableEntries) {
    const int g = lattice_gap_from(cut);
    if (g == 0) break;
    starts[n] = g >> 4;
    ends[n] = g & 15;
    ++n;
    cut = g & 15;
  }
  return n;
}

bool whole_piece(int a, int c) { return a == 0 && c == lattice.edge; }

// Tries to bridge a gap through one interior cut whose column sum is nearest the middle. Example:
// sums 10 and 50 aim at 30; ties go to the later cut. Each pass admits weaker cuts, up to strength
// 3. The search stops once both halves read, or when no cut was skipped for strength, since a
// higher limit would add nothing.
void split_gap(int a, int c, PageStats* stats) {
  const CutTable& t = cut_table();
  const int target = (t.entries[a].column_sum + t.entries[c].column_sum) / 2;
  for (int limit = 1; limit <= 3; ++limit) {
    int pick = -1;
    bool passed_over = false;
    for (int m = a + 1; m < c; ++m) {
      if (t.entries[m].strength > limit) {
        passed_over = true;
        continue;
      }
      // A cut whose halves were both tried already has nothing new to offer.
      if (lattice_segment_index(a, m) >= 0 && lattice_segment_index(m, c) >= 0) continue;
      const int d = std::abs(t.entries[m].column_sum - target);
      if (pick < 0 || d <= std::abs(t.entries[pick].column_sum - target)) pick = m;
    }
    if (pick >= 0) {
      int right = lattice_segment_index(pick, c) >= 0 ? accepted(lattice_segment_index(pick, c))
                                                      : try_lattice_segment(pick, c, stats);
      int left = lattice_segment_index(a, pick) >= 0 ? accepted(lattice_segment_index(a, pick))
                                                     : try_lattice_segment(a, pick, stats);
      if (right && left) return;
    }
    if (!passed_over) return;
  }
}

// Side bit 1 stretches the gap's start back over the best segment ending there, and bit 2
// stretches its end over the best segment leaving there. This is done only when those segments
// read as a narrow stroke or quote. The stretched span is classified as one segment.
void widen_gap(int a, int c, int sides, PageStats* stats) {
  int na = a, nc = c;
  if (sides & 1) {
    const int s = lattice_best_into(a);
    if (s < 0 || !reads_one_of(s, "Il1]}nr'")) return;
    na = seg_start(s);
  }
  if (sides & 2) {
    const int s = lattice_best_out_of(c);
    if (s < 0 || !reads_one_of(s, "Il1[nv'")) return;
    nc = seg_end(s);
  }
  // When the stretched pair was tried already, the original start is used again, and then, if
  // needed, the original end.
  if (lattice_segment_index(na, nc) >= 0) {
    na = a;
    if (lattice_segment_index(na, nc) >= 0) nc = c;
  }
  if (lattice_segment_index(na, nc) < 0 && !whole_piece(na, nc))
    try_lattice_segment(na, nc, stats);
}

void choose_lattice_path(PageStats* stats) {
  const CutTable& t = cut_table();
  const int K = lattice.edge - 1;
  // Sure cuts first, right to left.
  int previous = lattice.edge;
  bool any_sure = false;
  for (int c = K; c >= 1; --c) {
    if (t.entries[c].strength != 0) continue;
    try_lattice_segment(c, previous, stats);
    previous = c;
    any_sure = true;
  }
  if (any_sure) try_lattice_segment(0, previous, stats);

  int starts[kCutTableEntries], ends[kCutTableEntries];
  // Each round tries each gap whole, then split, then widened on both sides, on the left and on
  // the right. The loop ends on a round that adds no segment; segment_room bounds the count, so it
  // always ends.
  for (;;) {
    const int before = lattice.segment_count;
    int n = lattice_gaps(starts, ends);
    for (int k = 0; k < n; ++k)
      if (!whole_piece(starts[k], ends[k]) && lattice_segment_index(starts[k], ends[k]) < 0)
        try_lattice_segment(starts[k], ends[k], stats);
    n = lattice_gaps(starts, ends);
    for (int k = 0; k < n; ++k)
      if (ends[k] - starts[k] >= 2) split_gap(starts[k], ends[k], stats);
    n = lattice_gaps(starts, ends);
    for (int k = 0; k < n; ++k) {
      const int a = starts[k], c = ends[k];
      if (whole_piece(a, c)) continue;
      const int known = lattice_segment_index(a, c);
      // A gap already tried without a box is not widened.
      if (known >= 0 && lattice.records[known].width == 0) continue;
      widen_gap(a, c, 3, stats);
      widen_gap(a, c, 1, stats);
      widen_gap(a, c, 2, stats);
    }
    if (lattice.segment_count == before) break;
  }

  // Pairs that read as the halves of one character are tried whole.
  const int band = lattice.band;
  // Within 86 to 114 percent of the band. Example: band 40 admits heights 35 to 45.
  auto full_height = [band](const CharRecord& r) {
    return r.height * 100 >= 86 * band && r.height * 100 <= 114 * band;
  };
  int cut = 0;
  for (int guard = 0; cut < lattice.edge && guard < kCutTableEntries; ++guard) {
    const int out = lattice_best_out_of(cut);
    if (out < 0) break;
    const int in = lattice_best_into(cut);
    if (in >= 0) {
      const bool merge =
          (reads_one_of(in, "(") && reads_one_of(out, ")")) ||
          (reads_one_of(in, "lr") && reads_one_of(out, ":'")) ||
          (reads_one_of(in, "lrt") && reads_one_of(out, "l") && full_height(lattice.records[in]) &&
           full_height(lattice.records[out]));
      const int a = seg_start(in), c = seg_end(out);
      if (merge && lattice_segment_index(a, c) < 0 && !whole_piece(a, c))
        try_lattice_segment(a, c, stats);
    }
    cut = seg_end(out);
  }
}

bool rejected_tall(int i) {
  return !accepted(i) && lattice.records[i].height > lattice.band / 3;
}

// A chain of tried, unread segments each taller than a third of the band
// from cut a to cut c: their indices into out; the number, 0 when none.
int lattice_find_chain(int a, int c, int* out, int depth) {
  if (a == c) return depth;
  if (depth >= kCutTableEntries) return 0;
  for (int end = c; end > a; --end) {
    const int i = lattice_segment_index(a, end);
    if (i < 0 || !rejected_tall(i)) continue;
    out[depth] = i;
    const int n = lattice_find_chain(end, c, out, depth + 1);
    if (n > 0) return n;
  }
  return 0;
}

// An unread record goes out as a reject and loses the judge's flag.
CharRecord emitted(const CharRecord& r) {
  CharRecord out = r;
  if (out.code == 0) out.code = kCodeReject;
  out.line_flags &= static_cast<uint16_t>(~kSegmentRejected);
  return out;
}

// Walks from the left edge along the longest accepted segments. An unread stretch is stepped over
// when its tried segment is less than a third of the band high or wide. Otherwise it is covered by
// a chain of tall tried segments, or else by that segment alone. When emit is 0, such a stretch
// aborts with 0. The records replace the piece's record at index, and the return is the number of
// records added.
int emit_lattice_path(int index, int emit, int* char_count, int* batch_count) {
  int chosen[2 * kCutTableEntries];
  int n = 0;
  int cut = 0;
  const int third = lattice.band / 3;
  while (cut < lattice.edge && n < kCutTableEntries) {
    const int out = lattice_best_out_of(cut);
    if (out >= 0) {
      chosen[n++] = out;
      cut = seg_end(out);
      continue;
    }
    const int next = next_accepted_start(cut + 1);
    const int gap = lattice_segment_index(cut, next);
    if (gap >= 0 &&
        (lattice.records[gap].height < third || lattice.records[gap].width < third)) {
      cut = next;
      continue;
    }
    if (!emit) return 0;
    int chain[kCutTableEntries];
    const int m = lattice_find_chain(cut, next, chain, 0);
    for (int k = 0; k < m && n < kCutTableEntries; ++k) chosen[n++] = chain[k];
    if (m == 0 && gap >= 0) chosen[n++] = gap;
    cut = next;
  }
  CharRecord out[2 * kCutTableEntries];
  int count = 0;
  for (int k = 0; k < n; ++k) {
    out[count++] = emitted(lattice.records[chosen[k]]);
    if (lattice.second[chosen[k]].code != 0) out[count++] = emitted(lattice.second[chosen[k]]);
  }
  // One record or none is no split: the piece stays as it is.
  if (count < 2) return 0;
  // Room for count - 1 further records after index, since the piece's own slot is reused.
  if (!char_buffer_make_room(index + 1, count - 1, char_count, batch_count)) return 0;
  CharRecord* buffer = char_buffer_state().char_buffer;
  for (int k = 0; k < count; ++k) buffer[index + k] = out[k];
  return count - 1;
}

// ---- the split ------------------------------------------------------------------------------

bool english_only() {
  return (engine_state().language_bits & ~(kLanguageEnglish | kLanguageEnglishAlt)) == 0;
}

// One horizontal cut between a touching accent and its letter: the records
// added, or 0 when the cut does not read.
int accent_cut(GlyphImage* piece, int index, int height, int offset, int accent_row,
               PageStats* stats, int* char_count, int* batch_count) {
  const BitImage& p = piece->header;
  const int shift = std::max<int>(p.scale_shift, 0);
  const int rows = p.rows;
  const int accent = accent_row >> shift;
  const int upper = offset >> shift;
  int A = 0;
  if (accent != 0 && accent * 100 > 5 * rows)
    A = accent;
  else if (upper != 0 && upper * 100 > 15 * rows)
    A = upper;
  if (A <= 0) return 0;
  const int h = height >> shift;
  if (rows * 100 < 93 * h || rows * 100 > 107 * h) return 0;
  if (p.width * 100 >= 105 * (rows - A)) return 0;
  BlockHeader* mark = page_heap_top();
  GlyphHolder* holder = heap_alloc_blocks(1);
  if (!holder) return 0;
  GlyphImage* block = holder->glyph_image;
  int halvings = 0;
  if (rows > 64 || p.width > 64) {
    const int got = glyph_reduce_to_64(block, piece);
    // How many halvings the shrink added, used to move A into block rows.
    halvings = block->header.scale_shift - p.scale_shift;
    if (got == 0) {
      page_heap_pop_to(mark);
      return 0;
    }
  } else {
    copy_image(block, piece);
  }
  glyph_row_ink_profile(block);
  const PolyProfile* fit = &block->row_ink.fine;
  const int row = A >> halvings;
  const int before = poly_vertex_at_or_before(fit, row);
  const int after = poly_vertex_at_or_after(fit, row);
  int pick = after;
  // Of the profile vertices around the row, takes the one with less ink. A vertex at index 0 is
  // only taken from the after side.
  if (before > 0 && (pick < 0 || fit->value[before] < fit->value[pick])) pick = before;
  int added = 0;
  const int block_rows = block->header.rows;
  // The vertex must lie within a tenth of the block's rows of the target row.
  if (pick >= 0 && std::abs(fit->pos[pick] - row) * 10 <= block_rows) {
    const int r = fit->pos[pick];
    if (r >= 0 && r < block_rows)
      std::memset(block->header.row(r), 0, static_cast<size_t>(block->header.bytes_per_row));
    GlyphHolder* ring = classify_glyph(holder, kClassifyAny, kClassifyAccentSplit, stats, 0);
    const int n = holder_ring_count(ring);
    if (n >= 2 && char_buffer_make_room(index + 1, n - 1, char_count, batch_count)) {
      char_copy_results(char_buffer_state().char_buffer + index, ring);
      ++stats->accent_cuts;
      added = n - 1;
    }
  }
  page_heap_pop_to(mark);
  return added;
}

// The records that follow the piece and may hold the dot of an 'i'.
void find_next_records(const GlyphImage* piece, int index, const CharRecord* buffer, int count) {
  lattice.next_first = nullptr;
  lattice.next_count = 0;
  int next = -1;
  // A queued piece looks at the record right after it. A line piece skips to the end of its line
  // first.
  if (piece->header.flags & kImageQueuedPiece) {
    next = index + 1;
  } else if (piece->header.flags & kImageLinePiece) {
    int end = index;
    if (!(buffer[index].line_flags & kLineEnd))
      for (end = index + 1; end < count; ++end)
        if (buffer[end].code == kCodeNewline || (buffer[end].line_flags & kLineEnd)) break;
    next = end + 1;
  }
  if (next < 0 || next >= count) return;
  lattice.next_first = buffer + next;
  lattice.next_count = std::min(count - next, kNextRecordsLooked);
}

}  // namespace

// Returns the number of interior cuts, or -1 on a bad piece or a failed allocation. The table gets
// 16 paths of one column per piece row.
int lattice_find_cuts(GlyphImage* piece, int height, int offset, int deslant) {
  const BitImage& p = piece->header;
  if (p.rows < 1 || p.width < 1 || p.bytes_per_row < 1) return -1;
  auto* storage = static_cast<GlyphCutColumn*>(
      engine_alloc(kCutTableEntries, static_cast<long>(sizeof(GlyphCutColumn)) * p.rows,
                   kAllocZero, page_list()));
  auto* peaks = static_cast<uint8_t*>(engine_alloc(2, 8, kAllocZero, page_list()));
  GlyphImage* work = new_work_image();
  if (!storage || !peaks || !work) return -1;
  cut_table_bind(storage, p.rows);

  copy_image(work, piece);
  // With no height, the band spans the whole piece in page rows.
  if (height <= 0) height = p.rows << std::max<int>(p.scale_shift, 0);
  offset = std::max(offset, 0);
  // Tall pieces, or wide pieces of some height, are shrunk to 64 rows, with a width bound that
  // falls as the row count grows.
  if (p.rows > 64 || (p.width > 64 && height > 48)) {
    if (glyph_reduce_to_fit(work, work, 64, 29376 / p.rows) == 0) return -1;
  }
  int moved_back = 0;
  if (deslant) {
    GlyphImage* sheared = new_work_image();
    if (!sheared) return -1;
    const int limit = 14688 / std::max<int>(work->header.rows, 1);
    moved_back = glyph_shear_limited(sheared, work, deslant, limit);
    work = sheared;
  }
  const BitImage& w = work->header;
  if (w.rows < 2 || w.width < 1) return -1;
  const int shift = std::max<int>(w.scale_shift, 0);
  const int page_top = p.top;
  // The band rows are given relative to the work image's top, in its scale.
  const int scaled_height = (page_top + height - w.top) >> shift;
  const int scaled_offset = std::max((page_top + offset - w.top) >> shift, 0);

  CutTable& t = cut_table();
  GlyphImage* window = new_glyph_image();
  GlyphImage* turned = new_glyph_image();
  if (!window || !turned) return -1;
  int start = 0;
  // Each window is transposed, so piece columns become rows for find_cut_candidates. The next
  // window starts at the rightmost top-row column of the cuts found so far, or past this window
  // when no cut lies further right. The guard bounds the passes by the width.
  for (int guard = 0; start < w.width && guard < w.width; ++guard) {
    const int last = std::min(start + kGlyphMaxWidth, static_cast<int>(w.width)) - 1;
    glyph_extract_rect(window, work, 0, start, w.rows - 1, last);
    std::memset(turned, 0, sizeof(GlyphImage));
    glyph_transpose(turned, window);
    if (turned->header.rows <= 0) break;
    glyph_prepare_features(turned);
    turned->header.top = static_cast<int16_t>(scaled_height);
    turned->header.left = static_cast<int16_t>(scaled_offset);
    t.window_start = start;
    find_cut_candidates(turned, peaks, peaks + 8);
    if (last >= w.width - 1) break;
    int furthest = start;
    for (int i = 1; i <= t.count; ++i)
      if (t.entries[i].rows_filled > 0) furthest = std::max<int>(furthest, t.entries[i].path[0]);
    // path[0] already includes the window start, since the table adds it when a path is filled.
    start = furthest > start ? furthest : last + 1;
  }
  // With the window start at 0, the right edge lies at the full work width. -1 opens it over all
  // rows, and -2 closes it without counting it as an interior cut.
  t.window_start = 0;
  cut_table_add(w.width, w.rows, -1);
  cut_table_add(w.width, 0, -2);
  map_paths_back(piece, work, deslant, moved_back);
  return t.count;
}

int split_touching_forward(GlyphImage* piece, int index, int height, int offset, int deslant,
                           int emit, int accent_row, CharRecord* buffer, int unused_a,
                           int unused_b, PageStats* stats, int* char_count, int* batch_count) {
  // Passes all arguments through unchanged.
  return split_word_lattice(piece, index, height, offset, deslant, emit, accent_row, buffer,
                            unused_a, unused_b, stats, char_count, batch_count);
}

// Returns the number of records added after index, or 0 when the piece stays whole. For pieces
// outside English only, an accent cut is tried first. The cut table's segment counter is pointed
// at the lattice's during the search, and both are detached before the heap is popped.
int split_word_lattice(GlyphImage* piece, int index, int height, int offset, int deslant, int emit,
                       int accent_row, CharRecord* buffer, int, int, PageStats* stats,
                       int* char_count, int* batch_count) {
  if (!piece || !buffer || !stats || !char_count || !batch_count) return 0;
  if (index < 0 || index >= *char_count) return 0;
  const BitImage& p = piece->header;
  if (p.rows < 1 || p.width < 1) return 0;
  BlockHeader* mark = page_heap_top();
  const int shift = std::max<int>(p.scale_shift, 0);
  const int rows_page = p.rows << shift;
  const int lower_rel = height > 0 ? height : rows_page;
  const int upper_rel = std::max(offset, 0);
  lattice = TouchingSplitLattice{};
  lattice.piece = piece;
  lattice.lower = p.top + lower_rel;
  lattice.upper = p.top + upper_rel;
  lattice.band = lattice.lower - lattice.upper;

  if (!english_only()) {
    const int added = accent_cut(piece, index, lower_rel, upper_rel, accent_row, stats,
                                 char_count, batch_count);
    if (added > 0) return added;
  }
  find_next_records(piece, index, buffer, *char_count);

  int result = 0;
  // Clearing the cut table also clears the lattice's segment count through this pointer.
  cut_table().segment_count = &lattice.segment_count;
  const int K = lattice_find_cuts(piece, lower_rel, upper_rel, deslant);
  lattice.row_cuts = static_cast<GlyphCutColumn*>(
      engine_alloc(1, static_cast<long>(sizeof(GlyphCutColumn)) * std::max<int>(p.rows, 1),
                   kAllocZero, page_list()));
  if (K >= 1 && lattice.row_cuts) {
    lattice.edge = K + 1;
    // Every pair start < end among K + 2 cuts. Example: K 3 gives 5 cuts and 10 pairs.
    const int room = (K + 1) * (K + 2) / 2;
    lattice.segments =
        static_cast<uint8_t*>(engine_alloc(1, room, kAllocZero, page_list()));
    lattice.records = static_cast<CharRecord*>(
        engine_alloc(2L * room, sizeof(CharRecord), kAllocZero, page_list()));
    if (lattice.segments && lattice.records) {
      // The second readings occupy the second half of the doubled records block.
      lattice.second = lattice.records + room;
      lattice.segment_room = room;
      lattice.segment_count = 0;
      choose_lattice_path(stats);
      result = emit_lattice_path(index, emit, char_count, batch_count);
    }
  }
  cut_table().segment_count = nullptr;
  cut_table().storage = nullptr;
  page_heap_pop_to(mark);
  lattice = TouchingSplitLattice{};
  return result;
}
