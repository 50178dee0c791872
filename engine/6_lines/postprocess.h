// Line post-processing of a batch of the page character buffer.
//
// postprocess_lines loads a LineContext and runs the per-line passes over
// every line of the batch in up to four passes (setup, word spaces and word
// settling; font classes, pitch and splits; re-segmentation; re-checks),
// then the closing pass and the word post-correction, and writes the
// context back.
#pragma once

#include <cstdint>

struct LineContext;
struct LineCharRecord;
struct CharRecord;
struct LineMetrics;

// The word post-correction that ends a batch's line passes when the page
// has a dictionary session (and this is no second pass). It lies above the
// line passes, so the caller hands it in (word_postfix_driver,
// 7_lexicon/word_postfix.h); null skips it.
using BatchWordPostfix = void (*)(CharRecord* buffer, int* char_count, int* batch_count,
                                  CharRecord** records_end, int capacity, LineMetrics* metrics,
                                  int line_count, void* session, int language, int dpi);
void postprocess_lines(int final, BatchWordPostfix postfix);

// Pieces of the driver, for a context loaded with line_ctx_load: the
// batch's working buffers (page list; 1902 when any is missing), and the
// passes that run after the font passes.
void postprocess_buffers_alloc(LineContext* ctx);
void postprocess_buffers_release(LineContext* ctx);
void postprocess_pass3(LineContext* ctx, bool four);
void postprocess_pass4(LineContext* ctx);
void postprocess_closing_pass(LineContext* ctx, int final);

// Records of the line starting at `start` up to its line-end record;
// with join a following underline line is merged in.
int line_extent(int start, int join, LineContext* ctx);
// Records from start to the next line's first record; advances line_index.
int next_line_start(LineContext* ctx, int start);

void line_context_words(LineContext* ctx);
void line_context_pass(LineContext* ctx);
int settle_word_refs_and_case(LineCharRecord* word, LineContext* ctx);

// Per-line routines.
void apply_allowed_to_line(CharRecord* records, int n);
int line_setup_pass1(LineContext* ctx);
void flag_l_members_pending(LineCharRecord* records, int n);
void raised_n_to_quote(LineContext* ctx);
void check_word_case_by_class(LineCharRecord* word, LineContext* ctx);
bool word_rest_settled(const LineCharRecord* rec);
void inherit_word_font_class(LineContext* ctx);
bool line_has_open_chars(const LineContext* ctx);
bool restore_flagged_in_pending_words(LineContext* ctx);
int small_caps_count(const LineCharRecord* rec);
bool digit_shapes_to_letters(LineContext* ctx);
void compose_line_accents(LineContext* ctx, int final);
void clear_settled_pending(LineContext* ctx, int final);
void prepare_carried_line(LineContext* ctx);

// Glyph splits. Which image a record would be split from: in line mode a
// reject wider than 10 pixels from the glyph queue, an 'n' or 'm' that lost
// a dot from its box; in single-record mode the record's box.
enum : int { kSplitNone = 0, kSplitQueued = 1, kSplitFromBox = 2 };
int split_candidate_kind(const CharRecord& r, bool single);
// The image for the lattice (the caller frees it with engine_free), or null
// when there is none: a reject the queue no longer holds, an empty box.
struct GlyphImage;
GlyphImage* split_candidate_image(CharRecord* record, int kind);
// The line (rec null) or one record.
int split_line_glyphs(LineContext* ctx, LineCharRecord* rec);
int split_suspect_glyphs(LineContext* ctx);
