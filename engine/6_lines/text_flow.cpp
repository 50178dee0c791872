/*
 * Rebuilds the page's reading layout from the output line records: which lines form blocks,
 * paragraphs, columns, centred or right-aligned runs and tables, and the indents, spans and
 * spacing levels that describe them. reconstruct_text_flow drives it in a fixed order: page
 * extents, a first walk over blocks that cleans and classifies lines, extents again, a second walk
 * that builds tab sets and spans, then page-wide paragraph and margin passes. All state lives in
 * the shared output tables, and each pass reads and rewrites the flags, scores and measures that
 * earlier passes left in the line records. Blocks are found on the fly from gap_above and
 * left_ref, so a pass that changes extents also changes where later blocks begin.
 */
#include "6_lines/text_flow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/intmath.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "2_records/page_stats.h"
#include "3_geometry/features.h"
#include "3_geometry/profile.h"
#include "3_geometry/work_glyph.h"
#include "6_lines/output_records.h"
#include "6_lines/output_stream.h"
#include "6_lines/tab_stops.h"

namespace {

// Thin accessors over the shared output tables; every pass below edits line records in place
// through them, so the order of the passes decides what each one sees.
OutputTables& tables() { return output_tables(); }
TextLineRecord& line_at(int i) { return output_tables().lines[i]; }
int line_total() { return output_tables().lines_used; }

bool has(const TextLineRecord& l, uint32_t flags) { return (l.flags & flags) != 0; }
bool kept(const TextLineRecord& l) { return !(l.flags & kOutDropped); }
// Page resolution, held at 1 or more so that thresholds such as 3 * dpi() / 2 stay positive.
int dpi() { return std::max(1, engine_state().page_dpi); }

// Saturates into a byte field: 300 becomes 255 and -4 becomes 0.
uint8_t clamp_u8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

const uint8_t* text_of(const TextWordRecord& w) { return output_tables().text + w.text; }

bool is_letter_or_digit(uint8_t c) { return (code_class(c) & (kClassUpper | kClassLower | kClassDigit)) != 0; }

// The peaks of a histogram's companded profile, in order, with the bins of
// their feet.
struct ProfilePeaks {
  int count = 0;
  int position[kPolyMaxPeaks] = {};
  int lower[kPolyMaxPeaks] = {};
  int upper[kPolyMaxPeaks] = {};
  int value[kPolyMaxPeaks] = {};
};

// Compands the histogram, then reads the peaks back from the fine row-ink polyline of the glyph
// scratch image, so that profile is overwritten by each call. Callers use the returned positions
// and feet as histogram bin numbers.
ProfilePeaks histogram_peaks(const uint16_t* counts, int bins) {
  ProfilePeaks p;
  build_companded_profile(counts, bins);
  const PolyProfile& poly = glyph_scratch_image()->row_ink.fine;
  uint8_t vertices[kPolyMaxPeaks];
  p.count = poly_count_peaks(vertices, &poly);
  for (int k = 0; k < p.count; ++k) {
    const int v = vertices[k];
    // Both feet start at the peak's own vertex.
    int lf = v, rf = v;
    poly_peak_feet(&poly, v, &lf, &rf);
    p.position[k] = poly.pos[v];
    p.lower[k] = poly.pos[lf];
    p.upper[k] = poly.pos[rf];
    p.value[k] = poly.value[v];
  }
  return p;
}

// ---- blocks -----------------------------------------------------------------------------

// Whether a block ends before line i.
bool block_ends_before(int i) {
  if (i >= line_total()) return true;
  if (i == 0) return false;
  const TextLineRecord& l = line_at(i);
  // A negative gap_above is a hard break; otherwise a block ends when left_ref jumps left by more
  // than 3 * dpi / 2. At 300 dpi, a previous left_ref of 1200 and a current one of 700 (below 750)
  // start a new block.
  return l.gap_above < 0 || l.left_ref < line_at(i - 1).left_ref - 3 * dpi() / 2;
}

// Removes whole noise words from one end of a line; true when it did.
bool trim_line_noise(TextLineRecord& line, bool at_start) {
  const OutputTables& t = tables();
  const int n = line.word_count;
  int removable = 0;
  // Walks inward from the chosen end, counting words made only of reject bytes (255) or lone
  // uncertain single characters, and stops at the first other word or at a word glued to the text.
  for (int k = 0; k < n; ++k) {
    const int index = at_start ? k : n - 1 - k;
    const TextWordRecord& w = line.words[index];
    // A word joined to the one further in is part of a word of the text.
    const bool joined_inward = at_start ? (w.flags & kWordJoined) != 0
                                        : index > 0 && (line.words[index - 1].flags & kWordJoined) != 0;
    if (joined_inward) break;
    const uint8_t* text = t.text + w.text;
    bool rejects_only = w.length > 0;
    for (int i = 0; i < w.length; ++i)
      if (text[i] != 255) rejects_only = false;
    // An uncertain word of letters is text, not a margin sign: it stays.
    const bool lone_sign = (w.flags & kWordUncertain) && w.length == 1;
    if (!rejects_only && !lone_sign) break;
    ++removable;
  }
  // When nothing is trimmable, or every word is noise, the line is left whole rather than emptied.
  if (removable == 0 || removable == n) return false;
  const TextWordRecord& edge = line.words[at_start ? removable : n - 1 - removable];
  // If the first remaining word already starts at line.left (or, at the end, ends at line.right),
  // the trim is refused.
  if (at_start ? edge.left == line.left : edge.right == line.right) return false;
  // Page statistics lose the removed characters, and the rejects among them, so the counts match
  // the words left on the line.
  PageStats& stats = page_stats();
  for (int k = 0; k < removable; ++k) {
    const TextWordRecord& w = line.words[at_start ? k : n - 1 - k];
    const uint8_t* text = t.text + w.text;
    stats.chars -= w.length;
    for (int i = 0; i < w.length; ++i)
      if (text[i] == 255) --stats.rejects;
  }
  // Trimming at the start only moves the words pointer forward; the word records themselves stay
  // where they are.
  if (at_start) line.words += removable;
  line.word_count = static_cast<int16_t>(n - removable);
  return true;
}

}  // namespace

// For each kept line flagged as starting or ending with a sign, trims noise words on that side
// when a neighbour of similar height also carries the sign, or when the line sticks out past the
// neighbour on that side.
void trim_margin_signs(int first, int count) {
  const int end = first + count;
  for (int i = first; i < end; ++i) {
    TextLineRecord& line = line_at(i);
    if (!kept(line) || line.word_count <= 0 || !has(line, kOutStartsWithSign | kOutEndsWithSign)) continue;
    auto close_height = [&](const TextLineRecord& other) {
      // Heights count as close when percent_of falls in 76..129; heights 40 and 50 qualify in
      // either order (80 or 125).
      const int p = percent_of(line.height, other.height);
      return p >= 76 && p <= 129;
    };
    const TextLineRecord* neighbour = nullptr;
    // The next line is preferred. The previous one is consulted only when the next is absent or of
    // another size, and never across the block start.
    if (i + 1 < end && close_height(line_at(i + 1)))
      neighbour = &line_at(i + 1);
    else if (i > first && close_height(line_at(i - 1)))
      neighbour = &line_at(i - 1);
    if (!neighbour) continue;
    bool changed = false;
    if (has(line, kOutStartsWithSign) && (has(*neighbour, kOutStartsWithSign) || line.left < neighbour->left))
      changed |= trim_line_noise(line, true);
    if (has(line, kOutEndsWithSign) && (has(*neighbour, kOutEndsWithSign) || neighbour->right < line.right))
      changed |= trim_line_noise(line, false);
    // A trimmed line's measures change, so it and the following line are both passed to
    // analyse_output_line again.
    if (changed) {
      analyse_output_line(&line);
      if (i + 1 < line_total()) analyse_output_line(&line_at(i + 1));
    }
  }
}

