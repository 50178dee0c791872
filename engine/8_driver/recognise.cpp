// The recognition driver, line images and the page-orientation check.
#include "8_driver/recognise.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "1_base/page_store.h"
#include "1_base/progress.h"
#include "2_records/char_buffer.h"
#include "2_records/char_tables.h"
#include "2_records/font_class.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_stats.h"
#include "3_geometry/glyph_ops.h"
#include "5_glyphs/classify.h"
#include "5_glyphs/glyph_queue.h"
#include "6_lines/allowed_chars.h"
#include "6_lines/output_records.h"
#include "8_driver/buffer_flush.h"
#include "8_driver/layout.h"
#include "8_driver/line_finding.h"
#include "8_driver/segment.h"

namespace {

constexpr long kLineImageLimit = 64511;
constexpr int kSampleFlags = 241;
// Within the first sampled line a turn needs this many times upright's votes.
constexpr int kOneLineLead = 3;
// Rows of the page read at a time when a band too tall for a line image is
// sampled for its turned letters.
constexpr int kBandSliceRows = 128;
// Letters read one by one out of one column of turned text.
constexpr int kMaxColumnLetters = 64;
// A reading this confident counts toward a clear turn. Pieces of broken
// letters read as some letter now and then in every direction, mostly
// weakly, and one piece repeated all over a page (a stem with its serif)
// reads as one letter: a turn needs several letters read confidently.
constexpr int kClearConfidence = 70;
constexpr int kClearSamples = 8;
// The clear readings of a turn are at least 1 in this many samples.
constexpr int kClearShare = 10;
// A page that gave this many samples without clear evidence of a turn is
// read upright.
constexpr int kSampleLimit = 400;

RecognitionState rs;

// ---- orientation weights ----------------------------------------------------------------

constexpr std::array<int8_t, 312> make_weights() {
  std::array<int8_t, 312> w{};
  const char* three = "?FGKRfjk";
  const char* two = "346789ABDEHLMQTVWabeghmqtvw";
  const char* one = "#$%&25@CNPSUXYZcdnpsuxyz{}";
  for (const char* p = three; *p; ++p) w[static_cast<unsigned char>(*p)] = 3;
  for (const char* p = two; *p; ++p) w[static_cast<unsigned char>(*p)] = 2;
  for (const char* p = one; *p; ++p) w[static_cast<unsigned char>(*p)] = 1;
  w[257] = 3;
  for (int c : {258, 262, 263, 268, 269, 270, 275, 279, 305, 306}) w[c] = 2;
  for (int c : {256, 259, 260, 261, 264, 265, 266, 280, 285, 286, 287, 288, 289, 290, 291, 299,
                304, 307})
    w[c] = 1;
  return w;
}
constexpr std::array<int8_t, 312> kOrientationWeights = make_weights();

uint32_t& engine_mode() { return engine_state().engine_mode; }

void end_check(bool decision_taken) {
  engine_mode() &= ~kOrientationSampling;
  if (decision_taken) engine_mode() |= kOrientationDecisionTaken;
}

// ---- packing the page tables ------------------------------------------------------------

// Moves the block, band and line tables into the transition map's buffer
// when they fit there; otherwise gives the map's memory back and trims the
// line table. Either way every table stays where later blocks can use it.
void pack_page_tables() {
  LayoutState& layout = layout_state();
  LineFindState& lf = line_find_state();
  const long block_bytes = long{layout.block_count} * long{sizeof(BlockRecord)};
  const long band_bytes = long{layout.band_count} * long{sizeof(BandRecord)};
  const long line_bytes = long{lf.line_count} * long{sizeof(LineRecord)};
  const long packed = block_bytes + band_bytes + line_bytes;
  const long room = long{layout.transition_words} * layout.transition_rows;
  uint8_t* buffer = layout.transition_map;
  if (buffer && packed <= room) {
    std::memmove(buffer, layout.blocks, static_cast<size_t>(block_bytes));
    std::memmove(buffer + block_bytes, layout.bands, static_cast<size_t>(band_bytes));
    std::memmove(buffer + block_bytes + band_bytes, lf.lines, static_cast<size_t>(line_bytes));
    layout.blocks = reinterpret_cast<BlockRecord*>(buffer);
    layout.bands = reinterpret_cast<BandRecord*>(buffer + block_bytes);
    lf.lines = reinterpret_cast<LineRecord*>(buffer + block_bytes + band_bytes);
    // Releases the old line table and the density maps, allocated after it.
    heap_resize_block(buffer, 1, std::min(std::max(4 * packed, 1L), room));
  } else {
    if (buffer) heap_shrink_block(buffer, 1, 1);
    heap_shrink_block(lf.lines, std::max(lf.line_count, 1), sizeof(LineRecord));
  }
  layout.transition_map = nullptr;
  lf.density = nullptr;
  lf.line_capacity = lf.line_count;
}

// ---- per-pass work buffers ----------------------------------------------------------------

void* pass_alloc(long count, long size) {
  void* p = engine_alloc(count, size, kAllocLargeBlock | kAllocZero, page_list());
  if (!p) throw_error(kErrNoMemory);
  return p;
}

void alloc_pass_buffers() {
  LineFindState& lf = line_find_state();
  const StorePlane& page = image_plane(0);
  rs.top_profile = static_cast<BandProfile*>(pass_alloc(1, sizeof(BandProfile)));
  rs.bottom_profile = static_cast<BandProfile*>(pass_alloc(1, sizeof(BandProfile)));
  const int limit_rows = std::max(page.height / 8, 1);
  lf.band_left = static_cast<int16_t*>(pass_alloc(limit_rows, sizeof(int16_t)));
  lf.band_right = static_cast<int16_t*>(pass_alloc(limit_rows, sizeof(int16_t)));
  lf.band_limit_rows = limit_rows;
  const int dpi_rows = std::max(lf.dpi, 1);
  lf.crossing_first = static_cast<int16_t*>(pass_alloc(dpi_rows, sizeof(int16_t)));
  lf.crossing_last = static_cast<int16_t*>(pass_alloc(dpi_rows, sizeof(int16_t)));
  lf.crossing_rows = dpi_rows;
  lf.rules = static_cast<RuleTrace*>(pass_alloc(kMaxRuleTraces, sizeof(RuleTrace)));
  lf.rule_count = 0;
  current_line() = LineGeometry{};
}

void forget_pass_buffers() {
  LineFindState& lf = line_find_state();
  rs.top_profile = rs.bottom_profile = nullptr;
  lf.band_left = lf.band_right = nullptr;
  lf.band_limit_rows = 0;
  lf.crossing_first = lf.crossing_last = nullptr;
  lf.crossing_rows = 0;
  lf.rules = nullptr;
  lf.rule_count = 0;
}

}  // namespace

