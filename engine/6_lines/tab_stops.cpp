/*
 * Finds columns in the page's text lines and records them as tab stops grouped into tab sets in
 * the shared output tables. prune_unaligned_gaps clears word-gap flags that nearby lines do not
 * line up with. align_tab_gaps runs three steps. build_tab_sets cuts candidate lines into cells
 * with line_cells, merges lines whose cells fit the current set one-to-one, opens a new set
 * otherwise and grows sets into adjacent plain lines. link_tab_stops chains matching stops of
 * nearby sets into one column, and set_stop_kinds votes each column's kind, width and position;
 * words point at stops through their tab byte, 0 meaning none.
 */
#include "6_lines/tab_stops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/engine_state.h"
#include "2_records/char_codes.h"
#include "6_lines/output_stream.h"

namespace {

// Cell and stop flags kept in the kind byte.
enum : uint8_t { kCellEndsInDot = 0x10, kCellWide = 0x20, kCellAfterDot = 0x40, kCellMatchFlags = 0x50 };

constexpr int kPruneMaxGaps = 246;

// Hit and change counters are single bytes; sums past 255 stick at 255 instead of wrapping round.
uint8_t saturate(int v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

// The intervals are closed, so two stops that only touch (a.right == b.left) still count as
// overlapping.
bool overlaps(const TabStop& a, const TabStop& b) { return !(a.right < b.left || b.right < a.left); }

const uint8_t* word_text(const TextWordRecord& w) { return output_tables().text + w.text; }

// ---- gap pruning --------------------------------------------------------------------

struct PruneGap {
  int16_t start;
  int16_t end;
  int16_t line;  // index of its line in the line table
  int16_t word;  // index of the word after the gap; -1 for a margin
  // Set once any window's test finds the gap aligned; it is never reset, so leave keeps the gap's
  // flag.
  bool confirmed;
};

// Dropped lines and lines without words neither enter the window nor count toward its size, so
// words[0] and words[word_count - 1] in enter always exist.
bool prunable(const TextLineRecord& l) { return !(l.flags & kOutDropped) && l.word_count > 0; }

// The window of at most five lines and their gaps, oldest first.
struct PruneWindow {
  PruneGap gaps[256];
  int gap_count = 0;
  int lines[6];
  // Line p's gaps are gaps[first_gap[p]] up to first_gap[p + 1]; first_gap[line_count] is the end
  // of the last line's gaps.
  int first_gap[6] = {};
  int line_count = 0;

  // Margins carry word -1, so they only serve as matches for other gaps and are never tested or
  // cleared. Example: words at 10-50 and 80-120, the second flagged, extent 300, give gaps 0-10,
  // 50-80 (word 1) and 120-300.
  void enter(int index) {
    const OutputTables& t = output_tables();
    const TextLineRecord& l = t.lines[index];
    lines[line_count] = index;
    first_gap[line_count] = gap_count;
    auto add = [&](int start, int end, int word) {
      // Gaps past the limit are never tested and keep their flag.
      if (gap_count >= kPruneMaxGaps) return;
      gaps[gap_count++] = PruneGap{static_cast<int16_t>(start), static_cast<int16_t>(end),
                                   static_cast<int16_t>(index), static_cast<int16_t>(word), false};
    };
    add(0, l.words[0].left, -1);
    for (int k = 1; k < l.word_count; ++k)
      if (l.words[k].flags & kWordGap) add(l.words[k - 1].right, l.words[k].left, k);
    add(l.words[l.word_count - 1].right, t.horizontal_extent, -1);
    first_gap[++line_count] = gap_count;
  }

  // Every line of the window has a gap overlapping each word gap by three
  // quarters of the gap's line height.
  void test() {
    const OutputTables& t = output_tables();
    for (int g = 0; g < gap_count; ++g) {
      PruneGap& gap = gaps[g];
      if (gap.word < 0 || gap.confirmed) continue;
      // A gap o matches when it begins more than c before the tested gap's end and ends more than
      // c after its start. Example: height 40 gives c 30; for a tested gap 100-200, 90-140 matches
      // (90 < 170, 140 > 130) but 90-125 does not.
      const int c = 3 * t.lines[gap.line].height / 4;
      bool every = true;
      // The gap's own line must match too; its own gap does so only when wider than c, so narrower
      // gaps need another gap of their line.
      for (int p = 0; p < line_count && every; ++p) {
        bool found = false;
        for (int o = first_gap[p]; o < first_gap[p + 1] && !found; ++o)
          found = gaps[o].start < gap.end - c && gaps[o].end > gap.start + c;
        every = found;
      }
      // An unconfirmed gap is tested again by every later window that still holds its line.
      gap.confirmed = every;
    }
  }

  // The oldest line leaves: its word gaps never confirmed lose their flag.
  void leave() {
    TextLineRecord& l = output_tables().lines[lines[0]];
    // n is the count of the oldest line's gaps; after the move every remaining first_gap drops by
    // n.
    const int n = first_gap[1];
    for (int g = 0; g < n; ++g)
      if (gaps[g].word >= 0 && !gaps[g].confirmed) l.words[gaps[g].word].flags &= ~kWordGap;
    std::memmove(gaps, gaps + n, static_cast<size_t>(gap_count - n) * sizeof(PruneGap));
    gap_count -= n;
    for (int p = 0; p < line_count; ++p) {
      lines[p] = lines[p + 1];
      first_gap[p] = first_gap[p + 1] - n;
    }
    --line_count;
  }
};

}  // namespace

// Slides a window over the prunable lines of [first_line, first_line + count) clipped to
// lines_used. Once the window holds its size, each new line brings a test and the oldest line then
// leaves, so a gap is kept when any window holding its line confirms it. With fewer than five
// prunable lines the single full window is tested once.
void prune_unaligned_gaps(int first_line, int count) {
  OutputTables& t = output_tables();
  const int end = std::min(first_line + count, t.lines_used);
  int total = 0;
  for (int i = first_line; i < end; ++i) total += prunable(t.lines[i]);
  if (total == 0) return;
  const int window = std::min(5, total);
  // Static for the size of its 256-gap array; it is reset on each call, so no state carries
  // between calls.
  static PruneWindow w;
  w = PruneWindow{};
  int seen = 0;
  for (int i = first_line; i < end; ++i) {
    if (!prunable(t.lines[i])) continue;
    w.enter(i);
    if (++seen < window) continue;
    w.test();
    // The last line entered never leaves here, keeping the final window whole for the loop below.
    if (seen < total) w.leave();
  }
  // The lines of the last window leave in turn; the last line of a block of
  // two or more lines keeps its flags.
  while (w.line_count > 1) w.leave();
  // A lone line was tested against itself only, so it loses each word gap no wider than three
  // quarters of its height.
  if (total == 1) w.leave();
}

// Cuts a line into cells. A cell ends at the last word, at a word ending in a dot, or before a
// word flagged with a gap, unless the current word is a one-letter currency word. cells starts at
// 2 and adds each non-dot word's length plus one per join to a following word not flagged joined.
// Example: "12" then "ab" with no gap: 2 + 2 + 1 + 2 = 7. link keeps the index of the cell's first
// word.
int line_cells(TabStop* cells, const TextLineRecord* line) {
  if ((line->flags & kOutDropped) || line->word_count <= 0) return 0;
  const TextWordRecord* words = line->words;
  const int n = line->word_count;
  int count = 0;
  TabStop* cell = nullptr;
  bool has_right = false;
  int wide = 0, narrow = 0;
  bool next_after_dot = false;
  auto finish = [&]() {
    if (wide > narrow) cell->kind |= kCellWide;
  };
  for (int k = 0; k < n; ++k) {
    const TextWordRecord& w = words[k];
    const bool starts = cell == nullptr;
    if (starts) {
      // Callers must give room for kTabMaxCells + 1 cells; reaching that count while another cell
      // starts rejects the line.
      if (count == kTabMaxCells + 1) return 0;  // 30 cells or more: none
      cell = &cells[count++];
      *cell = TabStop{};
      cell->left = w.left;
      cell->cells = 2;
      cell->link = static_cast<uint8_t>(k);
      if (next_after_dot) cell->kind |= kCellAfterDot;
      next_after_dot = false;
      has_right = false;
      wide = narrow = 0;
    }
    const bool dot = (w.flags & kWordEndsInDot) != 0;
    const bool last = k + 1 == n;
    const TextWordRecord* next = last ? nullptr : &words[k + 1];
    const bool gap_follows = next && (next->flags & kWordGap);
    if (!dot) {
      cell->cells = static_cast<int16_t>(cell->cells + w.length);
      const uint8_t* text = word_text(w);
      for (int i = 0; i < w.length; ++i) {
        if (code_shape_props(text[i]) & kShapeNarrow)
          ++narrow;
        else
          ++wide;
      }
    }
    // A dot-ended word moves an earlier right edge only when it is last or a gap follows, so
    // leader dots running into the next word leave the cell's right at its text.
    if (!dot || !has_right || last || gap_follows) {
      cell->right = w.right;
      has_right = true;
    }
    // The right edge of the cell's last word ending in a digit; stays 0 when none does, which
    // merge_tab_stop reads as no inner position.
    if (w.flags & kWordEndsInDigit) cell->inner_pos = w.right;
    // A one-letter currency word stays with the amount after it.
    const bool currency = (w.flags & kWordCurrency) && w.length == 1;
    const bool ends = last || dot || (gap_follows && !currency);
    if (!ends && !(w.flags & kWordJoined)) cell->cells = static_cast<int16_t>(cell->cells + 1);
    if (ends) {
      if (dot) {
        cell->kind |= kCellEndsInDot;
        // A dot word running straight into the next word marks the next cell as after-dot, a flag
        // set matching compares.
        if (next && !(next->flags & kWordGap)) next_after_dot = true;
      }
      finish();
      cell = nullptr;
    }
  }
  return count > kTabMaxCells ? 0 : count;
}

// Widens the stop to the cell, votes the cell's alignment against the previous cell merged into
// this stop, then makes the cell that previous one.
void merge_tab_stop(int pitch, TabStop* stop, const TabStop* cell, TabStop* previous, int tolerance) {
  if (cell->left < stop->left) {
    // Edges that move outward add their distance, turned into cells by gap_in_cells at the line's
    // pitch, to the stop's width.
    stop->cells = static_cast<int16_t>(stop->cells + gap_in_cells(0, stop->left - cell->left, pitch));
    stop->left = cell->left;
  }
  if (cell->right > stop->right) {
    stop->cells = static_cast<int16_t>(stop->cells + gap_in_cells(0, cell->right - stop->right, pitch));
    stop->right = cell->right;
  }
  // The cell's own width plus its indent from the stop's left edge after widening; the stop keeps
  // the larger of the two widths.
  const int width = cell->cells + gap_in_cells(stop->left, cell->left, pitch);
  if (stop->cells < width) stop->cells = static_cast<int16_t>(width);
  stop->kind |= cell->kind & kCellWide;
  if (cell->kind & kCellEndsInDot) {
    stop->left_hits = saturate(stop->left_hits + 1);
  } else {
    const bool left = std::abs(cell->left - previous->left) < tolerance;
    const bool right = std::abs(cell->right - previous->right) < tolerance;
    if (left) stop->left_hits = saturate(stop->left_hits + 1);
    if (right) stop->right_hits = saturate(stop->right_hits + 1);
    // Both edges aligned but widths more than 2 cells apart counts as a width change, which
    // set_stop_kinds weighs against the left hits.
    if (left && right && std::abs(cell->cells - previous->cells) > 2)
      stop->width_changes = saturate(stop->width_changes + 1);
    if (cell->inner_pos > 0 && std::abs(cell->inner_pos - previous->inner_pos) < tolerance)
      stop->inner_hits = saturate(stop->inner_hits + 1);
    // Example with tolerance 10: previous 100-200, cell 108-196. Lefts differ by 8 and rights by
    // 4, giving both hits, and centres 150 and 152 give a centre hit.
    const int centre = cell->left + (cell->right - cell->left) / 2;
    const int previous_centre = previous->left + (previous->right - previous->left) / 2;
    if (std::abs(centre - previous_centre) < tolerance) stop->centre_hits = saturate(stop->centre_hits + 1);
  }
  *previous = *cell;
}

namespace {

// Work of one block: the current set, the previous cell of each stop slot
// and the stop numbers.
struct SetBuild {
  int set = 0;
  int block_first_stop = 0;
  // Indexed by table index like stops, so insert_stop shifts both arrays together.
  TabStop previous[kTabStopSlots];
};

TabStop& stop_of(int index) { return output_tables().stops[index]; }

// Table index of the stop that carries `number` within the block, or -1.
int stop_by_number(const SetBuild& b, int number) {
  const OutputTables& t = output_tables();
  // The search starts at the block's first stop, so numbers of earlier blocks are never matched.
  for (int s = b.block_first_stop; s < t.stops_used; ++s)
    if (t.stops[s].link == number) return s;
  return -1;
}

// A new stop from a cell at table index `at` (stops from there move up).
void insert_stop(SetBuild& b, int at, const TabStop& cell, TextWordRecord* first_word) {
  // The stop's link is its number in order of making, not its index, so tab numbers already
  // written into words stay valid while later stops shift up; build_tab_sets turns them into table
  // positions at the end.
  OutputTables& t = output_tables();
  for (int s = t.stops_used; s > at; --s) {
    t.stops[s] = t.stops[s - 1];
    b.previous[s] = b.previous[s - 1];
  }
  ++t.stops_used;
  TabStop& stop = t.stops[at];
  stop = cell;
  stop.link = static_cast<uint8_t>(t.stops_used);  // numbered in order of making
  b.previous[at] = cell;
  first_word->tab = stop.link;
}

// Whether the line's cells fit the current set: 1 merge, 0 new set.
bool cells_match_set(const TabStop* cells, int n, const TabSet& set) {
  // Walks cells and stops left to right. An overlapping pair must be one-to-one, each reaching
  // neither the other's next neighbour, and must agree in the dot and after-dot bits. Cells past
  // the last stop are not checked, since merging appends them.
  const OutputTables& t = output_tables();
  const TabStop* stops = t.stops + set.first_stop;
  const int m = set.stop_count;
  int ci = 0, si = 0;
  int count = m;
  while (ci < n && si < m) {
    const TabStop& c = cells[ci];
    const TabStop& s = stops[si];
    if (overlaps(c, s)) {
      if (si + 1 < m && !(c.right < stops[si + 1].left)) return false;
      if (ci + 1 < n && !(s.right < cells[ci + 1].left)) return false;
      if ((c.kind & kCellMatchFlags) != (s.kind & kCellMatchFlags)) return false;
      ++ci;
      ++si;
    } else if (c.right < s.left) {
      // Inserted before this stop.
      if (si > 0 && (stops[si - 1].kind & kCellEndsInDot)) return false;
      if (++count > kTabMaxSetStops) return false;
      ++ci;
    } else {
      ++si;
    }
  }
  return true;
}

// Same walk as cells_match_set. Overlapping cells merge with a tolerance of half the line height
// and tag their first word; others become new stops. Once the set holds kTabMaxSetStops the walk
// stops, leaving the remaining cells untagged.
void merge_line_into_set(SetBuild& b, TextLineRecord& line, const TabStop* cells, int n) {
  OutputTables& t = output_tables();
  TabSet& set = t.sets[b.set];
  const int tolerance = line.height / 2;
  int ci = 0, si = 0;
  bool added = false;
  while (ci < n && set.stop_count < kTabMaxSetStops) {
    const TabStop& c = cells[ci];
    TextWordRecord* first_word = &line.words[c.link];
    const int at = set.first_stop + si;
    if (si >= set.stop_count) {
      insert_stop(b, at, c, first_word);
      ++set.stop_count;
      added = true;
      ++ci;
      ++si;
    } else if (overlaps(c, t.stops[at])) {
      merge_tab_stop(line.pitch, &t.stops[at], &c, &b.previous[at], tolerance);
      first_word->tab = t.stops[at].link;
      ++ci;
      ++si;
    } else if (c.right < t.stops[at].left) {
      insert_stop(b, at, c, first_word);
      ++set.stop_count;
      added = true;
      ++ci;
      ++si;  // the walk goes on with the same stop
    } else {
      ++si;
    }
  }
  // Only new stops give the set the line's pitch; merges alone keep the old one.
  if (added) set.pitch = line.pitch;
}

bool new_set_for_line(SetBuild& b, TextLineRecord& line, const TabStop* cells, int n) {
  OutputTables& t = output_tables();
  int index = b.set;
  // An empty current set, as at the start of a block, is reused rather than skipped.
  if (t.sets[index].stop_count > 0) {
    // A page that would need more sets than the table holds leaves the
    // line as plain text.
    if (index + 1 >= kTabSetSlots) return false;
    ++index;
  }
  b.set = index;
  TabSet& set = t.sets[index];
  set.first_stop = static_cast<uint8_t>(t.stops_used);
  set.stop_count = 0;
  // Each cell is appended at stops_used, so the set's stops lie together at the end of the table.
  for (int c = 0; c < n; ++c) insert_stop(b, t.stops_used, cells[c], &line.words[cells[c].link]);
  set.stop_count = static_cast<uint8_t>(n);
  set.pitch = line.pitch;
  return true;
}

bool set_is_empty(int index) {
  const OutputTables& t = output_tables();
  return t.sets[index].stop_count == 0;
}

// Grows the tabular region of line `from` into the lines beyond it in
// direction `step` (1 down, -1 up), within [first, end).
void grow_tabular(SetBuild& b, int from, int step, int first, int end) {
  OutputTables& t = output_tables();
  const TextLineRecord& source = t.lines[from];
  const int set_index = source.tab_set;
  const TabSet& set = t.sets[set_index];
  int wide = 0;
  for (int k = 0; k < set.stop_count; ++k)
    if (t.stops[set.first_stop + k].kind & kCellWide) ++wide;
  if (wide <= 1) return;
  // The previous cells from the source line's words.
  TabStop previous[kTabMaxSetStops];
  for (int k = 0; k < set.stop_count; ++k) previous[k] = TabStop{};
  int current = -1;
  // Rebuilds the source line's cells: a word tagged with a stop of this set opens that stop's cell
  // and untagged words after it extend the cell, while a word tagged with another set's stop ends
  // collecting.
  for (int k = 0; k < source.word_count; ++k) {
    const TextWordRecord& w = source.words[k];
    if (w.tab) {
      const int s = stop_by_number(b, w.tab);
      current = s >= set.first_stop && s < set.first_stop + set.stop_count ? s - set.first_stop : -1;
      if (current >= 0) {
        previous[current].left = w.left;
        previous[current].inner_pos = -1;
      }
    }
    if (current < 0) continue;
    if (!(w.flags & kWordEndsInDot)) previous[current].right = w.right;
    if (w.flags & kWordEndsInDigit) previous[current].inner_pos = w.right;
  }
  TabStop cells[kTabMaxCells + 2];
  // The walk ends at the first line that is already tabular. Dropped lines and lines without cells
  // are passed over, and a line with no overlapping cell stays plain without ending the walk.
  for (int j = from + step; j >= first && j < end; j += step) {
    TextLineRecord& line = t.lines[j];
    if (line.flags & kOutTabular) return;
    if (line.flags & kOutDropped) continue;
    const int n = line_cells(cells, &line);
    if (n == 0) continue;
    const TabStop* stops = t.stops + set.first_stop;
    const int m = set.stop_count;
    int ci = 0, si = 0;
    while (ci < n && si < m) {
      const TabStop& c = cells[ci];
      const TabStop& s = stops[si];
      if (s.right < c.left) {
        ++si;
      } else if (c.right < s.left) {
        ++ci;
      } else {
        if ((si + 1 < m && c.right >= stops[si + 1].left) || (ci + 1 < n && s.right >= cells[ci + 1].left))
          return;  // the growth ends at this line
        merge_tab_stop(line.pitch, &t.stops[set.first_stop + si], &c, &previous[si], line.height / 2);
        line.words[c.link].tab = t.stops[set.first_stop + si].link;
        line.flags |= kOutTabular;
        line.tab_set = static_cast<uint8_t>(set_index);
        ++ci;
        ++si;
      }
    }
  }
}

// Word k's gap flag describes the gap before it; k stops before the last word.
bool tab_candidate(const TextLineRecord& line) {
  for (int k = 0; k + 1 < line.word_count; ++k) {
    const TextWordRecord& w = line.words[k];
    if ((w.flags & kWordWideGap) && (w.flags & kWordGap)) return true;
    if ((w.flags & kWordEndsInDot) && w.length > 4) return true;
  }
  return false;
}

}  // namespace

// Returns the next free set index, or set_index unchanged when the tables are missing, the index
// is out of range or no line became tabular.
int build_tab_sets(int first_line, int count, int set_index) {
  OutputTables& t = output_tables();
  if (!t.stops || !t.sets || set_index < 0 || set_index >= kTabSetSlots) return set_index;
  const int end = std::min(first_line + count, t.lines_used);
  static SetBuild b;
  b.set = set_index;
  b.block_first_stop = t.stops_used;
  t.sets[set_index].first_stop = static_cast<uint8_t>(t.stops_used);
  int last_tabular = -1;
  int last_set = -1;
  TabStop cells[kTabMaxCells + 2];
  for (int j = first_line; j < end; ++j) {
    TextLineRecord& line = t.lines[j];
    if (!tab_candidate(line)) continue;
    const int n = line_cells(cells, &line);
    // Stop numbers are bytes; a line whose cells would push stops_used past kTabMaxStopNumber is
    // skipped.
    if (n == 0 || t.stops_used + n >= kTabMaxStopNumber + 1) continue;
    const bool near = last_tabular >= 0 && j - last_tabular <= 9 && !set_is_empty(b.set);
    if (near && cells_match_set(cells, n, t.sets[b.set])) {
      merge_line_into_set(b, line, cells, n);
    } else if (!new_set_for_line(b, line, cells, n)) {
      continue;
    }
    line.flags |= kOutTabular;
    line.tab_set = static_cast<uint8_t>(b.set);
    last_tabular = j;
    last_set = b.set;
  }
  if (last_set < 0) return set_index;

  // Growth at the boundaries between tabular and plain lines, as they stood
  // before any growth.
  uint8_t down[256] = {}, up[256] = {};
  // Boundaries are recorded before any growth, so lines made tabular by growth do not become new
  // starting points; only the first 256 lines of the block are looked at.
  for (int j = first_line; j < end && j - first_line < 256; ++j) {
    const TextLineRecord& line = t.lines[j];
    if (!(line.flags & kOutTabular)) continue;
    if (j + 1 < end && !(t.lines[j + 1].flags & (kOutTabular | kOutBlockStart))) down[j - first_line] = 1;
    if (j > first_line && !(line.flags & kOutBlockStart) && !(t.lines[j - 1].flags & kOutTabular))
      up[j - first_line] = 1;
  }
  for (int j = first_line; j < end && j - first_line < 256; ++j) {
    if (down[j - first_line]) grow_tabular(b, j, 1, first_line, end);
    if (up[j - first_line]) grow_tabular(b, j, -1, first_line, end);
  }

  // Number the block's stops again in table order.
  uint8_t renumber[256] = {};
  // Renumbering waits until after growth, because stop_by_number searches by the creation numbers.
  // A tab of 0 maps to renumber[0], which stays 0.
  for (int s = b.block_first_stop; s < t.stops_used; ++s) {
    renumber[t.stops[s].link] = static_cast<uint8_t>(s + 1);
    t.stops[s].link = static_cast<uint8_t>(s + 1);
  }
  for (int j = first_line; j < end; ++j) {
    TextLineRecord& line = t.lines[j];
    for (int k = 0; k < line.word_count; ++k)
      if (line.words[k].tab) line.words[k].tab = renumber[line.words[k].tab];
  }
  return last_set + 1;
}

// Works on the sets from set_index up to the first empty slot, together with every stop from the
// first set's first stop on.
void link_tab_stops(int set_index) {
  OutputTables& t = output_tables();
  int set_end = set_index;
  while (set_end < kTabSetSlots && t.sets[set_end].stop_count > 0) ++set_end;
  if (set_end == set_index) return;
  for (int s = set_index; s < set_end; ++s) {
    const TabSet& set = t.sets[s];
    for (int k = 0; k < set.stop_count; ++k) {
      TabStop& stop = stop_of(set.first_stop + k);
      stop.prev_edge = k > 0 ? stop_of(set.first_stop + k - 1).right : 0;
      stop.next_edge = k + 1 < set.stop_count ? stop_of(set.first_stop + k + 1).left
                                                : static_cast<int16_t>(t.horizontal_extent);
    }
  }
  // Stops are numbered by table index from here on; a stop linking to itself is free and
  // represents its column.
  for (int s = t.sets[set_index].first_stop; s < t.stops_used; ++s) t.stops[s].link = static_cast<uint8_t>(s);

  auto final_of = [&](int s) {
    // Follows links to the representative; the guard bounds the walk to kTabStopSlots steps.
    for (int guard = 0; guard < kTabStopSlots && t.stops[s].link != s; ++guard) s = t.stops[s].link;
    return s;
  };
  for (int a = set_index; a < set_end; ++a) {
    // Each set is compared with the next two sets only.
    for (int later = a + 1; later <= a + 2 && later < set_end; ++later) {
      const TabSet& sa = t.sets[a];
      const TabSet& sb = t.sets[later];
      int i = 0, j = 0;
      while (i < sa.stop_count && j < sb.stop_count) {
        const int pi = final_of(sa.first_stop + i);
        const int si = sb.first_stop + j;
        TabStop& p = t.stops[pi];
        TabStop& s = t.stops[si];
        const bool free = s.link == si;
        // Besides overlapping, each stop must lie between the other's neighbouring stops, so a
        // merged column never crosses an adjacent one; the dot bits must agree too.
        if (free && overlaps(s, p) && s.right < p.next_edge && p.right < s.next_edge && p.prev_edge < s.left &&
            s.prev_edge < p.left && (s.kind & kCellMatchFlags) == (p.kind & kCellMatchFlags)) {
          if (s.left < p.left) {
            p.cells = static_cast<int16_t>(p.cells + gap_in_cells(0, p.left - s.left, sa.pitch));
            p.left = s.left;
          }
          if (s.right > p.right) {
            p.cells = static_cast<int16_t>(p.cells + gap_in_cells(0, s.right - p.right, sa.pitch));
            p.right = s.right;
          }
          if (p.cells < s.cells) p.cells = s.cells;
          p.prev_edge = std::max(p.prev_edge, s.prev_edge);
          p.next_edge = std::min(p.next_edge, s.next_edge);
          p.left_hits = saturate(p.left_hits + s.left_hits);
          p.right_hits = saturate(p.right_hits + s.right_hits);
          p.inner_hits = saturate(p.inner_hits + s.inner_hits);
          p.width_changes = saturate(p.width_changes + s.width_changes);
          p.centre_hits = saturate(p.centre_hits + s.centre_hits);
          // p is final, so s points straight at the representative and is no longer free, so no
          // further stop merges into s.
          s.link = p.link;
          ++i;
          ++j;
        } else if (s.right < p.left) {
          ++j;
        } else {
          ++i;
        }
      }
    }
  }
  // Every link now names its representative directly, so set_stop_kinds needs no chain walking.
  for (int s = t.sets[set_index].first_stop; s < t.stops_used; ++s)
    t.stops[s].link = static_cast<uint8_t>(final_of(s));
}

// Chooses each representative's kind from its votes: right or inner hits beating left and centre
// give 3 when inner exceeds right, else 2; otherwise 5 when centre exceeds left, else 1. Width
// changes of at least half the left hits give 4. Example: L 6, C 2, R 3, I 0, W 3 gives 1, then 4.
void set_stop_kinds(int set_index, int first_line, int count) {
  OutputTables& t = output_tables();
  int set_end = set_index;
  while (set_end < kTabSetSlots && t.sets[set_end].stop_count > 0) ++set_end;
  if (set_end == set_index) return;
  const int first_stop = t.sets[set_index].first_stop;
  for (int s = first_stop; s < t.stops_used; ++s) {
    TabStop& stop = t.stops[s];
    if (stop.link != s) continue;
    const int L = stop.left_hits, R = stop.right_hits, I = stop.inner_hits;
    const int W = stop.width_changes, C = stop.centre_hits;
    int kind;
    if (std::max(L, C) < std::max(R, I))
      kind = R < I ? 3 : 2;
    else
      kind = L < C ? 5 : 1;
    if (W != 0 && W >= L / 2) kind = 4;
    stop.kind = static_cast<uint8_t>((stop.kind & ~7) | kind);
  }
  for (int si = set_index; si < set_end; ++si) {
    const TabSet& set = t.sets[si];
    // A set's last stop is skipped, since its next_edge is the page extent.
    for (int k = 0; k + 1 < set.stop_count; ++k) {
      TabStop& stop = stop_of(set.first_stop + k);
      if (stop.link != set.first_stop + k) continue;
      const int width = gap_in_cells(stop.left, stop.next_edge, set.pitch);
      if (stop.cells < width) stop.cells = static_cast<int16_t>(width);
    }
  }
  // Positions: each column starts at least where the one before it ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (int si = set_index; si < set_end; ++si) {
      const TabSet& set = t.sets[si];
      int running = 0;
      for (int k = 0; k < set.stop_count; ++k) {
        TabStop& linked = stop_of(stop_of(set.first_stop + k).link);
        if (linked.position < running) {
          linked.position = static_cast<int16_t>(running);
          changed = true;
        }
        running = std::min(254, linked.position + std::max<int>(linked.cells, 0));
      }
    }
  }
  const int end = std::min(first_line + count, t.lines_used);
  for (int j = first_line; j < end; ++j) {
    TextLineRecord& line = t.lines[j];
    for (int k = 0; k < line.word_count; ++k) {
      TextWordRecord& w = line.words[k];
      // Words hold table index + 1 from build_tab_sets; this turns that into the representative's
      // index + 1.
      if (w.tab && w.tab - 1 < t.stops_used) w.tab = static_cast<uint8_t>(t.stops[w.tab - 1].link + 1);
    }
  }
}

int align_tab_gaps(int first_line, int count, int set_index) {
  // The order is fixed: link_tab_stops needs the sets and the table-order numbers from
  // build_tab_sets, and set_stop_kinds needs the representatives from link_tab_stops.
  const int next = build_tab_sets(first_line, count, set_index);
  link_tab_stops(set_index);
  set_stop_kinds(set_index, first_line, count);
  return next;
}
