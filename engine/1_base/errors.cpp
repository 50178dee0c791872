/*
 * Builds the error table at compile time from the error list macro, one entry per list line in
 * list order, and looks texts up in it.
 */
#include "1_base/errors.h"

namespace {

constexpr EngineErrorEntry kTable[] = {
#define VELLUMO_ERROR_ENTRY(name, number, text) {number, #name, text},
    VELLUMO_ENGINE_ERRORS(VELLUMO_ERROR_ENTRY)
#undef VELLUMO_ERROR_ENTRY
};
constexpr int kCount = static_cast<int>(sizeof kTable / sizeof kTable[0]);

}  // namespace

const EngineErrorEntry* engine_error_table() { return kTable; }
int engine_error_count() { return kCount; }

// A linear scan that returns the first match: 1410 gives the text of the past-end read, while
// 1411, which has no line, gives null.
const char* engine_error_text(int code) {
  for (const EngineErrorEntry& e : kTable)
    if (e.code == code) return e.text;
  return nullptr;
}