RecognitionState& recognition_state() { return rs; }

int orientation_weight(int code) {
  // An accented letter tells as much as its base letter: upright it would
  // otherwise weigh nothing while its turned pictures, read as f or q, vote.
  if (code >= 128 && code < 256 && accent_decompose_base[static_cast<size_t>(code - 128)])
    code = accent_decompose_base[static_cast<size_t>(code - 128)];
  return code >= 0 && code < 312 ? kOrientationWeights[static_cast<size_t>(code)] : 0;
}

// ---- the driver -------------------------------------------------------------------------------

void recognition_state_init(int line_slots) {
  alloc_output_tables(line_slots);
  if (!char_buffer_alloc()) throw_error(kErrNoMemory);
  if (!font_classes_page_init()) throw_error(kErrNoMemory);
  glyph_queue_init(engine_state().queue_pool_size);
  std::memset(progress_preview().bitmap, 0, sizeof(progress_preview().bitmap));
  page_stats_clear(page_stats());
  ProgressRecord& progress = progress_record();
  progress.blocks_done = 0;
  progress.lines_done = 0;
  progress.percent = 0;
  progress.stage_counter = 1;
  rs.lines_read = 0;
  rs.cells_read = 0;
}

int recognise_blocks() {
  EngineState& engine = engine_state();
  LayoutState& layout = layout_state();
  LineFindState& lf = line_find_state();
  lf.dpi = engine.page_dpi;
  lf.alt_set_switch = engine.alt_set_switch != 0;
  lf.lines = static_cast<LineRecord*>(pass_alloc(kMaxLines, sizeof(LineRecord)));
  lf.line_capacity = kMaxLines;
  lf.line_count = 0;
  alloc_block_density_maps();
  build_block_density_maps();
  estimate_block_slant();
  find_line_gaps();
  pack_page_tables();

  build_allowed_chars(allowed_string(), engine.language_bits);

  bool any_text = false;
  for (int k = 0; k < layout.block_count; ++k)
    if (layout.blocks[k].flags & kBlockText) any_text = true;

  const int passes = engine.job.second_pass ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    progress_clear();
    progress_record().block_count = layout.block_count;
    recognition_state_init(lf.line_count + layout.block_count + 20);
    page_stats().layout_dropped_regions = layout.dropped_regions;
    char_buffer_state().first_of_two_passes = pass + 1 < passes ? 1 : 0;
    BlockHeader* pass_top = page_heap_top();
    alloc_pass_buffers();

    for (int k = 0; k < layout.block_count; ++k) {
      BlockRecord& block = layout.blocks[k];
      ++progress_record().blocks_done;
      if (!(block.flags & kBlockText)) {
        block.line_count = 0;
        progress_record().percent = 100;
        progress_line_done();
        char_append_line_end(1);
        continue;
      }
      line_find_select_block(k);
      rs.block_skip_recognition = block.no_recognition;
      block_band_limits();
      for (int i = 0; i < block.line_count; ++i) {
        const LineRecord& line = lf.lines[block.first_line + i];
        lf.line_height = line.bottom - line.top;
        lf.line_in_block = i;
        if (i > 0 && line.top == lf.lines[block.first_line + i - 1].bottom &&
            line.top_slope == lf.lines[block.first_line + i - 1].bottom_slope)
          *rs.top_profile = *rs.bottom_profile;
        else
          band_profile(rs.top_profile, line.top, line.top_slope);
        band_profile(rs.bottom_profile, line.bottom, line.bottom_slope);
        extract_line_image();
        if ((engine.engine_mode & kOrientationSampling) && orientation_decided(0)) {
          const int turn = orientation_winner(0);
          return orientation_apply(turn, 0) ? -10 * turn : -1;
        }
        progress_record().percent = percent_of(i + 1, block.line_count);
        progress_line_done();
      }
      char_append_line_end(1);
    }

    if (any_text && (engine.engine_mode & kOrientationSampling)) {
      // A page whose votes stay undecided is read as it stands, whether it
      // holds little text or a picture or rule block beside its text: the
      // rotations tried start afresh with every page image, so turning it
      // would only bring it back here.
      if (orientation_decided(1)) {
        const int turn = orientation_winner(1);
        return orientation_apply(turn, 0) ? -10 * turn : -1;
      }
    }

    page_heap_pop_to(pass_top);
    forget_pass_buffers();
    finish_text(1);
  }
  return 0;
}

