// Line context and line records: the working state of the line passes.
//
// When a batch of lines is complete the line passes work on it line by line
// in one LineContext: a copy of the engine state they need plus their
// working buffers. Each line is widened into LineCharRecords (the record,
// the rows its glyph shows and the line's fitted baseline) and written back
// into the page buffer when a pass changes it.
//
//   Context     line_ctx_alloc / free / load / store
//   Records     line_records_from_chars, set_refs_from_shape,
//               setup_line_records (with the baseline fit),
//               put_char_records, sort_line_by_x, line_typical_height
//   Helpers     make_space_record, word_flag_for_recheck,
//               word_clear_recheck, char_word_clear_recheck,
//               word_ref_distance, void_line_tail, count_trailing_rules
#pragma once

#include <cstdint>

#include "1_base/records.h"
#include "2_records/page_stats.h"

struct LineMetrics;
struct FontClass;
struct EngineState;

constexpr int kLineRecordsMax = 250;  // records of one line
constexpr int kPageRecordsMax = 4000;  // records of the page buffer

// Rows a glyph shows (index into LineCharRecord::ref).
enum : int {
  kRefBaseline = 0,
  kRefAscender = 1,
  kRefXLine = 2,
  kRefDescender = 3,
  kRefCap = 4,
  kRefDigit = 5,
  kRefHeight = 6,  // a height, not a row
  kRefTall = 7,    // top of a stroke above the cap line
  kRefCount = 8,
};

// Line flags while a line is in a context, beyond those of records.h.
constexpr uint16_t kLinePending = 0x10;  // live record: decide again

// The widened record of the line passes.
struct LineCharRecord {
  CharRecord base;
  int16_t shape_props;   // low half of the code's shape properties
  int16_t fit_baseline;  // fitted baseline row at the left edge; 0 before the fit
  int16_t ref[kRefCount];
};

struct UnderlineTally {
  int16_t matched;          // underscores matched under characters
  int16_t matched_width;    // their summed widths
  int16_t unmatched_width;  // widths of underscores that matched nothing
};

// Work tables, in order of LineContext::work_tables.
enum : int {
  kWorkChains = 0,       // 1000 entries
  kWorkGapHist = 1,      // 64: word-gap histogram
  kWorkCapHist = 2,      // 64: cap heights
  kWorkXHist = 3,        // 64: x-heights
  kWork4 = 4,            // 4
  kWork16 = 5,           // 16
  kWork32a = 6,
  kWork32b = 7,
  kWork32c = 8,
  kWork40a = 9,
  kWork40b = 10,
  kWorkTableCount = 11,
};
extern const int kWorkTableSizes[kWorkTableCount];

struct LineContext {
  CharRecord* char_records;
  int16_t* record_work;  // one word per buffer slot, font-group passes
  LineMetrics* metrics;
  int32_t batch_count;
  int32_t char_count;
  int32_t records_before;
  int32_t alt_set_switch;
  int32_t dpi;
  int32_t page_width;   // carried only
  int32_t page_height;  // carried only
  int32_t template_sets;
  int32_t in_second_pass;
  int32_t char_capacity;
  void* lexicon_session;
  PageStats page_stats;
  LineCharRecord* current;
  LineCharRecord* previous;
  void* chain_links;
  void* chain_heads;
  FontClass* font_table;
  FontClass* font_groups;
  int32_t font_class_count;
  int16_t* group_codes;
  int16_t* work_tables[kWorkTableCount];
  CharRecord* records_end;
  LineCharRecord* buffer_a;
  LineCharRecord* buffer_b;
  UnderlineTally underline_now;
  UnderlineTally underline_prev;
  int32_t first_line;
  int32_t region_first;
  int32_t region_index;
  int32_t region_ended;
  int32_t pass;
  int32_t inner_pass;
  int32_t line_index;
  int32_t font_work_count;
  int32_t prev_start;
  int32_t prev_count;
  int32_t from_case_size;
  int32_t line_start;
  int32_t no_write_back;
  int32_t tolerance;
  int32_t line_ready;
  int32_t case_flag;
  int32_t line_count;
  int32_t last_line;
  void* glyph_work;
  int32_t alt_set_switch2;
  int32_t language;
  // The job's second mode word: no pass reads it, but the shape tests that
  // re-classify within a pass do, so it follows the context in and out.
  int32_t second_job_mode;
};

// Engine state of the line passes that lives outside the context between
// batches: the batch font tables the store publishes, and the page's count
// of stacked-line re-orders.
struct LinePassState {
  FontClass* font_groups = nullptr;
  int16_t* group_codes = nullptr;
  int stacked_reorders = 0;
};
LinePassState& line_pass_state();

// The page state the glyph queue and the line passes share: the engine's
// own state record (one per process), never null.
EngineState* engine_page_state();

// The cap-height and x-height histograms of the height estimates: the
// context's work tables, or, for a context the driver did not equip, room
// of their own.
struct LineHeightTables {
  explicit LineHeightTables(LineContext* ctx);
  uint16_t* cap;
  uint16_t* x;
  uint16_t own_cap[64];
  uint16_t own_x[64];
};

LineContext* line_ctx_alloc();
void line_ctx_free(LineContext* ctx);
LineContext* line_ctx_load(LineContext* ctx);
void line_ctx_store(LineContext* ctx);

// Widens n records; with keep the destination's code, alt_code,
// line_flags, member_mask, confidence and fit_baseline stay. True when the
// records are not in left-to-right order.
bool line_records_from_chars(const CharRecord* src, LineCharRecord* dst, int n, bool keep);
void set_refs_from_shape(LineCharRecord* rec);
// Builds the line, sorts it when asked and out of order, fits its baseline
// into fit_baseline and the line's metrics (ctx->line_index).
void setup_line_records(LineCharRecord* dst, const CharRecord* src, int n, bool sort,
                        LineContext* ctx);
// Copies the records back into the page buffer from index on (5104 past
// the buffer); the index after the last record written.
int put_char_records(const LineCharRecord* src, int index, int n, int unused,
                     CharRecord* buffer);
void sort_line_by_x(LineCharRecord* records, int n);
int line_typical_height(const LineCharRecord* records, int n, const LineMetrics* metrics,
                        int line);
// The cap height a rule takes for the line: cap, else 3/2 x-height, else
// 154/128 of the typical height.
int line_cap_height(const LineCharRecord* records, int n, const LineMetrics* metrics, int line);

// Turns rec into a deleted record (line_flags := new_flags) behind the line
// end; 1 when done, 0 for a line end that is also the line's first record.
int make_space_record(LineCharRecord* rec, uint16_t new_flags, LineCharRecord* line_first);

// rec is the word's first record; the word runs to the record with word end.
void word_flag_for_recheck(LineCharRecord* rec);
void word_clear_recheck(LineCharRecord* rec);
void char_word_clear_recheck(CharRecord* rec);
int word_ref_distance(const LineCharRecord* rec, int k);

// rec is a line-end record (code 10); the next line runs to the next one
// (or end). With del rec becomes a deleted speck and the next line's
// records are deleted; without, they become rejects. Returns the next line
// end (or end).
CharRecord* void_line_tail(CharRecord* rec, CharRecord* end, bool del);
// Records of the next line when they are all '_' or the rule set 282; else 0.
int count_trailing_rules(const CharRecord* rec, const CharRecord* end);
