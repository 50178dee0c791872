// The builder's error exit: the engine code it runs raises errors only when
// memory is short, which ends the build step.
#include <cstdio>
#include <cstdlib>

#include "1_base/error.h"

void throw_error(EngineErrorCode code) {
  std::fprintf(stderr, "template builder: engine error %d\n", static_cast<int>(code));
  std::exit(2);
}

void engine_cleanup() {}
