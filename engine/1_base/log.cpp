#include "1_base/log.h"

#include <cstdarg>
#include <cstdio>

#include "vellumo/ocr.h"

namespace {
OcrLogCallback log_callback = nullptr;
void* log_context = nullptr;
}  // namespace

void ocr_set_log(OcrLogCallback callback, void* context) {
  log_callback = callback;
  log_context = context;
}

void engine_log(const char* format, ...) {
  if (log_callback == nullptr) return;
  // A trace line is short; a longer one is cut, never spilled.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log_callback(log_context, line);
}
