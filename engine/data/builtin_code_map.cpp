// Placeholder code map until the real map lands: no engine code from 128
// up has an external byte and no external byte from 128 up an engine code
// (0x7F marks "no equivalent" in both halves).
#include "data/builtin_data.h"

#define NONE8 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F
#define NONE64 NONE8, NONE8, NONE8, NONE8, NONE8, NONE8, NONE8, NONE8

extern const uint8_t builtin_code_map[256] = {NONE64, NONE64, NONE64, NONE64};

#undef NONE64
#undef NONE8

int32_t builtin_code_map_size() { return static_cast<int32_t>(sizeof builtin_code_map); }