// Works on dropped lines. A one-word dropped line whose word sits directly before the next line's
// words in word storage is taken as a large initial and prepended to that next line.
void join_initial_letter(int first, int count) {
  const int end = first + count;
  for (int i = first; i < end; ++i) {
    TextLineRecord& initial_line = line_at(i);
    if (kept(initial_line)) continue;
    // Dropped lines lose their paragraph and column flags first, whether or not they join, so
    // later passes do not treat them as starts.
    initial_line.flags &= ~(kOutParagraphStart | kOutContinuation | kOutSpacingBreak | kOutColumnStart | kOutHanging);
    if (i + 1 >= line_total() || initial_line.word_count != 1) continue;
    TextLineRecord& next = line_at(i + 1);
    // The words must be adjacent in storage, because joining only moves next.words back by one
    // record.
    if (next.word_count <= 0 || initial_line.words + 1 != next.words) continue;
    next.words = initial_line.words;
    ++next.word_count;
    // The added initial takes one more character cell, held at 254.
    next.cells = clamp_u8(std::min(254, next.cells + 1));
    next.flags |= kOutParagraphStart | kOutBlockStart;
    initial_line.word_count = 0;
    TextWordRecord& initial = next.words[0];
    const TextWordRecord& following = next.words[1];
    const uint8_t c = initial.length ? text_of(initial)[0] : 0;
    // An 'A' or 'I' before a word longer than one letter stands as its own word and costs a space
    // cell. Any other initial is joined to the following word, as a capital 'T' before 'he'.
    if ((c == 'A' || c == 'I') && following.length > 1)
      next.cells = clamp_u8(std::min(254, next.cells + 1));
    else
      initial.flags |= kWordJoined;
    // The lines beside the initial start where it starts.
    const int bottom = initial_line.y;
    // Every later line in the block whose gap midpoint (y - gap_above / 2) lies above the
    // initial's y is moved to start at the initial's left.
    for (int j = i + 1; j < end; ++j) {
      TextLineRecord& l = line_at(j);
      if (l.y - l.gap_above / 2 < bottom) l.left = initial_line.left;
    }
  }
}

// A line whose class differs from its predecessor's, but whose height is within 91..109 percent of
// it, takes the predecessor's class. Since the predecessor may already have been rewritten, one
// class can spread down a whole run of similar lines.
void smooth_block_classes(int first, int count) {
  for (int i = first + 1; i < first + count; ++i) {
    TextLineRecord& l = line_at(i);
    const TextLineRecord& prev = line_at(i - 1);
    if (l.font_class == prev.font_class) continue;
    const int p = percent_of(prev.height, l.height);
    if (p >= 91 && p <= 109) l.font_class = prev.font_class;
  }
}

namespace {

// A break marks a line as a spacing break, a block start and a paragraph start at once.
constexpr uint32_t kBreakFlags = kOutSpacingBreak | kOutBlockStart | kOutParagraphStart;

}  // namespace

// Splits each run of lines sharing a font class by the size of gap_above. Runs of 3..256 lines use
// the peaks of a gap histogram; shorter or longer runs compare each gap with the smallest height
// seen so far in the block.
void find_spacing_breaks(int first, int count) {
  const int end = first + count;
  // The block's first line always breaks.
  line_at(first).flags |= kBreakFlags;
  int smallest = 0;
  for (int run = first; run < end;) {
    int run_end = run + 1;
    while (run_end < end && line_at(run_end).font_class == line_at(run).font_class) ++run_end;
    // Gaps are measured in sixths of the run's first height. With height 36 the unit is 6, so a
    // gap of 42 falls in bin 7, while a gap of 0, a negative gap or a gap of 200 (bin 33) all go
    // to bin 28.
    const int t = std::max(1, line_at(run).height / 6);
    const int n = run_end - run;
    int index[256];
    for (int i = run; i < run_end; ++i) {
      const int v = line_at(i).gap_above / t;
      if (i - run < 256) index[i - run] = (v >= 1 && v <= 28) ? v : 28;
    }
    if (n > 2 && n <= 256) {
      uint16_t hist[30] = {};
      for (int k = 0; k < n; ++k) ++hist[index[k]];
      const ProfilePeaks peaks = histogram_peaks(hist, 30);
      int assigned[256];
      int counted[kPolyMaxPeaks] = {}, small[kPolyMaxPeaks] = {};
      for (int k = 0; k < n; ++k) {
        assigned[k] = -1;
        // A line belongs to the last peak whose lower foot is at or below its bin, and is counted
        // for that peak only when it also lies within the upper foot.
        for (int c = 0; c < peaks.count; ++c)
          if (index[k] >= peaks.lower[c]) assigned[k] = c;
        const int c = assigned[k];
        if (c >= 0 && index[k] <= peaks.upper[c]) {
          ++counted[c];
          if (has(line_at(run + k), kOutSmallStart)) ++small[c];
        }
      }
      // lower_total[c] is the number of counted lines in all peaks below c.
      int lower_total[kPolyMaxPeaks] = {};
      for (int c = 1; c < peaks.count; ++c) lower_total[c] = lower_total[c - 1] + counted[c - 1];
      for (int k = 0; k < n; ++k) {
        TextLineRecord& l = line_at(run + k);
        const int c = assigned[k];
        // Bin 28 always breaks. A line of a higher peak breaks when that peak looks irregular (its
        // position is past bin 14, it holds no more lines than the peak below, or it holds fewer
        // than a quarter of all the lines below it), and then only when few of its lines start
        // small or the next line drops back to a lower peak.
        bool brk = index[k] == 28;
        if (!brk && c > 0) {
          const bool irregular =
              peaks.position[c] > 14 || counted[c] <= counted[c - 1] || 4 * counted[c] < lower_total[c];
          // small_peak means more than about a sixth of the peak's counted lines carry
          // kOutSmallStart; e.g. 12 lines with 3 such lines gives div_round 2 < 3.
          const bool small_peak = div_round(counted[c], 6) < small[c];
          const bool next_lower = k + 1 < n && assigned[k + 1] < c;
          brk = irregular && (!small_peak || next_lower);
        }
        if (brk) l.flags |= kBreakFlags;
      }
    } else {
      for (int i = run; i < run_end; ++i) {
        TextLineRecord& l = line_at(i);
        if (smallest == 0 || l.height < smallest) smallest = l.height;
        if (i == first) continue;
        const TextLineRecord& prev = line_at(i - 1);
        const int gap = l.gap_above - l.height;
        // In the fallback, the clearance gap_above - height breaks when it exceeds 4/3 of the
        // smallest height (smallest 30, clearance 45 > 40). Otherwise a widened gap or a shrunken
        // height breaks only if the clearance exceeds 1.5 times the previous line's clearance.
        bool brk = gap > 4 * smallest / 3;
        if (!brk && prev.gap_above > 0 && i - 1 >= first) {
          const bool wider = prev.gap_above * 4 / 3 < l.gap_above || l.height * 4 / 3 < prev.height;
          brk = wider && (prev.gap_above - prev.height) * 3 / 2 < gap;
        }
        if (brk) l.flags |= kBreakFlags;
      }
    }
    // smallest carries over to later runs, so a run of large type is judged against the least
    // height seen earlier in the block.
    for (int i = run; i < run_end; ++i)
      if (smallest == 0 || line_at(i).height < smallest) smallest = line_at(i).height;
    run = run_end;
  }
}

