// Placeholder confusion-pair list until the real list lands: the empty
// list, a lone terminating empty string.
#include "data/builtin_data.h"

extern const uint8_t builtin_confusion_pairs[1] = {0};

int32_t builtin_confusion_pairs_size() {
  return static_cast<int32_t>(sizeof builtin_confusion_pairs);
}
