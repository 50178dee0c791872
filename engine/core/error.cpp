/*
 * Per-job clean-up runs the registered stage release first, if any, and throw_error always does
 * this clean-up before throwing EngineError.
 */
#include "core/error.h"

#include "core/heap.h"
#include "core/page_store.h"

namespace {
void (*stage_cleanup)() = nullptr;
}  // namespace

void set_stage_cleanup(void (*release)()) { stage_cleanup = release; }

void engine_cleanup() {
  if (stage_cleanup) stage_cleanup();
  spill_reset();
  large_blocks_free_all();
  image_store_after_cleanup();
}

void throw_error(int code) {
  engine_cleanup();
  throw EngineError{code};
}
