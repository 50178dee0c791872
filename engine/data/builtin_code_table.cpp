// Placeholder code table until the real one lands: identity below 128 in
// both directions, and no counterpart (0) for any byte from 128 up.
#include "data/builtin_data.h"

#define ROW(b) b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7
#define ASCII                                                                 \
  ROW(0), ROW(8), ROW(16), ROW(24), ROW(32), ROW(40), ROW(48), ROW(56),       \
      ROW(64), ROW(72), ROW(80), ROW(88), ROW(96), ROW(104), ROW(112), ROW(120)
#define NONE8 0, 0, 0, 0, 0, 0, 0, 0
#define NONE128 NONE8, NONE8, NONE8, NONE8, NONE8, NONE8, NONE8, NONE8, \
                NONE8, NONE8, NONE8, NONE8, NONE8, NONE8, NONE8, NONE8

extern const uint8_t builtin_code_table[512] = {ASCII, NONE128, ASCII, NONE128};

#undef NONE128
#undef NONE8
#undef ASCII
#undef ROW

int32_t builtin_code_table_size() { return static_cast<int32_t>(sizeof builtin_code_table); }