namespace {

// ---- columns of one sub-block ----------------------------------------------------------

struct Cluster {
  // sum, count and mean track the edge positions gathered so far; the integer mean is recomputed
  // after each addition.
  int sum = 0;
  int count = 0;
  int mean = 0;
  int first = 0;  // positions in the piece's line list
  int last = 0;
  int rank = 0;
  int scores[2][2] = {};  // [spacing break][left, right]
};

// A piece keeps at most this many lines; analyse_columns stops collecting lines there.
constexpr int kMaxPieceLines = 256;
// Once this many clusters exist, further edges that match no cluster are folded into the last one.
constexpr int kMaxClusters = 64;

// A one-character word of '*', 'o' or the byte 139.
bool bullet_word(const TextWordRecord& w) {
  const uint8_t c = w.length ? text_of(w)[0] : 0;
  return w.length == 1 && (c == '*' || c == 'o' || c == 139);
}

// Letters and digits of words [from, to), uncertain words skipped.
int count_letters(const TextLineRecord& l, int from, int to, bool left_sweep) {
  // The left sweep counts a bullet word on a bullet line as one letter, and the right sweep counts
  // a lone '-', '*', ']' or ')' joined to the word before as one. A column of list marks or
  // closing signs therefore still counts as text.
  int n = 0;
  for (int k = from; k < to; ++k) {
    const TextWordRecord& w = l.words[k];
    if (w.flags & kWordUncertain) continue;
    const uint8_t* text = text_of(w);
    if (left_sweep && has(l, kOutBullet) && bullet_word(w)) {
      ++n;
      continue;
    }
    if (!left_sweep && w.length == 1 && k > 0 && (l.words[k - 1].flags & kWordJoined) &&
        (text[0] == '-' || text[0] == '*' || text[0] == ']' || text[0] == ')')) {
      ++n;
      continue;
    }
    for (int i = 0; i < w.length; ++i)
      if (is_letter_or_digit(text[i])) ++n;
  }
  return n;
}

// The word boundary of line l at a cluster edge: the index of the first
// word beyond it (right sweep: words [b, n) lie beyond; left sweep: words
// [0, b)); -1 when there is none. *wide tells the wider rule found it.
int edge_boundary(const TextLineRecord& l, int edge, int half, bool right_sweep, bool* wide) {
  *wide = false;
  const int n = l.word_count;
  // An edge within half of a word's right (or left) edge wins first: with edge 1000 and half 10,
  // word rights 400, 995, 1300 give 2. Failing that, the first word crossing past edge + half
  // gives its own index with *wide set (rights 400, 900, 1300 give 2), and the result is -1 if
  // even the first word crosses.
  if (right_sweep) {
    for (int k = 0; k < n; ++k)
      if (std::abs(l.words[k].right - edge) <= half) return k + 1;
    for (int k = 0; k < n; ++k)
      if (l.words[k].right > edge + half) {
        if (k == 0) return -1;
        *wide = true;
        return k;
      }
    return -1;
  }
  for (int k = n - 1; k >= 0; --k)
    if (std::abs(l.words[k].left - edge) <= half) return k;
  for (int k = n - 1; k >= 0; --k)
    if (l.words[k].left < edge - half) {
      if (k == n - 1) return -1;
      *wide = true;
      return k + 1;
    }
  return -1;
}

// Returns true when a line was cut.
bool sweep_columns(const int* lines, int m, int t, bool right_sweep) {
  Cluster clusters[kMaxClusters];
  int cluster_count = 0;
  int cluster_of[kMaxPieceLines];
  const int half = t / 2;
  for (int p = 0; p < m; ++p) {
    const TextLineRecord& l = line_at(lines[p]);
    const int edge = right_sweep ? l.right : l.left;
    // Each edge joins the first cluster whose current mean is within half the mean line height, so
    // the clustering depends on line order.
    int c = 0;
    while (c < cluster_count && std::abs(clusters[c].mean - edge) > half) ++c;
    if (c == cluster_count) {
      if (cluster_count == kMaxClusters) {
        c = cluster_count - 1;
      } else {
        clusters[cluster_count++] = Cluster{};
        clusters[c].first = p;
      }
    }
    Cluster& cl = clusters[c];
    cl.sum += edge;
    ++cl.count;
    cl.mean = cl.sum / cl.count;
    cl.last = p;
    cluster_of[p] = c;
  }
  // Ranks: right edges from the rightmost, left edges from the leftmost.
  for (int c = 0; c < cluster_count; ++c) {
    int rank = 0;
    for (int o = 0; o < cluster_count; ++o) {
      const bool before = right_sweep ? clusters[o].mean > clusters[c].mean : clusters[o].mean < clusters[c].mean;
      if (before || (clusters[o].mean == clusters[c].mean && o < c)) ++rank;
    }
    clusters[c].rank = rank;
  }
  // A cluster counts when it has more than 4 lines filling at least two thirds of the piece lines
  // it spans, or more than 8 filling a third. So 5 lines over a span of 7 pass (15 >= 14), as do 9
  // over a span of 27.
  auto significant = [&](const Cluster& cl) {
    const int span = cl.last - cl.first + 1;
    return (cl.count > 4 && 3 * cl.count >= 2 * span) || (cl.count > 8 && 3 * cl.count >= span);
  };
  bool cut = false;
  for (int c = 0; c < cluster_count; ++c) {
    const Cluster& cl = clusters[c];
    if (!significant(cl)) continue;
    // Only inner clusters (rank > 0) can cut: the lines of clusters further out are checked for
    // what lies beyond this edge.
    if (cl.rank > 0) {
      int examined = 0, nonzero = 0;
      int counts[kMaxPieceLines];
      int bounds[kMaxPieceLines];
      for (int p = 0; p < m; ++p) {
        bounds[p] = -1;
        counts[p] = 0;
        if (clusters[cluster_of[p]].rank >= cl.rank) continue;
        const TextLineRecord& l = line_at(lines[p]);
        bool wide = false;
        const int b = edge_boundary(l, cl.mean, half, right_sweep, &wide);
        // n starts at 1, so a line with no boundary at this edge counts as having letters beyond
        // and weighs against a cut; a boundary found by the wider rule adds one more.
        int n = 1;
        if (b >= 0) {
          n = right_sweep ? count_letters(l, b, l.word_count, false) : count_letters(l, 0, b, true);
          if (wide) ++n;
        }
        bounds[p] = b;
        counts[p] = n;
        ++examined;
        if (n) ++nonzero;
      }
      // A cut happens only when at most a third of the examined lines have anything beyond the
      // edge (e.g. 9 examined, 3 nonzero). Then each line with fewer than 3 letters beyond loses
      // those words.
      if (examined > 0 && 3 * nonzero <= examined) {
        for (int p = 0; p < m; ++p) {
          if (clusters[cluster_of[p]].rank >= cl.rank || bounds[p] < 0 || counts[p] >= 3) continue;
          TextLineRecord& l = line_at(lines[p]);
          const int b = bounds[p];
          // Never cut through a word of the text.
          if (b > 0 && b < l.word_count && (l.words[b - 1].flags & kWordJoined)) continue;
          // The right sweep keeps words [0, b); the left sweep drops words [0, b) by moving the
          // words pointer. A boundary at 0 or at the word count would empty the line or keep it
          // whole, so it is passed over.
          if (right_sweep) {
            if (b <= 0 || b >= l.word_count) continue;
            l.word_count = static_cast<int16_t>(b);
          } else {
            if (b <= 0 || b >= l.word_count) continue;
            l.words += b;
            l.word_count = static_cast<int16_t>(l.word_count - b);
          }
          analyse_output_line(&l);
          cut = true;
        }
      }
    }
    // A right-edge cluster of more than 3 lines is justified when at most an eighth of its lines
    // are ragged. A line is ragged when it ends left of the previous piece line by more than half,
    // or starts small and ends right of that line by more than half.
    if (right_sweep && cl.count > 3) {
      int ragged = 0;
      for (int p = 0; p < m; ++p) {
        if (cluster_of[p] != c || p == 0) continue;
        const TextLineRecord& l = line_at(lines[p]);
        const TextLineRecord& prev = line_at(lines[p - 1]);
        if (l.right < prev.right - half || (has(l, kOutSmallStart) && l.right > prev.right + half)) ++ragged;
      }
      if (8 * ragged <= cl.count)
        for (int p = 0; p < m; ++p)
          if (cluster_of[p] == c) line_at(lines[p]).flags |= kOutJustified;
    }
  }
  // The right sweep stops here. The left sweep runs after it, so it sees the lines as cut and the
  // kOutJustified flags set above.
  if (right_sweep) return cut;

  // Left sweep: ranks and column scores.
  for (int p = 0; p < m; ++p) {
    // column_rank is assigned in this same loop, so the comparison with prev.column_rank below
    // sees the previous line's new rank.
    TextLineRecord& l = line_at(lines[p]);
    Cluster& cl = clusters[cluster_of[p]];
    l.column_rank = clamp_u8(cl.rank);
    if (has(l, kOutBulletDash)) l.flags |= kOutParagraphStart;
    // left collects signs of a fresh start: bullets or numbers, a mostly-small line followed by a
    // small start, and a line longer than its predecessor (2 if justified). right collects signs
    // of continuing: the same rank as the line before, and a small start.
    int left = 0, right = 0;
    if (has(l, kOutBullet | kOutNumbered)) ++left;
    if (p + 1 < m) {
      const TextLineRecord& next = line_at(lines[p + 1]);
      if (has(l, kOutMostlySmall) && has(next, kOutSmallStart) && !has(next, kOutLeftAligned)) ++left;
    }
    if (p > 0) {
      const TextLineRecord& prev = line_at(lines[p - 1]);
      if (prev.right < l.right) left += has(l, kOutJustified) ? 2 : 1;
      if (prev.column_rank == l.column_rank) ++right;
    }
    if (has(l, kOutSmallStart)) ++right;
    // Votes are summed per cluster, split by whether the line is a spacing break.
    const int which = has(l, kOutSpacingBreak) ? 1 : 0;
    cl.scores[which][0] += left;
    cl.scores[which][1] += right;
  }
  for (int p = 0; p < m; ++p) {
    TextLineRecord& l = line_at(lines[p]);
    const Cluster& cl = clusters[cluster_of[p]];
    // Each line takes its cluster's totals from the row chosen by kOutBlockStart, clamped to
    // int16. It becomes a column and paragraph start when right_score falls below left_score.
    const int which = has(l, kOutBlockStart) ? 1 : 0;
    l.left_score = static_cast<int16_t>(std::min(cl.scores[which][0], 32767));
    l.right_score = static_cast<int16_t>(std::min(cl.scores[which][1], 32767));
    if (l.right_score < l.left_score) l.flags |= kOutColumnStart | kOutParagraphStart;
  }
  return cut;
}

}  // namespace

