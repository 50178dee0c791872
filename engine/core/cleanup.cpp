#include "core/error.h"
#include "core/heap.h"
#include "core/page_store.h"
#include "core/standins.h"
#include "lexicon/code_maps.h"
#include "lexicon/pair_model.h"

// The per-job tables are released here; each module that owns per-job
// memory adds its release as it lands.
void engine_cleanup() {
  postproc_free_all();
  spill_reset();
  char_map_free();
  char_strings_free();
  run_cleanup_table();
  pair_table_free();
  large_blocks_free_all();
  image_store_after_cleanup();
}
