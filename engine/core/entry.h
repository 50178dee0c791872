// The engine's entry steps, its two configuration records and the engine
// variables they set.
//
// ocr_page (core/ocr_page.h) runs the steps in a fixed order: engine open
// (first call only), arena set-up, job set-up, image input, region
// recognition, text retrieval and output decoding. Each step runs under
// its own guard and returns a status; an error raised inside a step ends
// that step with the error number after the per-job clean-up.
//
//   Open           engine_open, engine_arena_init, set_data_directory,
//                  data_directory, version_from_banner, load_metric_tables
//   Job            set_job_params, job_setup, mode_word_from_options,
//                  page_pools_reset
//   Image input    arm_error_guard, feed_image_strips, alloc_strip_buffer,
//                  store_strip, image_input_done
//   Page           lexicon_open_builtin, recognise_region, get_text,
//                  decode_output_stream
#pragma once

#include <cstddef>
#include <cstdint>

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

// One page job. Built by set_job_params, checked and applied by job_setup;
// a shorter `size` leaves the rest at their defaults.
struct JobParams {
  uint16_t size;
  uint16_t version;
  int16_t bytes_per_row;
  int16_t rows;
  uint16_t keep_store_renumbered;
  int16_t layout_mode;
  uint16_t output_option_flow;
  int16_t template_set_selector;
  uint16_t pair_option;
  uint16_t second_pass;
  uint16_t reserved_flag;
  uint16_t keep_store_trimmed;
  int16_t dpi;
  uint16_t language;
  uint16_t output_option_escapes;
  uint16_t direct_write;
  uint16_t orientation_check;
  uint16_t image_follows;
  int32_t preview_interval;
  int32_t report_interval;
  int32_t options;
  int32_t reserved_word;
  void* lexicon_session;
  int32_t spill_limit;
  int16_t bits_per_pixel;
  int16_t reserved_mode;
  uint8_t reserved[528];
};

// Engine variables set by the entry steps; one instance per process.
struct EngineState {
  int page_width = 0;   // rounded up to a multiple of 32
  int page_height = 0;  // rounded up to a multiple of 32
  int page_dpi = 300;
  int language_bits = 1;
  uint32_t option_word = 4;
  int layout_mode = 0;
  int queue_pool_size = 30000;
  int store_pool_size = 84000;
  uint32_t engine_mode = 0;
  uint32_t image_state = 0;
  bool no_page_image = true;
  JobParams job{};  // the job in force, flags normalised
  uint32_t template_sets = 0;
  int alt_set_switch = 0;
  int alt_set_switch2 = 0;
  int32_t budget = 0;
  uint8_t* arena = nullptr;
  char data_directory[100] = {};
  void* lexicon_session = nullptr;
  void* dictionary = nullptr;
  const uint8_t* dictionary_image = nullptr;
  long dictionary_image_size = 0;
  bool opened = false;      // engine_open succeeded
  bool first_call_done = false;
  int strips_stored = 0;
  int strip_count = 0;
  // The eight metric tables: per kind 0..3 the alternate set, then the
  // ordinary set.
  uint16_t metric_tables[8][16] = {};
};
EngineState& engine_state();

// image_state bits.
enum : uint32_t {
  kImageDepthMask = 0xF,
  kImageEndedWithStrips = 0x10,
  kImageEndedWithoutStrips = 0x40,
  kImageStripsOpen = 0x100,
};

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
int alloc_strip_buffer(uint8_t** buffer, long bytes);
int store_strip(uint8_t* buffer);
int image_input_done(int mode);

int lexicon_open_builtin(const char* label);
int recognise_region(int top, int left, int rows, int columns, char* allowed);
int get_text(const uint8_t** stream_out, int* length_out);
int decode_output_stream(const uint8_t* stream, int length, char* text, int capacity, int level);

