// Placeholder metric tables until the real ones land: tag "Km", two
// ignored bytes, then eight 16 x 16 size masks with every bit set, so that
// every glyph size is allowed for every kind.
#include "data/builtin_data.h"

#define ALL8 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
#define TABLE ALL8, ALL8, ALL8, ALL8  // 16 rows of 16 bits

extern const uint8_t builtin_metric_tables[4 + 8 * 32] = {
    'K', 'm', 0, 0, TABLE, TABLE, TABLE, TABLE, TABLE, TABLE, TABLE, TABLE};

#undef TABLE
#undef ALL8

int32_t builtin_metric_tables_size() {
  return static_cast<int32_t>(sizeof builtin_metric_tables);
}
