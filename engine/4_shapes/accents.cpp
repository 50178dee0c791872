// Accent codes, over the engine's character tables.
#include "4_shapes/accents.h"

#include "1_base/engine_state.h"
#include "2_records/char_tables.h"

int accent_base_letter(int code) {
  // Codes outside 128..255 give 0; `code & 0x7F` maps 128..255 onto table rows 0..127, so code 200
  // reads row 72.
  if (code < 128 || code > 255) return 0;
  return accent_decompose_base[code & 0x7F];
}

int accent_mark_code(int code) {
  if (code < 128 || code > 255) return 0;
  return accent_decompose_accent[code & 0x7F];
}

int list_accent_variants(int letter, uint8_t* out) {
  out[0] = static_cast<uint8_t>(letter);
  int n = 0;
  const int languages = engine_state().language_bits;
  for (const ComposedCodeList& list : composed_code_lists) {
    // Letter 0 matches no list; only the first list of the letter is read, then the loop breaks.
    if (list.letter != letter || letter == 0) continue;
    for (int i = 0; i < list.count; ++i) {
      const uint8_t code = list.codes[i];
      // A form is kept only when its language mask shares a bit with the job's language bits.
      if (language_char_masks[code & 0x7F] & languages) out[1 + n++] = code;
    }
    break;
  }
  // With no list or no kept form, n is 0 and out ends as the letter then a zero.
  out[1 + n] = 0;
  return n;
}