// ---- line images ---------------------------------------------------------------------------------

void extract_line_image() {
  LineFindState& lf = line_find_state();
  const BandProfile& top = *rs.top_profile;
  const BandProfile& bottom = *rs.bottom_profile;
  int first = *std::min_element(top.rows, top.rows + top.count) + 1;
  int last = *std::max_element(bottom.rows, bottom.rows + bottom.count);
  first = std::max(first, 0);
  last = std::min(last, lf.block_height);
  if (first >= last) return;

  const int width = lf.block_width;
  auto row_bits = [&](int r) { return strip_row_ptr(lf.block_top + r); };

  // Left edge: the first ink of any row, with the band limit moved back
  // over a rule that the band edge cuts.
  int left = width, kept = -1;
  for (int r = first; r < last; ++r) {
    const int band_left = band_left_at(r);
    const int limit = std::min(band_right_at(r) + 1, left);
    if (band_left >= limit) continue;
    const int base = lf.block_left;
    int x = bits_find_next_set(row_bits(r), base + band_left, base + limit) - base;
    if (x >= limit) continue;
    if (x == band_left) {
      const int rule = vertical_rule_width_at(base + x, lf.block_top + r);
      if (rule > 0) {
        const int low = std::max(band_left - rule, 0);
        const int start = bits_find_prev_clear(row_bits(r), base + x, base + low - 1) + 1 - base;
        if (start < x) {
          lf.band_left[std::min(r >> 3, lf.band_limit_rows - 1)] = static_cast<int16_t>(start);
          x = start;
        }
      }
    }
    if (kept < 0) kept = r;
    left = std::min(left, x);
  }
  if (kept < 0) return;

  int right = -1;
  for (int r = last - 1; r >= kept; --r) {
    const int band_right = band_right_at(r);
    const int low = std::max(band_left_at(r), right + 1);
    if (band_right < low) continue;
    const int base = lf.block_left;
    const int x = bits_find_prev_set(row_bits(r), base + band_right, base + low - 1) - base;
    if (x < low) continue;
    if (x == band_right) {
      const int rule = vertical_rule_width_at(base + x, lf.block_top + r);
      if (rule > 0)
        lf.band_right[std::min(r >> 3, lf.band_limit_rows - 1)] =
            static_cast<int16_t>(std::min(band_right + rule, width) - 1);
    }
    right = std::max(right, x);
  }
  if (right < 0) return;
  right += 1;
  left &= ~31;

  // Size, halving while the image would pass the limit.
  const int full_bytes = ((right - left + 7) / 8 + 3) & ~3;
  int row_bytes = full_bytes;
  const int source_rows = last - kept;
  int rows = source_rows;
  int shift = 0;
  while (long{rows} * row_bytes + (shift ? full_bytes : row_bytes) + 20 > kLineImageLimit &&
         rows > 1) {
    row_bytes = (((row_bytes + 1) / 2) + 3) & ~3;
    rows = (rows + 1) / 2;
    ++shift;
  }
  const int step = (source_rows + rows - 1) / rows;

  const long image_bytes = long{rows} * row_bytes + full_bytes;
  auto* image = static_cast<BitImage*>(
      engine_alloc(1, long{sizeof(BitImage)} + image_bytes, kAllocLargeBlock, page_list()));
  if (!image) throw_error(kErrNoMemory);
  auto* path = static_cast<PathSegments*>(engine_alloc(1, sizeof(PathSegments), 0, page_list()));
  if (!path) throw_error(kErrNoMemory);
  line_path_segments(top, bottom, path);

  uint8_t* bits = image->bits();
  uint8_t* work = bits + long{rows} * row_bytes;  // the spare unhalved row
  const int dpi_rows = lf.crossing_rows;
  int out_rows = 0, dropped = 0;
  for (int i = 0; i < rows; ++i) {
    const int r = kept + i * step;
    if (r >= last) break;
    std::memset(work, 0, static_cast<size_t>(full_bytes));
    const uint8_t* page_row = row_bits(r);
    const int band_lo = std::max(band_left_at(r), left);
    const int band_hi = std::min(band_right_at(r) + 1, right);
    int start = 0;
    for (int s = 0; s < path->count; ++s) {
      const int end = path->ends[s];
      if (r > path->top[s] && r < path->bottom[s]) {
        // A run of consecutive segments that let this row through.
        int run_end = end;
        while (s + 1 < path->count && r > path->top[s + 1] && r < path->bottom[s + 1])
          run_end = path->ends[++s];
        const int x0 = std::max(start, band_lo), x1 = std::min(run_end, band_hi);
        if (x1 > x0) bits_copy_span(work, x0 - left, page_row, lf.block_left + x0, x1 - x0);
        start = run_end;
        continue;
      }
      start = end;
    }
    if (lf.crossing && r < dpi_rows && lf.crossing_first[r] <= lf.crossing_last[r]) {
      const int x0 = std::max<int>(lf.crossing_first[r], left);
      const int x1 = std::min<int>(lf.crossing_last[r] + 1, right);
      if (x1 > x0) bits_clear_span(work, x0 - left, x1 - x0);
    }
    if (shift) halve_rows_in_place(work, full_bytes, shift);
    if (out_rows == 0 && !mem_any_set(work, row_bytes)) {
      ++dropped;
      continue;
    }
    std::memcpy(bits + long{out_rows} * row_bytes, work, static_cast<size_t>(row_bytes));
    ++out_rows;
  }
  // Bits past the halved width, then empty rows at the bottom.
  const int halved_bits = ((right - left) + (1 << shift) - 1) >> shift;
  for (int i = 0; i < out_rows; ++i) {
    uint8_t* row = bits + long{i} * row_bytes;
    if (halved_bits < 8 * row_bytes) bits_clear_span(row, halved_bits, 8 * row_bytes - halved_bits);
  }
  while (out_rows > 0 && !mem_any_set(bits + long{out_rows - 1} * row_bytes, row_bytes)) --out_rows;
  if (out_rows == 0) {
    engine_free(image);
    return;
  }
  image->rows = static_cast<int16_t>(out_rows);
  image->width = static_cast<int16_t>(8 * row_bytes);
  image->bytes_per_row = static_cast<int16_t>(row_bytes);
  image->size = static_cast<uint16_t>(out_rows * row_bytes);
  image->top = static_cast<int16_t>(lf.block_top + kept + dropped * step);
  image->left = static_cast<int16_t>(lf.block_left + left);
  image->scale_shift = static_cast<int16_t>(shift);
  image->ink_percent = 0;
  image->median_ink_row = 0;
  image->flags = 0;
  // Releases the path record behind the image.
  heap_resize_block(image, 1, long{sizeof(BitImage)} + image->size);
  rs.last_line = *image;
  ++rs.lines_read;
  // A band too tall for a line image runs across lines that lie turned:
  // their letters are sampled from the page, since the halved image keeps
  // too little of them.
  if (shift > 0 && (engine_state().engine_mode & kOrientationSampling) &&
      orientation_sample_band(image->top, lf.block_top + last, image->left,
                              lf.block_left + right)) {
    engine_free(image);
    return;
  }
  segment_line(image);
  engine_free(image);
}