// Collects up to 256 kept lines with words and uses their mean height as the clustering tolerance
// (heights 30, 34 and 38 give 34, half 17). Runs the right sweep before the left one and returns
// whether any line was cut.
bool analyse_columns(int first, int count) {
  // The piece's first line opens a sub-block and a paragraph even if it holds no words.
  line_at(first).flags |= kOutSubBlockStart | kOutParagraphStart;
  int lines[kMaxPieceLines];
  int m = 0;
  int sum = 0;
  for (int i = first; i < first + count && m < kMaxPieceLines; ++i) {
    const TextLineRecord& l = line_at(i);
    if (!kept(l) || l.word_count <= 0) continue;
    lines[m++] = i;
    sum += l.height;
  }
  if (m == 0) return false;
  const int t = sum / m;
  bool cut = sweep_columns(lines, m, t, true);
  cut |= sweep_columns(lines, m, t, false);
  return cut;
}

// Cuts the block into pieces wherever consecutive heights leave percent_of range 67..150, e.g. a
// height of 30 after 50, and analyses each piece's columns separately.
void split_block_by_height(int first, int count) {
  bool changed = false;
  int piece = first;
  for (int i = first + 1; i <= first + count; ++i) {
    bool split = i == first + count;
    if (!split) {
      const int p = percent_of(line_at(i).height, line_at(i - 1).height);
      split = p < 67 || p > 150;
    }
    if (!split) continue;
    changed |= analyse_columns(piece, i - piece);
    piece = i;
  }
  // Cuts change line extents, so page extents are rebuilt. walk_blocks reads left_ref as it
  // advances, so later blocks are found from the rebuilt values.
  if (changed) block_extents();
}

namespace {

// ---- centred and right-aligned runs ------------------------------------------------------

struct RunKind {
  // run_flag is set on the lines of an accepted run; every line after the first must carry
  // pair_flag to extend it.
  uint32_t run_flag;
  uint32_t pair_flag;
  int least_lines;  // a run of this many lines or fewer is taken out
  bool centred;
};

// A line that overlaps its predecessor horizontally in the same nonzero class, without a block
// start, continues it and cannot begin a run.
bool continues_previous(int p, int first) {
  if (p <= first) return false;
  const TextLineRecord& l = line_at(p);
  const TextLineRecord& prev = line_at(p - 1);
  if (l.font_class == 0 || l.font_class != prev.font_class || has(l, kOutBlockStart)) return false;
  return l.left < prev.right && prev.left < l.right;
}

// Expects q >= 1. A tabular or block-start line, a change of class or a hard break splits a run
// into segments.
bool run_boundary(int q) {
  const TextLineRecord& l = line_at(q);
  return has(l, kOutTabular | kOutBlockStart) || l.font_class != line_at(q - 1).font_class || l.gap_above < 0;
}

// Decides whether a marked run stays. A right run needs more than 3 distinct column ranks among
// lines that do not start with a sign, and then gets a common span and indents measured from its
// leftmost line.
void judge_run(const RunKind& kind, int first, int end) {
  int ranks[256];
  int distinct = 0;
  int greatest_cells = 0;
  int least_left = 0x7FFF;
  for (int i = first; i < end; ++i) {
    const TextLineRecord& l = line_at(i);
    greatest_cells = std::max<int>(greatest_cells, l.cells);
    least_left = std::min<int>(least_left, l.left);
    if (!kind.centred && has(l, kOutStartsWithSign)) continue;
    bool seen = false;
    for (int k = 0; k < distinct; ++k) seen |= ranks[k] == l.column_rank;
    if (!seen && distinct < 256) ranks[distinct++] = l.column_rank;
  }
  bool stays;
  if (!kind.centred) {
    stays = distinct > 3;
    if (stays)
      for (int i = first; i < end; ++i) {
        TextLineRecord& l = line_at(i);
        l.span = clamp_u8(greatest_cells);
        l.indent = clamp_u8(gap_in_cells(l.left_ref, least_left, l.pitch));
      }
  } else {
    // For centred runs, each sharp height change between two classified neighbours adds 2 to the
    // rank count, and a total above 2 keeps the run.
    int k = distinct;
    for (int i = first + 1; i < end; ++i) {
      const TextLineRecord& a = line_at(i - 1);
      const TextLineRecord& b = line_at(i);
      if (!a.font_class || !b.font_class) continue;
      const int p = percent_of(b.height, a.height);
      if (p > 150 || p < 67) k += 2;
    }
    stays = k > 2;
    if (!stays) {
      const TextLineRecord& last = line_at(end - 1);
      // Otherwise, a last line with right_score of 8 or more rejects the run, and a run at page
      // end or before a hard break stays as a short centred run.
      if (last.right_score >= 8) {
        stays = false;
      } else if (end >= line_total() || line_at(end).gap_above < 0) {
        stays = true;
        for (int i = first; i < end; ++i) line_at(i).flags |= kOutCentredShort;
      } else {
        const int smaller = std::min(last.height, line_at(end).height);
        const int larger = std::max(last.height, line_at(end).height);
        // Otherwise the lines that follow give an extent, up to a hard break or until their summed
        // gaps reach 5 times the smaller height. The run stays when its last line's doubled centre
        // is within the larger height of that extent's: last 100..500 against 80..540 gives |600 -
        // 620| = 20, kept with height 30.
        int left = 0x7FFF, right = -0x8000, gaps = 0;
        for (int j = end; j < line_total(); ++j) {
          const TextLineRecord& f = line_at(j);
          if (f.gap_above < 0) break;
          if (j > end) gaps += f.gap_above;
          if (gaps >= 5 * smaller) break;
          left = std::min<int>(left, f.left);
          right = std::max<int>(right, f.right);
        }
        stays = std::abs((last.left + last.right) - (left + right)) <= larger;
      }
    }
    if (stays)
      for (int i = first; i < end; ++i) {
        TextLineRecord& l = line_at(i);
        l.span = clamp_u8(greatest_cells);
        l.first_offset = 0;
        l.indent = 0;
      }
  }
  // A rejected run loses its run flag and any short-centred mark.
  if (!stays)
    for (int i = first; i < end; ++i) line_at(i).flags &= ~(kind.run_flag | kOutCentredShort);
}

// Scans for runs: a run begins at a line whose next line carries the pair flag, and extends while
// lines keep that flag.
void find_runs(const RunKind& kind, int first, int count) {
  const int end = first + count;
  int p = first;
  while (p + 1 < end) {
    const TextLineRecord& start = line_at(p);
    const bool can_start = has(line_at(p + 1), kind.pair_flag) && !has(start, kOutTabular) &&
                           !(kind.centred && has(start, kOutBullet)) && !continues_previous(p, first);
    if (!can_start) {
      ++p;
      continue;
    }
    int last_boundary = -1;
    bool ended_at_boundary = false;
    int q = p + 1;
    for (; q < end && has(line_at(q), kind.pair_flag); ++q) {
      if (!run_boundary(q)) continue;
      // At each boundary, the segment since the last boundary (or the start) ends the run there
      // when it spans more than one line and every line after its first is left-aligned.
      const int segment = last_boundary >= 0 ? last_boundary : p;
      bool justified = q - segment > 1;
      for (int i = segment + 1; i < q && justified; ++i) justified = has(line_at(i), kOutLeftAligned);
      if (justified) {
        ended_at_boundary = true;
        break;
      }
      last_boundary = q;
    }
    if (!ended_at_boundary && q < end && run_boundary(q)) ended_at_boundary = true;
    const bool page_end = q >= line_total();
    int run_end = q;
    // A run that ran out without a closing boundary, away from page end, falls back to its last
    // inner boundary. The lines past that boundary are skipped, because p jumps to q.
    if (last_boundary >= 0 && !ended_at_boundary && !page_end) run_end = last_boundary;
    const bool taken_out = run_end < q;
    // Short runs are skipped whole: a centred run needs 2 lines and a right run 6.
    if (run_end - p <= kind.least_lines) {
      p = q;
      continue;
    }
    for (int i = p; i < run_end; ++i) line_at(i).flags |= kind.run_flag;
    // When a centred run was cut short, the line after it opens a paragraph if the run's first
    // line did.
    if (kind.centred && taken_out && has(line_at(p), kOutParagraphStart) && run_end < end)
      line_at(run_end).flags |= kOutParagraphStart;
    judge_run(kind, p, run_end);
    p = q;
  }
}

}  // namespace

