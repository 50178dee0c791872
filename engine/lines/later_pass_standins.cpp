// Stand-ins for passes that later work fills in. Each answers as the
// finished pass does on a line it has nothing to change; the owning work
// deletes its entry here.
#include "lexicon/page_text.h"
#include "lexicon/word_postfix.h"
#include "lines/char_joining.h"

// ---- joining and re-segmentation: nothing to join ------------------------------------
void refit_line_words(LineContext*) {}

// ---- word post-correction: the batch stands as it is -----------------------------------------
void word_postfix_driver(CharRecord*, int*, int*, CharRecord**, int, LineMetrics*, int, void*, int,
                         int) {}

// ---- page text post-processing: passes the lines through ------------------------------------
namespace {
PostprocContext postproc_context;
}  // namespace

PostprocContext* postprocess_page_text(uint32_t, CharRecord*, int*, int*, LineMetrics* line_metrics,
                                       int line_count, int, const void*, int, void*, int) {
  postproc_context.line_metrics = line_metrics;
  postproc_context.line_count = line_count;
  return &postproc_context;
}

void postproc_free_all() { postproc_context = PostprocContext{}; }