// ---- orientation -------------------------------------------------------------------------------

namespace {

void count_sample() {
  OrientationState& o = rs.orientation;
  ++o.samples;
  if (o.last_sampled_line != rs.lines_read) {
    ++o.sampled_lines;
    o.last_sampled_line = rs.lines_read;
  }
}

// Reads the holder's glyph as it lies (its own reading when it has one) and
// turned: slot 2, then a quarter further for slot 3, then a half turn
// further for slot 1. A glyph that cannot be turned a quarter votes for no
// quarter turn.
void sample_turns(GlyphHolder* holder, bool own_reading) {
  GlyphImage* glyph = holder->glyph_image;
  OrientationReading readings[4] = {};
  auto classify_in_slot = [&](int slot, bool use_own) {
    GlyphHolder* ring = holder;
    if (!use_own) {
      *holder->char_record = CharRecord{};
      ring = classify_glyph(holder, 0, kSampleFlags, &page_stats(), 0);
    }
    OrientationReading& r = readings[slot];
    int best_confidence = -1;
    for (const GlyphHolder* h = ring; h; h = h->next == ring ? nullptr : h->next) {
      const CharRecord& c = *h->char_record;
      const int weight = orientation_weight(c.code);
      r.weight += weight;
      if (weight > 0 && c.confidence >= kClearConfidence && c.confidence > best_confidence) {
        best_confidence = c.confidence;
        r.clear_code = c.code;
        r.clear_weight = weight;
      }
    }
    if (ring && ring != holder) engine_free(ring);
  };
  classify_in_slot(0, own_reading);
  if (orientation_turn_sample(glyph, 2)) {
    classify_in_slot(2, false);
    if (orientation_turn_sample(glyph, 1)) {
      classify_in_slot(3, false);
      if (orientation_turn_sample(glyph, 2)) classify_in_slot(1, false);
    }
  }
  orientation_vote_glyph(readings);
}

struct PageBox {
  int top, left, rows, width;
};

bool page_row_inked(int y, int c0, int c1) {
  const StorePlane& plane = image_plane(image_plane_current());
  if (y < 0 || y >= plane.height) return false;
  c1 = std::min(c1, 8 * plane.bytes_per_row);
  return c0 < c1 && bits_find_next_set(strip_row_ptr(y), std::max(c0, 0), c1) < c1;
}

// The letters of one column of turned text: the runs of page rows r0..r1
// with ink in columns c0..c1, parted by empty rows. A run that goes on past
// r0 or r1 on the page is a letter cut by the band: it counts, but is not
// kept. Returns the runs; at most `capacity` whole ones go to `out`.
int column_letters(int r0, int r1, int c0, int c1, PageBox* out, int capacity, int* kept) {
  *kept = 0;
  int runs = 0;
  int y = r0;
  while (y < r1) {
    while (y < r1 && !page_row_inked(y, c0, c1)) ++y;
    if (y >= r1) break;
    const int start = y;
    while (y < r1 && page_row_inked(y, c0, c1)) ++y;
    ++runs;
    const bool cut = (start == r0 && page_row_inked(r0 - 1, c0, c1)) ||
                     (y == r1 && page_row_inked(r1, c0, c1));
    if (!cut && *kept < capacity) out[(*kept)++] = PageBox{start, c0, y - start, c1 - c0};
  }
  return runs;
}

// Reads one letter cut from the page in the four directions.
void sample_page_letter(const PageBox& box) {
  if (rs.lines_read < 2 && box.top < line_find_state().dpi / 2) return;
  GlyphHolder* holder = heap_alloc_blocks(1);
  if (!holder) return;
  CharRecord record{};
  record.top = static_cast<int16_t>(box.top);
  record.left = static_cast<int16_t>(box.left);
  record.height = static_cast<int16_t>(box.rows);
  record.width = static_cast<int16_t>(box.width);
  CharRecord* const records[1] = {&record};
  GlyphImage* glyph = holder->glyph_image;
  if (glyph_from_boxes_raw(glyph, records, 1) && glyph_ink_bounds(glyph, glyph)) {
    count_sample();
    sample_turns(holder, false);
  }
  engine_free(holder);
}

// Samples the letters of one column of turned text, when the page rows
// r0..r1 hold at least three letters stacked in columns c0..c1. With
// `decide`, the votes are asked after every 8th sample: 1 when they show a
// turn (sampling stops there). Returns -1 when the rows hold no such column.
int sample_turned_column(int r0, int r1, int c0, int c1, bool decide) {
  PageBox letters[kMaxColumnLetters];
  int kept = 0;
  if (column_letters(r0, r1, c0, c1, letters, kMaxColumnLetters, &kept) < 3) return -1;
  for (int i = 0; i < kept; ++i) {
    if (!(engine_mode() & kOrientationSampling)) return 0;
    const int before = rs.orientation.samples;
    sample_page_letter(letters[i]);
    const int samples = rs.orientation.samples;
    if (decide && samples / 8 > before / 8 && orientation_decided(0)) return 1;
  }
  return 0;
}

}  // namespace

