/*
 * Keeps the last raised number and the installed stage clean-up in file-level variables;
 * throw_error records the number, runs engine_cleanup, then throws.
 */
#include "1_base/error.h"

#include "1_base/heap.h"
#include "1_base/page_store.h"

namespace {
// Null until set_stage_cleanup installs one; engine_cleanup then skips it.
void (*stage_cleanup)() = nullptr;
int last_raised = 0;
}  // namespace

int engine_last_error() { return last_raised; }
void engine_clear_last_error() { last_raised = 0; }

void set_stage_cleanup(void (*release)()) { stage_cleanup = release; }

void engine_cleanup() {
  if (stage_cleanup) stage_cleanup();
  spill_reset();
  large_blocks_free_all();
  image_store_after_cleanup();
}

void throw_error(EngineErrorCode code) {
  last_raised = code;
  engine_cleanup();
  throw EngineError{code};
}
