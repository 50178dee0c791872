// The language bit codes of a job: one bit per language the engine reads.
// Every table of the engine, its data builders and its tools take the bits
// from here.
#pragma once

enum : int {
  kLanguageEnglish = 1,
  kLanguageEnglishAlt = 2,  // travels with English in every table
  kLanguageFrench = 4,
  kLanguageGerman = 8,
  kLanguageItalian = 16,
  kLanguageSpanish = 32,
  kLanguagePortuguese = 64,
  kLanguageSwedish = 128,
  kLanguageDanish = 256,
  kLanguageNorwegian = 512,
  kLanguageDutch = 1024,
  kLanguageFinnish = 2048,
  kLanguageAll = 0x0fff,
  kLanguageIgnoredBit = 0x4000,
};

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