void orientation_sample_glyph(GlyphHolder* holder) {
  GlyphImage* glyph = holder->glyph_image;
  const BitImage& h = glyph->header;
  if (rs.lines_read < 2 && h.top < line_find_state().dpi / 2) return;
  // A line image that had to be halved is no line of text but a tall band
  // across turned lines; its letters were sampled from the page before it
  // was cut into cells (orientation_sample_band).
  if (rs.last_line.scale_shift > 0) return;
  // A cell cut across lines that run down the page holds their letters
  // stacked, each turned a quarter: they are sampled one by one, at the
  // page's own resolution.
  const int page_rows = h.rows << h.scale_shift;
  const int page_width = h.width << h.scale_shift;
  const int margin = (1 << h.scale_shift) - 1;
  if (page_rows > page_width &&
      sample_turned_column(h.top, h.top + page_rows + margin, h.left, h.left + page_width + margin,
                           false) >= 0)
    return;
  // A cell halved to fit its record is too coarse to tell letters apart.
  if (h.scale_shift > 0) return;
  // A glyph whose ink goes on past its top or bottom row on the page is a
  // letter cut by the line's separator (the tops of a skewed line's letters
  // left above the path): its pieces read as nothing upright and as some
  // letter turned.
  if (page_row_inked(h.top - 1, h.left, h.left + h.width) ||
      page_row_inked(h.top + h.rows, h.left, h.left + h.width))
    return;
  count_sample();
  sample_turns(holder, holder->char_record->code != 0);
}