void find_centred_runs(int first, int count) {
  find_runs(RunKind{kOutCentred, kOutCentredPair, 1, true}, first, count);
}

void find_right_aligned_runs(int first, int count) {
  find_runs(RunKind{kOutRightRun, kOutRightAligned, 5, false}, first, count);
}

namespace {

// ---- spans -------------------------------------------------------------------------------

}  // namespace

// Gives each paragraph a common span and justification. A paragraph runs from a plain paragraph
// start to the next line carrying a run, table or paragraph flag.
void set_block_spans(int first, int count) {
  const int end = first + count;
  int class_span[256] = {};
  constexpr uint32_t kRunEnd = kOutRightRun | kOutCentred | kOutTabular | kOutParagraphStart;
  for (int i = first; i < end; ++i) {
    const TextLineRecord& s = line_at(i);
    if (!has(s, kOutParagraphStart) || has(s, kOutTabular | kOutCentred | kOutRightRun)) continue;
    int j = i + 1;
    while (j < end && !has(line_at(j), kRunEnd)) ++j;
    int span = 0;
    bool justified = false;
    for (int k = i; k < j; ++k) {
      span = std::max<int>(span, line_at(k).cells);
      justified |= has(line_at(k), kOutJustified);
    }
    for (int k = i; k < j; ++k) {
      TextLineRecord& l = line_at(k);
      l.span = clamp_u8(span);
      if (justified) l.flags |= kOutJustified;
    }
    // Inside a justified paragraph, a line that ends left of the one before makes the next line a
    // hanging paragraph start, unless either of the two is right-aligned.
    if (justified)
      for (int k = i + 1; k + 1 < j; ++k) {
        const TextLineRecord& l = line_at(k);
        TextLineRecord& next = line_at(k + 1);
        if (l.right < line_at(k - 1).right && !has(l, kOutRightAligned) && !has(next, kOutRightAligned))
          next.flags |= kOutHanging | kOutParagraphStart;
      }
    const int fc = s.font_class;
    // class_span keeps the widest paragraph span per font class. Each line then gets, as
    // right_min, the span of the class of the latest preceding untabled paragraph start, or 0
    // before the first.
    class_span[fc] = std::max(class_span[fc], span);
    i = j - 1;
  }
  int right_min = 0;
  for (int i = first; i < end; ++i) {
    TextLineRecord& l = line_at(i);
    if (has(l, kOutParagraphStart) && !has(l, kOutTabular)) right_min = class_span[l.font_class];
    l.right_min = clamp_u8(right_min);
  }
}

namespace {

// ---- page passes ------------------------------------------------------------------------

}  // namespace

// Groups the page's lines into extents and writes their common left_ref and right_ref. Centred and
// right-run lines are left out of the extent but still receive it.
void block_extents() {
  OutputTables& t = tables();
  const EngineState& e = engine_state();
  const int n = t.lines_used;
  const int far = 3 * dpi() / 2;
  int run = 0;
  int least = t.horizontal_extent;
  int greatest = -0x8000;
  for (int i = 0; i < n; ++i) {
    const TextLineRecord& l = t.lines[i];
    if (!has(l, kOutCentred | kOutRightRun)) {
      least = std::min<int>(least, l.left);
      greatest = std::max<int>(greatest, l.right);
    }
    bool ends = i + 1 == n;
    if (!ends) {
      const TextLineRecord& next = t.lines[i + 1];
      ends = next.gap_above < 0;
      // In layout mode 0, a block start or a line flagged to break after ends the extent only when
      // the next line reaches more than 3 * dpi / 2 beyond it on either side.
      if (!ends && e.layout_mode == 0 && (has(next, kOutBlockStart) || has(l, kOutBreakFollows)))
        ends = next.right < greatest - far || next.left < least - far;
    }
    if (!ends) continue;
    // An extent with no counted line keeps least at horizontal_extent and greatest at -0x8000, so
    // its lines keep their old refs.
    if (least < greatest)
      for (int k = run; k <= i; ++k) {
        t.lines[k].left_ref = static_cast<int16_t>(least);
        t.lines[k].right_ref = static_cast<int16_t>(greatest);
      }
    run = i + 1;
    least = t.horizontal_extent;
    greatest = -0x8000;
  }
}

