// The eleven languages by name, for the data builders; the bit codes
// themselves are public (vellumo/ocr.h).
#pragma once

#include "vellumo/ocr.h"

// The eleven languages by the names the data builders use, in bit order.
struct LanguageBit {
  const char* name;
  int bit;
};
inline constexpr LanguageBit kLanguageBits[] = {
    {"english", kLanguageEnglish},   {"french", kLanguageFrench},
    {"german", kLanguageGerman},     {"italian", kLanguageItalian},
    {"spanish", kLanguageSpanish},   {"portuguese", kLanguagePortuguese},
    {"swedish", kLanguageSwedish},   {"danish", kLanguageDanish},
    {"norwegian", kLanguageNorwegian}, {"dutch", kLanguageDutch},
    {"finnish", kLanguageFinnish},
};
