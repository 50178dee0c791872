// Placeholder glyph template library until the real library lands: the
// header of set 0x1350001 with no group templates, no prototypes and no
// key-distance bytes.
#include "data/builtin_data.h"

extern const uint8_t builtin_template_library[34] = {
    // owner field, tag "Km" then blanks
    'K', 'm', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    // type tag, empty
    0, 0, 0, 0, 0, 0, 0, 0,
    // set id
    0x01, 0x35, 0x00, 0x01,
    // group templates, prototypes, key-distance bytes: none
    0, 0, 0, 0, 0, 0};

int32_t builtin_template_library_size() {
  return static_cast<int32_t>(sizeof builtin_template_library);
}

// No class has prototypes in the placeholder library.
#include "glyphs/templates.h"

extern const TemplateClassEntry builtin_template_classes[256] = {};