namespace {

// The paragraph's text ends a sentence: its last byte, past trailing
// closing marks, is one of ".!?:;" and not the end of an ellipsis.
bool ends_sentence(const TextLineRecord& l) {
  if (l.word_count <= 0) return false;
  const TextWordRecord& w = l.words[l.word_count - 1];
  const uint8_t* text = text_of(w);
  int i = w.length - 1;
  auto closing = [](uint8_t c) { return c == ')' || c == ']' || c == '"' || c == '\'' || c == 148 || c == 146; };
  while (i >= 0 && closing(text[i])) --i;
  // A final '.' often stands as a word of its own: look into the word before.
  if (i < 0) return false;
  // In 'end.' the '.' follows 'd' and ends a sentence; in '...' the final '.' follows another '.'
  // and does not.
  const uint8_t c = text[i];
  if (!std::strchr(".!?:;", c)) return false;
  if (i > 0) return text[i - 1] != '.';
  if (l.word_count >= 2) {
    const TextWordRecord& before = l.words[l.word_count - 2];
    return before.length == 0 || text_of(before)[before.length - 1] != '.';
  }
  return true;
}

}  // namespace

// Settles paragraph starts and continuations over the whole page in several passes, each reading
// the flags the previous one left; the last pass marks tabular regions from word spacing.
void mark_paragraphs() {
  OutputTables& t = tables();
  const int n = t.lines_used;
  // Normalise first: tables carry no paragraph marks, centred and right runs carry no paragraph or
  // continuation flags, starts carry no table flag, and any other kept line becomes a
  // continuation. Dropped lines without these flags are left as they are.
  for (int i = 0; i < n; ++i) {
    TextLineRecord& l = t.lines[i];
    if (has(l, kOutTabular))
      l.flags &= ~(kOutParagraphStart | kOutContinuation | kOutCentredPair);
    else if (has(l, kOutCentred | kOutRightRun))
      l.flags &= ~(kOutParagraphStart | kOutContinuation);
    else if (has(l, kOutParagraphStart))
      l.flags &= ~(kOutTabular | kOutContinuation);
    else if (kept(l))
      l.flags |= kOutContinuation;
  }

  // Paragraphs that stand, and those that are plain lines.
  for (int i = 0; i < n; ++i) {
    TextLineRecord& s = t.lines[i];
    if (!has(s, kOutParagraphStart) || has(s, kOutBullet)) continue;
    // Following continuations belong to the start. A line that is not a continuation still joins
    // when it is kept, has a negative gap_above, shares the class, and has a ref width within
    // 81..119 percent, with both its left and the previous line's right within a line height of
    // the refs. A joined line passes its justified flag to the start.
    int j = i + 1;
    for (; j < n; ++j) {
      TextLineRecord& l = t.lines[j];
      if (has(l, kOutContinuation)) continue;
      const TextLineRecord& prev = t.lines[j - 1];
      const int p = percent_of(prev.right_ref - prev.left_ref, l.right_ref - l.left_ref);
      const bool joins = kept(l) && l.gap_above < 0 && l.font_class == prev.font_class && p >= 81 && p <= 119 &&
                         prev.right_ref - prev.right < l.height && l.left - l.left_ref < l.height;
      if (!joins) break;
      l.flags = (l.flags & ~(kOutParagraphStart | kOutBlockStart)) | kOutContinuation;
      s.flags = (s.flags & ~kOutJustified) | (l.flags & kOutJustified);
    }
    // score is the line count at which the group is demoted to plain lines. It starts at 2 for a
    // strong left score (else 1), gains 2 per wide right-leaning line, and gains 1 per line not
    // marked only as a centred pair.
    int score = (s.left_score > 2 && s.left_score > 2 * s.right_score) ? 2 : 1;
    int small = has(s, kOutJustified) ? 1 : 0;
    for (int k = i + 1; k < j; ++k) {
      const TextLineRecord& l = t.lines[k];
      if (l.span > s.right_min / 2 && l.right_score > 3 * l.left_score) score += 2;
      if ((l.flags & (kOutCentredPair | kOutRightAligned | kOutLeftAligned)) != kOutCentredPair) score += 1;
      if ((l.flags & (kOutMostlySmall | kOutSmallStart)) == (kOutMostlySmall | kOutSmallStart)) small += 2;
    }
    const int examined = j - i - 1;
    // With no small lines, a sentence ending doubles score; with small lines and more than one
    // following line, score becomes 2 * (score + small). E.g. a start score of 1 plus two plain
    // lines makes 3, and a final '.' makes 6.
    if (small == 0) {
      if (ends_sentence(t.lines[j - 1])) score *= 2;
    } else if (examined > 1) {
      score = 2 * (score + small);
    }
    // Marks are removed when the group has at least score lines: in the example, 3 lines against 6
    // stay a paragraph, but without the final '.' score is 3 and they become plain lines.
    if (j - i >= score)
      for (int k = i; k < j; ++k) t.lines[k].flags &= ~(kOutParagraphStart | kOutContinuation);
    i = j - 1;
  }

  // A justified plain line before a paragraph start that continues it.
  for (int i = 0; i + 1 < n;) {
    // A plain justified line takes over the start of the same-class line after it when that line
    // is justified and right-aligned, or left-aligned and no more than a quarter height past it.
    // The loop then steps back two lines so the earlier pairs are judged again with the changed
    // flags.
    TextLineRecord& l = t.lines[i];
    TextLineRecord& next = t.lines[i + 1];
    const bool plain_justified = has(l, kOutJustified) && !has(l, kOutParagraphStart | kOutContinuation);
    bool follows = false;
    if (plain_justified && next.font_class == l.font_class && !has(next, kOutBlockStart)) {
      const uint32_t justified_start = kOutJustified | kOutParagraphStart | kOutRightAligned;
      const uint32_t left_start = kOutParagraphStart | kOutLeftAligned;
      follows = (next.flags & justified_start) == justified_start ||
                ((next.flags & left_start) == left_start && next.right <= l.right + l.height / 4);
    }
    if (follows) {
      next.flags = (next.flags & ~kOutParagraphStart) | kOutContinuation;
      l.flags |= kOutParagraphStart;
      i = std::max(0, i - 2);  // never before the first line
      continue;
    }
    ++i;
  }

  // A justified start shorter than its successor.
  for (int i = 0; i + 1 < n; ++i) {
    // A justified start narrower than the continuation after it gives that line a start of its
    // own, with the same right_min, unless that line starts small in the same class.
    TextLineRecord& s = t.lines[i];
    TextLineRecord& next = t.lines[i + 1];
    if (!has(s, kOutParagraphStart) || !has(s, kOutJustified)) continue;
    if (s.right - s.left >= next.right - next.left) continue;
    if (!has(next, kOutContinuation) || has(next, kOutRightAligned)) continue;
    if (!has(next, kOutSmallStart) || next.font_class != s.font_class) {
      next.flags = (next.flags & ~kOutContinuation) | kOutParagraphStart;
      next.right_min = s.right_min;
    }
  }

  // Chained starts share a justified right edge.
  int previous = -1;
  // prev_start links each start to the previous one on the page. A plain start after a justified
  // one of the same class and rank, reaching at least its right edge, becomes justified and is
  // clipped to it. A justified start then spreads justification back along the chain over plain
  // starts whose right lies between its left and right, and stops at the first start that does not
  // fit or is already justified.
  for (int i = 0; i < n; ++i) {
    TextLineRecord& s = t.lines[i];
    if (!has(s, kOutParagraphStart)) continue;
    s.prev_start = static_cast<int16_t>(previous);
    if (previous >= 0) {
      const TextLineRecord& p = t.lines[previous];
      if (!has(s, kOutJustified) && has(p, kOutJustified) && p.font_class == s.font_class &&
          p.column_rank == s.column_rank && s.right >= p.right) {
        s.flags |= kOutJustified;
        s.right = p.right;
      }
    }
    if (has(s, kOutJustified))
      for (int k = s.prev_start; k >= 0; k = t.lines[k].prev_start) {
        TextLineRecord& e = t.lines[k];
        if (has(e, kOutJustified) || e.font_class != s.font_class || e.column_rank != s.column_rank ||
            e.right < s.left || e.right > s.right)
          break;
        e.flags |= kOutJustified;
        e.right = s.right;
      }
    previous = i;
  }

  // Tabular runs from the gap statistics.
  for (int i = 0; i < n; ++i) {
    // Each start and the lines up to the next break, column or paragraph start are tested as a gap
    // table. For each line, the width gained over the line before is spent on its words, each plus
    // line_pitch; every word reached while width remains adds (w + 2) / 2, that is 1, 1, 2, 2, 3
    // and so on.
    if (!has(t.lines[i], kOutParagraphStart)) continue;
    int j = i + 1;
    while (j < n && !has(t.lines[j], kOutSpacingBreak | kOutColumnStart | kOutParagraphStart)) ++j;
    const int after = j - i - 1;
    // A start with nothing after it is no table.
    if (after <= 0) continue;
    int b = 0, k = 0;
    for (int q = i + 1; q < j; ++q) {
      const TextLineRecord& l = t.lines[q];
      const TextLineRecord& prev = t.lines[q - 1];
      int remainder = (l.right - l.left) - (prev.right - prev.left);
      int score = 0;
      for (int w = 0; w < l.word_count; ++w) {
        remainder -= (l.words[w].right - l.words[w].left) + l.line_pitch;
        if (remainder <= 0) break;
        score += (w + 2) / 2;
      }
      if (score > 0) {
        b += score;
        ++k;
      }
    }
    // b totals those scores and k counts the scoring lines. b * k divided by the number of
    // following lines, rounded, must exceed 10 to make the group tabular: 4 lines scoring 3 each
    // give 12 * 4 / 4 = 12.
    const Fx64 r = fx64_div(b * k, 0, after, 0, 32);
    const int rounded = r.high + static_cast<int>(r.low >> 31);
    if (rounded > 10)
      for (int q = i; q < j; ++q) t.lines[q].flags |= kOutGapTable | kOutTabular;
  }
}

