// The engine variables that the entry steps set and every stage reads: the
// page in force (size, dpi, language, layout mode), the job record, the
// option and mode words. One instance per process.
//
// This header belongs to the foundation: it includes nothing above it, so
// that any stage may read the page settings without seeing the entry.
#pragma once

#include <cstdint>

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

// engine_mode bits: the page-orientation check.
enum : uint32_t {
  kOrientationOn = 0x1,
  kOrientationSampling = 0x2,        // cleared when the check ends
  kOrientationRestartAsked = 0x4,    // start the check afresh on the next job
  kOrientationDecisionTaken = 0x8,
  kOrientationTurned1 = 0x10,        // the page was found turned by 1, 2, 3
  kOrientationTurned2 = 0x20,        // quarter turns
  kOrientationTurned3 = 0x40,
};
