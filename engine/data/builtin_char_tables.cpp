// Placeholder numeric character tables until the real ones land. Both are
// big-endian ("OK") with valid headers; every entry is 0, which the readers
// treat like a table that gives no score.
#include "data/builtin_data.h"

// Tag, type "LT", 257 entries, format 2, v 8191, check 16383, then the
// 257 two-byte entries (zero-filled by the initializer).
extern const uint8_t builtin_log_table[12 + 257 * 2] = {
    'O', 'K', 'L', 'T', 0x01, 0x01, 0x00, 0x02, 0x1F, 0xFF, 0x3F, 0xFF};

// Tag, type "ET", then 256 one-byte entries.
extern const uint8_t builtin_exp_table[4 + 256] = {'O', 'K', 'E', 'T'};

int32_t builtin_log_table_size() { return static_cast<int32_t>(sizeof builtin_log_table); }
int32_t builtin_exp_table_size() { return static_cast<int32_t>(sizeof builtin_exp_table); }