// Sets each paragraph start's first-line offset from a reference line: the next line when its gap
// is positive, else the previous line of the same class, else the start itself. Starts that line
// up are then linked, and each chain takes the offset of largest magnitude.
void first_line_offsets() {
  OutputTables& t = tables();
  const int n = t.lines_used;
  int previous = -1;
  int previous_difference = 0;
  for (int i = 0; i < n; ++i) {
    TextLineRecord& s = t.lines[i];
    if (!has(s, kOutParagraphStart)) continue;
    int ref = i;
    if (i + 1 < n && t.lines[i + 1].gap_above > 0)
      ref = i + 1;
    else if (i > 0 && t.lines[i - 1].font_class == s.font_class)
      ref = i - 1;
    const TextLineRecord& r = t.lines[ref];
    const int half = s.height / 2;
    int offset = 0;
    if (ref != i && has(r, kOutContinuation)) {
      // For fixed-pitch references the offset is the distance times 128 over pitch; otherwise it
      // is the distance in sixths of the reference height, so a start 60 right of a reference 36
      // high gives 10.
      if (has(r, kOutFixedPitch) && r.pitch != 0)
        offset = div_round((s.left - r.left) * 128, r.pitch);
      else
        offset = div_round(s.left - r.left, std::max(1, r.height / 6));
      // A start reaching left of a proportional reference is a hanging line. When a word after its
      // outdented words meets the reference's left within half a height, the offset becomes minus
      // their cells: an unjoined '1.' costs 3, giving -3.
      if (s.left < r.left && !has(r, kOutFixedPitch)) {
        const int rh = r.height / 2;
        int cells = 0, k = 0;
        for (; k < s.word_count && s.words[k].left < r.left - rh; ++k)
          cells += s.words[k].length + ((s.words[k].flags & kWordJoined) ? 0 : 1);
        if (k < s.word_count && std::abs(s.words[k].left - r.left) <= rh) offset = -cells;
      }
    } else if (previous >= 0 && std::abs(t.lines[previous].left - s.left) <= half) {
      // A start with no continuing reference copies the previous start's offset when their lefts
      // are within half a height.
      offset = t.lines[previous].first_offset;
    }
    s.first_offset = static_cast<int16_t>(offset);
    const int difference = s.left - r.left;
    // prev_start is rebuilt here, replacing the chain left by mark_paragraphs. A start links to
    // the previous one when both their lefts and their reference differences agree within half a
    // height.
    s.prev_start = -1;
    if (previous >= 0) {
      const TextLineRecord& p = t.lines[previous];
      if (std::abs(p.left - s.left) <= half && std::abs(difference - previous_difference) <= half) {
        s.prev_start = static_cast<int16_t>(previous);
        // The whole chain, walked back through prev_start, takes whichever of the two offsets is
        // larger in magnitude.
        const int larger = std::abs(p.first_offset) > std::abs(s.first_offset) ? p.first_offset : s.first_offset;
        for (int k = i; k >= 0; k = t.lines[k].prev_start) t.lines[k].first_offset = static_cast<int16_t>(larger);
      }
    }
    previous = i;
    previous_difference = difference;
  }
}

// Averages indents per column rank within each sub-block section. Hanging and indented paragraph
// lines weigh 20 each; other non-run lines weigh 1.
void column_indents() {
  OutputTables& t = tables();
  const int n = t.lines_used;
  for (int section = 0; section < n;) {
    int end = section + 1;
    while (end < n && !has(t.lines[end], kOutSubBlockStart)) ++end;
    // Ranks are tried from 0 upward, and the search ends at the first rank absent from the
    // section, so higher ranks beyond a gap keep their indents.
    for (int rank = 0; rank < 256; ++rank) {
      bool any = false;
      long sum = 0, weights = 0;
      for (int i = section; i < end; ++i) {
        const TextLineRecord& l = t.lines[i];
        if (l.column_rank != rank) continue;
        any = true;
        // A continuation after a hanging start contributes the start's indent minus its negative
        // offset (indent 4 and offset -3 give 7). An indented start with a continuation after it
        // contributes that line's indent plus the offset.
        if (has(l, kOutContinuation) && i > section && t.lines[i - 1].first_offset < 0) {
          const TextLineRecord& p = t.lines[i - 1];
          sum += 20L * (p.indent - p.first_offset);
          weights += 20;
        } else if (has(l, kOutParagraphStart) && l.first_offset > 0) {
          if (i + 1 < end && has(t.lines[i + 1], kOutContinuation)) {
            sum += 20L * (t.lines[i + 1].indent + l.first_offset);
            weights += 20;
          }
        } else if (!has(l, kOutCentred | kOutRightRun)) {
          sum += gap_in_cells(l.left_ref, l.left, l.pitch);
          weights += 1;
        }
      }
      if (!any) break;
      // A rank whose lines are all runs or unpaired starts has no weight and keeps its indents.
      if (weights <= 0) continue;
      const int indent = div_round(static_cast<int>(sum), static_cast<int>(weights));
      for (int i = section; i < end; ++i)
        if (t.lines[i].column_rank == rank) t.lines[i].indent = clamp_u8(indent);
    }
    section = end;
  }
}