int orientation_sample_band(int r0, int r1, int c0, int c1) {
  const int bytes = (c1 - c0 + 7) / 8 + 1;
  auto* projection = static_cast<uint8_t*>(engine_alloc(1, bytes, 0, page_list()));
  if (!projection) return 0;
  int decided = 0;
  for (int top = r0; top < r1 && !decided && (engine_mode() & kOrientationSampling);
       top += kBandSliceRows) {
    const int bottom = std::min(top + kBandSliceRows, r1);
    // The columns of the slice: runs of columns with ink in any of its rows.
    mem_zero(projection, bytes);
    for (int y = top; y < bottom; ++y) bits_or_span(projection, 0, strip_row_ptr(y), c0, c1 - c0);
    int x = 0;
    const int n = c1 - c0;
    while (x < n && !decided) {
      x = bits_find_next_set(projection, x, n);
      if (x >= n) break;
      const int end = bits_find_next_clear(projection, x, n);
      decided = sample_turned_column(top, bottom, c0 + x, c0 + std::min(end, n), true) > 0;
      x = end;
    }
  }
  engine_free(projection);
  return decided;
}

int orientation_turn_sample(GlyphImage* glyph, int quarter_turns) {
  // The picture is cropped to its ink again: a plain half turn moves the
  // row padding in front of the ink, past the glyph's width, and a quarter
  // turn leaves it as empty rows; either would be read as part of the
  // glyph or cut off.
  if (quarter_turns == 2)
    glyph_rotate_half_aligned(glyph);
  else if (!glyph_rotate_quarter(glyph))
    return 0;
  return glyph_ink_bounds(glyph, glyph) != 0 ? 1 : 0;
}

