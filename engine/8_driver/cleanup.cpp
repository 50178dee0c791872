#include "8_driver/cleanup.h"

#include "1_base/error.h"
#include "2_records/code_maps.h"
#include "2_records/pair_model.h"
#include "7_lexicon/page_text.h"

// The stages' per-job tables, in the order they were made up.
void release_stage_tables() {
  postproc_free_all();
  char_map_free();
  char_strings_free();
  run_cleanup_table();
  pair_table_free();
}

void install_stage_cleanup() { set_stage_cleanup(&release_stage_tables); }
