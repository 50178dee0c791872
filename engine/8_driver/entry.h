// The engine's entry steps, its two configuration records and the engine
// variables they set.
//
// ocr_page (vellumo/ocr.h) runs the steps in a fixed order: engine open
// (first call only), arena set-up, job set-up, image input, region
// recognition, text retrieval and output decoding. Each step runs under
// its own guard and returns a status; an error raised inside a step ends
// that step with the error number after the per-job clean-up.
//
//   Open           engine_open, engine_arena_init, set_data_directory,
//                  data_directory, version_from_banner, load_metric_tables
//   Job            set_job_params, job_setup, mode_word_from_options,
//                  page_pools_reset
//   Image input    arm_error_guard, feed_image_strips, feed_image_rows,
//                  alloc_strip_buffer,
//                  store_strip, image_input_done
//   Page           lexicon_open_builtin, recognise_region, get_text,
//                  decode_output_stream, output_stream_has_text
#pragma once

#include <cstddef>
#include <cstdint>

#include "1_base/engine_state.h"
#include "vellumo/ocr.h"

// Opens the engine once per process. The caller fills size, memory_budget
// and data_directory; the engine fills in the rest and copies the record
// back.
struct EngineOpenParams {
  uint16_t size;
  uint16_t version;
  int32_t memory_budget;
  int32_t budget_echo;
  char banner[38];
  char data_directory[100];
  uint8_t reserved[54];
};
static_assert(sizeof(EngineOpenParams) == 204);

int engine_open(EngineOpenParams* params);
int engine_arena_init(uint8_t* arena);
void set_data_directory(const EngineOpenParams* params);
const char* data_directory();
int version_from_banner(const char* text);
int load_metric_tables();

int set_job_params(int language);
int job_setup(JobParams* record);
uint32_t mode_word_from_options(int32_t options);
void page_pools_reset(int new_page);

void arm_error_guard();
int feed_image_strips(int width, int height, const uint8_t* bits);
// The same for rows asked of a source (vellumo/ocr.h) straight into the
// strips; 3 when the source fails a row.
int feed_image_rows(int width, int height, OcrRowSource source, void* context);
int alloc_strip_buffer(uint8_t** buffer, long bytes);
int store_strip(uint8_t* buffer);
int image_input_done(int mode);

int lexicon_open_builtin(const char* label);
int recognise_region(int top, int left, int rows, int columns, char* allowed);
int get_text(const uint8_t** stream_out, int* length_out);
int decode_output_stream(const uint8_t* stream, int length, char* text, int capacity, int level);
// Whether the stream decodes to anything but blanks, line ends and doubt
// marks.
bool output_stream_has_text(const uint8_t* stream, int length);