// Working from the last start back, gives the starts that agree with a head start the greatest
// right_min among them; each start is settled only once.
void chain_paragraph_margins() {
  OutputTables& t = tables();
  // A page has at most some 1100 line slots (the line finder's 1024 lines
  // plus blocks); starts past this bound are not chained.
  constexpr int kChainLines = 4096;
  const int n = std::min(t.lines_used, kChainLines);
  uint8_t done[kChainLines] = {};
  for (int head = n - 1; head >= 0; --head) {
    const TextLineRecord& h = t.lines[head];
    if (!has(h, kOutParagraphStart) || done[head]) continue;
    // Agreement needs two of three: right_min within 90..110 percent of the head's, ref width
    // likewise, or the same class. Each start is judged against the head only, not against the
    // other starts.
    auto agrees = [&](const TextLineRecord& s) {
      int votes = 0;
      const int a = percent_of(s.right_min, h.right_min);
      if (a > 90 && a <= 110) ++votes;
      const int b = percent_of(s.right_ref - s.left_ref, h.right_ref - h.left_ref);
      if (b > 90 && b <= 110) ++votes;
      if (s.font_class == h.font_class) ++votes;
      return votes >= 2;
    };
    int greatest = 0;
    for (int i = head; i >= 0; --i)
      if (has(t.lines[i], kOutParagraphStart) && !done[i] && agrees(t.lines[i]))
        greatest = std::max<int>(greatest, t.lines[i].right_min);
    for (int i = head; i >= 0; --i)
      if (has(t.lines[i], kOutParagraphStart) && !done[i] && agrees(t.lines[i])) {
        t.lines[i].right_min = clamp_u8(greatest);
        done[i] = 1;
      }
  }
}

// Centres a centred or block-start line outside paragraphs onto a neighbouring paragraph: the next
// line if it starts one (or, when that line is dropped, the line after it), else a previous start
// or continuation.
void centre_paragraph_lines() {
  OutputTables& t = tables();
  const int n = t.lines_used;
  for (int i = 0; i < n; ++i) {
    TextLineRecord& l = t.lines[i];
    if (!kept(l) || !has(l, kOutCentred | kOutBlockStart) || has(l, kOutParagraphStart | kOutContinuation))
      continue;
    int nb = -1;
    if (i + 1 < n && has(t.lines[i + 1], kOutParagraphStart | kOutDropped)) {
      nb = kept(t.lines[i + 1]) ? i + 1 : (i + 2 < n ? i + 2 : -1);
    } else if (i > 0 && has(t.lines[i - 1], kOutParagraphStart | kOutContinuation)) {
      nb = i - 1;
    }
    if (nb < 0) continue;
    const TextLineRecord& b = t.lines[nb];
    // The paragraph must be at least as wide as the line, and a same-class line aligned on the
    // paragraph's left edge is not centred.
    if (b.right_min < l.cells || b.right_min < l.span) continue;
    if (b.font_class == l.font_class && (std::abs(l.left - b.left_ref) < l.height || std::abs(l.left - b.left) < l.height))
      continue;
    // Symmetry holds when the doubled centres differ, less a ninth of the width difference, by
    // under either height. A short centred run skips this test.
    auto symmetric = [&](int left, int right) {
      const int d = std::abs((l.left + l.right) - (left + right)) - std::abs((l.right - l.left) - (right - left)) / 9;
      return d < l.height || d < b.height;
    };
    if (!has(l, kOutCentredShort) && !symmetric(b.left_ref, b.right_ref) && !symmetric(b.left, b.right)) continue;
    // Centring spreads over the adjacent centred lines: backward only when the line is already
    // centred and the paragraph lies below, forward always. Each of these lines takes the
    // paragraph's indent, its right_min as span, and its first_offset.
    int from = i;
    if (nb > i && has(l, kOutCentred))
      while (from > 0 && has(t.lines[from - 1], kOutCentred)) --from;
    int to = i + 1;
    while (to < n && has(t.lines[to], kOutCentred)) ++to;
    for (int k = from; k < to; ++k) {
      TextLineRecord& c = t.lines[k];
      c.flags |= kOutCentred;
      c.indent = b.indent;
      c.span = b.right_min;
      c.first_offset = b.first_offset;
    }
  }
}

// Finds up to three spacing levels per font class from the gaps of continuation lines, and records
// them in class_count and in each line's selector bits.
void assign_spacing_levels() {
  OutputTables& t = tables();
  const int n = t.lines_used;
  if (!t.class_count) return;
  for (int fc = 0; fc < kFontClassSlots; ++fc) {
    int first = -1;
    for (int i = 0; i < n && first < 0; ++i)
      if (t.lines[i].font_class == fc && t.lines[i].height > 0) first = i;
    if (first < 0) continue;
    // Gaps are binned in quarters of the height of the class's first line, capped at bin 19; at
    // least 2 gaps are needed.
    const int h = t.lines[first].height;
    const int u = std::max(1, h / 4);
    uint16_t hist[20] = {};
    int lines = 0;
    for (int i = first; i < n; ++i) {
      const TextLineRecord& l = t.lines[i];
      if (l.font_class != fc || !has(l, kOutContinuation) || l.gap_above <= 0) continue;
      ++hist[std::min(19, l.gap_above / u)];
      ++lines;
    }
    if (lines <= 1) continue;
    const ProfilePeaks peaks = histogram_peaks(hist, 20);
    t.class_count[fc] = 0;
    int selector = 0;
    for (int c = 0; c < peaks.count && c < 3; ++c) {
      // level is the peak's gap in units of 0.8 line heights, rounded. Height 40 (u 10) with a
      // peak at bin 10 gives 500/160, level 3; bin 6 gives level 2 and is ignored, as are peaks
      // holding 2 lines or fewer.
      const int level = div_round(u * peaks.position[c] * 5, h * 4);
      if (level < 3 || peaks.value[c] <= 2) continue;
      ++selector;
      for (int i = first; i < n; ++i) {
        TextLineRecord& l = t.lines[i];
        // Lines of the class whose gap reaches this peak's lower foot get selector 1..3 in the
        // kOutSpacingSelector bits from bit 27; a later peak overwrites earlier selectors.
        if (l.font_class == fc && l.gap_above >= u * peaks.lower[c])
          l.flags = (l.flags & ~kOutSpacingSelector) | (static_cast<uint32_t>(selector) << 27);
      }
      // level - 2, at most 15, is stored in the nibble of its selector, so nibble 0 stays clear.
      t.class_count[fc] = static_cast<int16_t>(t.class_count[fc] | (std::min(level - 2, 15) << (4 * selector)));
    }
  }
}

namespace {

// Calls `pass(first, count)` for each block of the page.
template <typename Pass>
void walk_blocks(Pass pass) {
  // Block ends are tested as the walk advances, and i reaches line_total so that the last block is
  // passed too.
  int start = 0;
  for (int i = 1; i <= line_total(); ++i) {
    if (!block_ends_before(i)) continue;
    pass(start, i - start);
    start = i;
  }
}

}  // namespace

// An empty page does nothing. The tab stop and set tables, and the stop count, are cleared before
// the second walk fills them.
void reconstruct_text_flow() {
  OutputTables& t = tables();
  if (!t.lines || t.lines_used <= 0) return;
  if (t.stops) std::memset(t.stops, 0, kTabStopSlots * sizeof(TabStop));
  if (t.sets) std::memset(t.sets, 0, kTabSetSlots * sizeof(TabSet));
  t.stops_used = 0;
  // Extents come first because block_ends_before reads left_ref.
  block_extents();
  walk_blocks([](int first, int count) {
    trim_margin_signs(first, count);
    join_initial_letter(first, count);
    smooth_block_classes(first, count);
    find_spacing_breaks(first, count);
    split_block_by_height(first, count);
    find_centred_runs(first, count);
    find_right_aligned_runs(first, count);
  });
  // Trims, cuts and run flags have changed the lines, so extents are rebuilt before the tab pass;
  // set_index carries on from one block to the next.
  block_extents();
  int set_index = 0;
  walk_blocks([&](int first, int count) {
    prune_unaligned_gaps(first, count);
    set_index = align_tab_gaps(first, count, set_index);
    set_block_spans(first, count);
  });
  // The page passes run in dependency order: paragraph flags, then first-line offsets and
  // prev_start chains, optional indents, right_min chains, centring that reads all of these, and
  // spacing levels from continuation lines.
  mark_paragraphs();
  first_line_offsets();
  if (engine_state().job.output_option_flow) column_indents();
  chain_paragraph_margins();
  centre_paragraph_lines();
  assign_spacing_levels();
}
