// Progress bookkeeping of a page.
//
// Three stages are counted: recognising the lines block by block, the
// end-of-batch passes and the page's word passes. Each keeps the highest
// (blocks done, percent) pair it has seen; the stage counter runs from 1 to
// 4. A small preview bitmap shows the part of the page being worked on.
// No progress hook is installed in this program, so these calls only keep
// the counters and the preview.
#pragma once

#include <cstdint>

struct BitImage;
struct CharRecord;

struct ProgressPair {
  int32_t blocks;
  int32_t percent;
};

struct ProgressRecord {
  ProgressPair stages[3];
  int32_t stage_counter;  // 1..4
  uint8_t phase;          // 1 recognising lines, 2 end of batch
  int16_t preview_width;  // 72
  int16_t preview_height; // 54
  int16_t preview_mode;
  // Counters of the stage in progress.
  int32_t block_count;  // blocks of the page
  int32_t blocks_done;
  int32_t lines_done;
  int32_t percent;
};

constexpr int kPreviewRows = 54;
constexpr int kPreviewBytesPerRow = 9;  // 72 pixels

// The preview part of the engine header.
struct ProgressPreview {
  uint8_t bitmap[kPreviewRows * kPreviewBytesPerRow];
  uint8_t reduced_height;
  uint8_t reduced_width;
  uint8_t mode;
  bool pending;  // drawn and not yet reported
  int halvings;  // of the previous preview
  ProgressRecord shown;  // the counters as last reported
};

ProgressRecord& progress_record();

// The records read so far on the page (their count through `count`); the
// character buffer installs it when it is set up, so that the line preview
// can show a recent glyph.
using ProgressRecordsHook = const CharRecord* (*)(int* count);
void progress_set_records_hook(ProgressRecordsHook hook);
ProgressPreview& progress_preview();

// Clears the record and the preview for a recognition pass.
void progress_clear();
void progress_report();
int call_progress_hook(const ProgressRecord* record, const uint8_t* preview);
void progress_preview_render(int height, int top, int left, int width, int mode);
void progress_preview_box(const BitImage* box, int mode);
void progress_preview_glyph(const CharRecord* record, int mode);
void progress_line_done();