void orientation_vote_glyph(const OrientationReading readings[4]) {
  // Many letters read as letters both upright and turned a half turn (n
  // and u, b and q, d and p, o, s, z; a and e whose turned pictures read
  // as e): what a glyph weighs in both directions tells nothing between
  // them, only the difference does. The same holds for the two quarter
  // turns (e and n read turned either way), which otherwise stay level on a
  // page lying sideways.
  OrientationState& o = rs.orientation;
  for (int slot = 0; slot < 4; ++slot) {
    const OrientationReading& r = readings[slot];
    const OrientationReading& opposite = readings[slot ^ 2];
    o.votes[slot] += r.weight - std::min(r.weight, opposite.weight);
    if (r.clear_weight <= opposite.clear_weight) continue;
    ++o.clear[slot];
    int16_t* codes = o.clear_codes[slot];
    for (int i = 0; i < kOrientationClearLetters; ++i) {
      if (codes[i] == r.clear_code) break;
      if (codes[i] == 0) {
        codes[i] = static_cast<int16_t>(r.clear_code);
        break;
      }
    }
  }
}

int orientation_turn_clear(int slot) {
  const OrientationState& o = rs.orientation;
  if (slot <= 0 || slot > 3) return 0;
  const int clear = o.clear[slot];
  return o.clear_codes[slot][kOrientationClearLetters - 1] != 0 && clear >= kClearSamples &&
                 clear * kClearShare >= o.samples && clear >= o.clear[0]
             ? 1
             : 0;
}

