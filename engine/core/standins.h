// Stand-ins for stages that later work replaces.
//
// Each group answers as the finished stage does on a page it has nothing to
// contribute to, so that the entry, the character buffer and the output
// stream can run end to end. Each group is removed where its stage lands.
#pragma once

#include <cstdint>

struct CharRecord;
struct GlyphImage;
struct LineMetrics;

// ---- page text post-processing: passes the lines through ------------------------
struct PostprocContext {
  LineMetrics* line_metrics;
  int line_count;
};
PostprocContext* postprocess_page_text(uint32_t option_word, CharRecord* chars,
                                       int* first_unflushed, int* char_count,
                                       LineMetrics* line_metrics, int line_count,
                                       int language_bits, const void* ligatures,
                                       int one, void* lexicon_session, int final);
void postproc_free_all();

// ---- text flow: the lines stay one flow in reading order -------------------------
void reconstruct_text_flow();

