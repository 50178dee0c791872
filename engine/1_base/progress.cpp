/*
 * Keeps one page's progress counters and a 72-by-54-pixel preview in a single module-level record
 * that every function here shares. progress_report folds the current (blocks done, percent) pair
 * into the best pair of the stage in progress. When that stage has reached all blocks at 100
 * percent, it advances the stage counter and calls the hook, and a nonzero answer throws.
 * progress_preview_render centres a page window on a box, copies it halved k times into the
 * preview and marks it pending. progress_line_done reports, snapshots the counters and, when
 * nothing is pending, previews a recent glyph through the records hook.
 */
#include "1_base/progress.h"

#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/intmath.h"
#include "1_base/page_window.h"
#include "1_base/records.h"

namespace {

struct ProgressModule {
  ProgressRecord record{};
  ProgressPreview preview{};
  ProgressRecordsHook records_hook = nullptr;
};
ProgressModule progress;

// Blocks decide first and percent breaks ties: (3, 10) is higher than (2, 90), and (3, 50) is
// higher than (3, 40).
bool pair_higher(const ProgressPair& a, const ProgressPair& b) {
  return a.blocks > b.blocks || (a.blocks == b.blocks && a.percent > b.percent);
}

}  // namespace

ProgressRecord& progress_record() { return progress.record; }
void progress_set_records_hook(ProgressRecordsHook hook) { progress.records_hook = hook; }
ProgressPreview& progress_preview() { return progress.preview; }

void progress_clear() {
  // The block total is read before the reset and put back, so it survives a new pass while every
  // other field starts again from zero or its fixed starting value.
  const int blocks = progress.record.block_count;
  progress.record = ProgressRecord{};
  progress.record.stage_counter = 1;
  progress.record.phase = 1;
  progress.record.preview_width = 72;
  progress.record.preview_height = 54;
  progress.record.block_count = blocks;
  std::memset(progress.preview.bitmap, 0, sizeof(progress.preview.bitmap));
  progress.preview.reduced_height = 0;
  progress.preview.reduced_width = 0;
  progress.preview.mode = 0;
  progress.preview.pending = false;
}

int call_progress_hook(const ProgressRecord*, const uint8_t*) {
  // No hook is installed; the preview counts as seen.
  progress.preview.pending = false;
  return 0;
}

void progress_report() {
  ProgressRecord& r = progress.record;
  // A counter of 4 means all three stages are finished; outside 1..3 nothing is recorded, which
  // also keeps the stages index in range.
  if (r.stage_counter < 1 || r.stage_counter > 3) return;
  ProgressPair& stage = r.stages[r.stage_counter - 1];
  const ProgressPair now{r.blocks_done, r.percent};
  if (pair_higher(now, stage)) stage = now;
  // With block_count 0, only the percent decides completion.
  if (stage.blocks >= r.block_count && stage.percent >= 100) {
    ++r.stage_counter;
    // The counter is advanced before the call, so a finished stage reaches the hook only once.
    const int answer = call_progress_hook(&r, progress.preview.bitmap);
    if (answer > 0) throw_error(kErrProgressStopPositive);
    if (answer < 0) throw_error(kErrProgressStopNegative);
  }
}

void progress_preview_render(int height, int top, int left, int width, int mode) {
  ProgressPreview& p = progress.preview;
  const EngineState& e = engine_state();
  // A pending preview drawn with a nonzero mode is kept against another nonzero-mode request; a
  // mode-0 request always redraws.
  if (p.pending && mode && p.mode) return;
  if (height <= 0 || width <= 0 || e.page_width <= 0 || e.page_height <= 0) return;
  int k = 0;
  int h = height, w = width;
  // Each halving doubles the window; it goes on while the halved box has at least 54 rows (or at
  // least 36 while k is below the previous preview's halvings), both halves stay above 2 and the
  // doubled window fits the page. Example: a box 200 by 300 on a large page gives k=1 (100 by
  // 150), then k=2 (50 by 75), and stops there unless the previous preview had 3 or more halvings.
  while ((h >= kPreviewRows || (h >= 36 && k < p.halvings)) && h / 2 > 2 && w / 2 > 2 &&
         (kPreviewRows << (k + 1)) <= e.page_height && (72 << (k + 1)) <= e.page_width) {
    h /= 2;
    w /= 2;
    ++k;
  }
  const int rows = kPreviewRows << k;
  const int columns = 72 << k;
  int window_top = top + height / 2 - rows / 2;
  int window_left = left + width / 2 - columns / 2;
  // The bottom and right clamps come before the clamps to 0, so a page smaller than the window
  // still starts the window at 0.
  if (window_top > e.page_height - rows) window_top = e.page_height - rows;
  if (window_left > e.page_width - columns) window_left = e.page_width - columns;
  if (window_top < 0) window_top = 0;
  if (window_left < 0) window_left = 0;
  // Clearing is needed because the copy leaves bits outside the page's part of the window as they
  // were.
  std::memset(p.bitmap, 0, sizeof(p.bitmap));
  bitmap_copy_reduced(window_top, window_left, rows, columns, 0, 0, kPreviewBytesPerRow, k, p.bitmap);
  p.halvings = k;
  // The reduced extents are clamped to 255 to fit their byte fields.
  p.reduced_height = static_cast<uint8_t>(h > 255 ? 255 : h);
  p.reduced_width = static_cast<uint8_t>(w > 255 ? 255 : w);
  p.mode = static_cast<uint8_t>(mode);
  p.pending = true;
}

void progress_preview_box(const BitImage* box, int mode) {
  if (!box) return;
  // A box's page extent is its image extent shifted left by scale_shift; a negative shift counts
  // as 0.
  const int k = box->scale_shift > 0 ? box->scale_shift : 0;
  progress_preview_render(box->rows << k, box->top, box->left, box->width << k, mode);
}

void progress_preview_glyph(const CharRecord* record, int mode) {
  if (!record) return;
  progress_preview_render(record->height, record->top, record->left, record->width, mode);
}

void progress_line_done() {
  progress_report();
  progress.preview.shown = progress.record;
  if (progress.preview.pending || !progress.records_hook) return;
  int count = 0;
  const CharRecord* records = progress.records_hook(&count);
  // At least 10 records are needed; the scan runs from the tenth-last to the second-last record,
  // skipping the last, and previews the first one that has a height and is not '_'.
  if (count <= 9 || !records) return;
  for (int i = count - 10; i <= count - 2; ++i) {
    const CharRecord& r = records[i];
    if (r.height != 0 && r.code != '_') {
      progress_preview_glyph(&r, 0);
      return;
    }
  }
}
