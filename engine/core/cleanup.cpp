#include "core/error.h"
#include "core/heap.h"
#include "core/page_store.h"

// The per-job tables are released here; each module that owns per-job
// memory adds its release as it lands.
void engine_cleanup() {
  spill_reset();
  large_blocks_free_all();
  image_store_after_cleanup();
}
