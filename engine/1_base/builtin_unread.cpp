// Rows of the resource table that the engine names but never reads.
#include "1_base/builtin_data.h"

extern const uint8_t builtin_unread_byte[1] = {0};
extern const uint8_t builtin_unread_table[128] = {};

int32_t builtin_unread_byte_size() {
  return static_cast<int32_t>(sizeof builtin_unread_byte);
}
int32_t builtin_unread_table_size() { return static_cast<int32_t>(sizeof builtin_unread_table); }
