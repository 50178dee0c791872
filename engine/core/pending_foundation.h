// Calls into foundation modules that are still being written on other
// branches. Each group is removed here as its module is merged, and the
// callers include the module's own header instead.
#pragma once

#include <cstddef>
#include <cstdint>

struct CharRecord;

// ---- line post-processing: allowed characters ------------------------------------
char* filter_text_to_engine_codes(char* text);
