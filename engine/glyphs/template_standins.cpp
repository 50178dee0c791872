#include "glyphs/template_standins.h"

#include <cstring>

#include "glyphs/glyph_image.h"

namespace {

int standin_language_bits = 1;

enum : uint16_t {
  kEnglish = 1,
  kEnglishToo = 2,
  kFrench = 4,
  kGerman = 8,
  kItalian = 16,
  kSpanish = 32,
  kPortuguese = 64,
  kSwedish = 128,
  kDanish = 256,
  kNorwegian = 512,
  kDutch = 1024,
  kFinnish = 2048,
  kEvery = 0x0FFF,
};

struct LanguageRow {
  uint16_t languages;
  uint8_t codes[12];  // ended by 0
};

const LanguageRow language_rows[] = {
    {kEvery, {128, 132, 134, 135, 136, 137, 138, 139, 144, 155, 156, 0}},
    {kEvery, {175, 183, 199, 237, 253, 0}},
    {kFrench | kGerman | kPortuguese | kSwedish | kDanish | kNorwegian | kDutch, {129, 0}},
    {kFrench | kItalian | kPortuguese | kSwedish | kDutch, {130, 0}},
    {kFrench | kItalian | kSpanish | kPortuguese | kSwedish | kDutch | kFinnish, {131, 179, 187, 0}},
    {kSwedish | kDanish | kNorwegian, {133, 165, 173, 0}},
    {kEnglish | kEnglishToo, {140, 145, 0}},
    {kFrench | kDanish | kNorwegian, {141, 142, 0}},
    {kFrench, {143, 149, 160, 168, 192, 200, 224, 232, 0}},
    {kDanish | kNorwegian, {146, 147, 0}},
    {kEvery & ~(kDanish | kNorwegian), {148, 0}},
    {kGerman, {150, 0}},
    {kSpanish, {151, 159, 154, 167, 0}},
    {kEvery & ~(kEnglish | kEnglishToo), {152, 153, 191, 0}},
    {kFrench | kSpanish | kPortuguese, {157, 158, 0}},
    {kGerman | kSwedish | kDanish | kNorwegian, {161, 169, 0}},
    {kFrench | kItalian | kPortuguese | kDutch, {162, 170, 0}},
    {kItalian | kSpanish | kPortuguese | kFinnish, {163, 171, 195, 203, 211, 219, 227, 235, 0}},
    {kPortuguese, {164, 172, 212, 220, 0}},
    {kItalian, {166, 214, 194, 202, 0}},
    {kFrench | kPortuguese, {176, 184, 208, 216, 0}},
    {kFrench | kSwedish | kDutch, {177, 185, 0}},
    {kFrench | kItalian | kPortuguese | kSwedish, {178, 186, 0}},
    {kFrench | kPortuguese | kDutch, {193, 201, 0}},
    {kGerman | kSwedish | kDanish | kNorwegian | kDutch, {209, 217, 0}},
    {kItalian | kPortuguese, {210, 218, 0}},
    {kGerman | kSpanish | kPortuguese | kSwedish | kDanish | kNorwegian, {225, 233, 0}},
    {kFrench | kItalian, {226, 234, 0}},
    {kDutch, {241, 249, 250, 0}},
};

}  // namespace

int template_language_bits() { return standin_language_bits; }
void template_set_language_bits(int bits) { standin_language_bits = bits; }

uint16_t template_language_mask(int code) {
  for (const LanguageRow& row : language_rows)
    for (const uint8_t* c = row.codes; *c; ++c)
      if (*c == code) return row.languages;
  return 0;
}

void glyph_reduce_to_64(GlyphImage* dst, const GlyphImage* src) {
  BitImage head = src->header;
  uint8_t bits[kGlyphBitmapBytes * 4] = {};
  const int source_bytes = head.bytes_per_row * (head.rows > 0 ? head.rows : 0);
  const int record_bytes = static_cast<int>(sizeof(GlyphImage) - sizeof(BitImage));
  std::memcpy(bits, src->header.bits(),
              static_cast<size_t>(source_bytes < record_bytes ? source_bytes : record_bytes));
  do {
    const int rows = (head.rows + 1) >> 1;
    const int width = (head.width + 1) >> 1;
    const int stride = (head.bytes_per_row + 1) >> 1;
    uint8_t half[sizeof bits] = {};
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < width; ++x)
        if (bits[2 * y * head.bytes_per_row + (2 * x) / 8] & (0x80 >> ((2 * x) % 8)))
          half[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    std::memcpy(bits, half, sizeof bits);
    head.rows = static_cast<int16_t>(rows);
    head.width = static_cast<int16_t>(width);
    head.bytes_per_row = static_cast<int16_t>(stride);
    head.size = static_cast<uint16_t>(rows * stride);
    head.scale_shift = static_cast<int16_t>(head.scale_shift + 1);
  } while (head.rows > 64 || head.width > 64);
  dst->header = head;
  std::memcpy(dst->bitmap, bits, sizeof dst->bitmap);
}

int decide_top_two(TemplateCandidate*) { return 1; }