void orientation_vote(const GlyphHolder* results, int slot) {
  const GlyphHolder* h = results;
  do {
    rs.orientation.votes[slot & 3] += orientation_weight(h->char_record->code);
    h = h->next;
  } while (h && h != results);
}

int orientation_winner(int mode) {
  OrientationState& o = rs.orientation;
  int leader = 0;
  for (int k = 1; k < 4; ++k)
    if (o.votes[k] > o.votes[leader]) leader = k;
  // Votes alone do not turn a page: pieces of broken letters read as
  // letters turned often enough to lead them. Without clear readings of a
  // turn the page is read as it lies.
  if (mode == 1) return orientation_turn_clear(leader) ? leader : 0;
  int runner = -1;
  for (int k = 0; k < 4; ++k)
    if (k != leader && (runner < 0 || o.votes[k] > o.votes[runner])) runner = k;
  if (o.votes[leader] <= 10 * (o.decisions + 1)) return -1;
  // A runner-up without votes leaves the leader alone: that is decided.
  const bool decided = o.votes[runner] == 0 ||
                       percent_of(o.votes[leader], o.votes[runner]) > 130 ||
                       (leader != 0 && runner != 0);
  if (!decided) return -1;
  // One line can mislead: a first line rich in letters whose turned pictures
  // read well. A turn is taken on one line's samples only when upright
  // trails far behind.
  if (leader != 0 && o.sampled_lines < 2 && o.votes[leader] < kOneLineLead * o.votes[0]) return -1;
  if (leader != 0 && !orientation_turn_clear(leader)) return -1;
  if (leader == 0) {
    end_check(false);
    return 0;
  }
  return leader;
}

int orientation_decided(int mode) {
  OrientationState& o = rs.orientation;
  const int winner = orientation_winner(mode);
  if (winner > 0) return 1;
  // Many samples with upright votes end the check, unless a turn already
  // reads clearly and waits only for a second line to confirm it.
  const bool turn_waits =
      orientation_turn_clear(1) || orientation_turn_clear(2) || orientation_turn_clear(3);
  if (winner == 0 || (o.samples > 100 && o.votes[0] > 10 && !turn_waits) ||
      o.samples >= kSampleLimit)
    end_check(false);
  return 0;
}

int orientation_apply(int k, int test_only) {
  OrientationState& o = rs.orientation;
  if (o.decisions >= 4) {
    end_check(true);
    return 0;
  }
  const int r = (o.cumulative + k) & 3;
  if (test_only) return ((o.tried >> r) & 1) ? 0 : 1;
  if ((o.tried >> r) & 1) end_check(true);
  o.tried |= 1u << r;
  o.cumulative += k;
  if (k == 0) {
    end_check(true);
    return 1;
  }
  const OrientationState before = o;
  for (int i = 0; i < 4; ++i) {
    const int from = (i + k) & 3;
    o.votes[i] = before.votes[from];
    o.clear[i] = before.clear[from];
    std::copy(before.clear_codes[from], before.clear_codes[from] + kOrientationClearLetters,
              o.clear_codes[i]);
  }
  ++o.decisions;
  engine_mode() |= k == 1 ? kOrientationTurned1 : k == 2 ? kOrientationTurned2 : kOrientationTurned3;
  return 1;
}

void orientation_reset() { rs.orientation = OrientationState{}; }
