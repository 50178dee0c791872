// The engine's one error exit.
//
// A module that meets a fatal condition calls throw_error(code): the per-job
// clean-up runs, then an EngineError carrying the number unwinds to the guard
// of the entry step in progress, which returns the number as its status.
// No exception ever leaves the engine.
#pragma once

#include "1_base/errors.h"

struct EngineError {
  int code;
};

// Runs engine_cleanup() and throws EngineError{code}. Never returns. The
// code is a constant of the error table (1_base/errors.h).
[[noreturn]] void throw_error(EngineErrorCode code);

// The number the last throw_error raised (0 when none was raised since the
// last clear); the entry clears it at the start of every page.
int engine_last_error();
void engine_clear_last_error();

// Releases the per-job tables: first the stages' own (through the clean-up
// the entry installs), then the spill bookkeeping and the large blocks.
// Called by throw_error before the unwind; safe to call more than once.
void engine_cleanup();
// The entry installs the release of the stages' per-job tables here, so
// that the error exit reaches them without calling up into the stages.
void set_stage_cleanup(void (*release)());

// Runs one entry step under its own guard: the step's own status when it
// returns, the error number when it raised one. Nested guards restore the
// outer one simply by unwinding to it.
template <class Step>
int run_guarded(Step&& step) noexcept {
  try {
    return step();
  } catch (const EngineError& e) {
    return e.code;
  } catch (...) {
    // Anything else (std::bad_alloc from a container) is a memory failure.
    return -1;
  }
}
