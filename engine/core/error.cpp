#include "core/error.h"

void throw_error(int code) {
  engine_cleanup();
  throw EngineError{code};
}
