// The engine's built-in character tables.
//
// Every stage speaks one character code (16 bits in records, one byte in
// text): 10 line end, 32-126 ASCII, 128-255 the engine's own letters and
// signs, 256-311 the ambiguity sets. The tables here say what each code is
// (class word), where it sits between the reference lines (shape
// properties), how it is shown (display name), and how letters and accents
// compose. Only the class table changes at run time (bits 0x8000 and 0x0400,
// rewritten for every job by the allowed-character step); the rest is
// constant. Lookups go through engine/2_records/char_codes.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "1_base/language_bits.h"

// Code layout.
enum : int {
  kCodeLineEnd = 10,
  kCodeLowDoubleQuote = 127,
  kCodeCircumflex = 128,  // the lone accents 128-133, accent index = code - 128
  kCodeDiaeresis = 129,
  kCodeGrave = 130,
  kCodeAcute = 131,
  kCodeTilde = 132,
  kCodeRing = 133,
  kCodeLigFi = 134,
  kCodeLigFl = 135,
  kCodeLigFfl = 136,
  kCodeLigFf = 137,
  kCodeLigFfi = 144,
  kCodeSharpS = 150,
  kCodeNTilde = 151,
  kCodeSecondA = 155,
  kCodeSecondG = 156,
  kCodeCapNTilde = 159,
  kCodeInvertedExclamation = 167,
  kCodeDegree = 183,
  kCodeDotlessI = 199,
  kCodeTradeMark = 237,
  kCodeVerticalRule = 238,
  kCodeFlorin = 250,
  kCodeSpeck = 252,
  kCodeSeveral = 253,
  kCodeSetAside = 254,
  kCodeReject = 255,
  kFirstSetCode = 256,
  kLastSetCode = 311,
  kSetCount = 56,
};

// The ambiguity sets, named by their members (ambiguity_set_strings);
// plain ints, so that a test may answer a set or a character code alike.
inline constexpr int kSetCaseC = 256;  // c C
inline constexpr int kSetCaseK = 257;  // k K
inline constexpr int kSetCaseM = 258;  // m M
inline constexpr int kSetCaseP = 259;  // p P
inline constexpr int kSetCaseS = 260;  // s S
inline constexpr int kSetCaseU = 261;  // u U
inline constexpr int kSetCaseV = 262;  // v V
inline constexpr int kSetCaseW = 263;  // w W
inline constexpr int kSetCaseX = 264;  // x X
inline constexpr int kSetCaseZ = 265;  // z Z
inline constexpr int kSetS5 = 266;  // s S 5
inline constexpr int kSetRoundO = 267;  // o O 0 and their kin
inline constexpr int kSetQSecondA = 268;  // Q and the second a shape
inline constexpr int kSetB6 = 269;  // b 6
inline constexpr int kSet9SecondG = 270;  // 9 and the second g shape
inline constexpr int kSetIJSemicolon = 271;  // i j ;
inline constexpr int kSetL1 = 272;  // l 1
inline constexpr int kSetLI1 = 273;  // l I 1
inline constexpr int kSetIJSemicolonExclamation = 274;  // i j ; and the inverted exclamation mark
inline constexpr int kSet9Q = 275;  // 9 q
inline constexpr int kSetDotCommaQuotes = 276;  // . , ` '
inline constexpr int kSetQuoteComma = 277;  // ' ,
inline constexpr int kSetLZ = 278;  // l Z
inline constexpr int kSetGB8 = 279;  // g B 8
inline constexpr int kSetCaseY = 280;  // y Y
inline constexpr int kSet17 = 281;  // 1 7
inline constexpr int kSetRule = 282;  // '-' '_'
inline constexpr int kSetCommaQuotes = 283;  // , ' `
inline constexpr int kSetLI1Slash = 284;  // l I 1 and '/'
inline constexpr int kSetSB8 = 285;  // s B 8
inline constexpr int kSetJParen = 286;  // J )
inline constexpr int kSet2Zz = 287;  // 2 z Z
inline constexpr int kSetGB8S = 288;  // g B 8 s
inline constexpr int kSetSmallG8 = 289;  // g 8
inline constexpr int kSetA8 = 290;  // a 8
inline constexpr int kSetSDollar = 291;  // s S $
inline constexpr int kSetL1BracketClose = 292;  // l 1 ]
inline constexpr int kSetL1BracketOpen = 293;  // l 1 [
inline constexpr int kSetAcuteCommaQuote = 294;  // the acute, , '
inline constexpr int kSetGraveBackquote = 295;  // the grave, `
inline constexpr int kSetSlashedZeros = 296;  // slashed 0, O and o
inline constexpr int kSetCedillas = 297;  // the small and the capital cedilla
inline constexpr int kSetIInvertedQuestion = 298;  // i and the inverted question mark
inline constexpr int kSetBSharpS = 299;  // B and the sharp s
inline constexpr int kSetOAcute6 = 300;  // o and O with acute, 6
inline constexpr int kSetNDoubleQuote = 301;  // n "
inline constexpr int kSetI1 = 302;  // i 1
inline constexpr int kSetCaseJ = 303;  // J j
inline constexpr int kSetSmallS5 = 304;  // s 5
inline constexpr int kSet7Question = 305;  // 7 ?
inline constexpr int kSetCapG6 = 306;  // G 6
inline constexpr int kSetCaseXPercent = 307;  // X x %
inline constexpr int kSetCapIL = 308;  // I l
inline constexpr int kSetColonBar = 309;  // : |
inline constexpr int kSetDotDoubleQuote = 310;  // . "
inline constexpr int kSetRuleTilde = 311;  // '-' '_' and the tilde
static_assert(kSetRuleTilde == kLastSetCode && kSetRuleTilde - kSetCaseC + 1 == kSetCount);

// Class word bits.
enum : uint16_t {
  kClassUpper = 0x0001,
  kClassLower = 0x0002,
  kClassDigit = 0x0004,
  kClassSpace = 0x0008,
  kClassPunct = 0x0010,
  kClassControl = 0x0020,
  kClassBlank = 0x0040,
  kClassHex = 0x0080,
  kClassBroad = 0x0100,
  kClassMulti = 0x0200,
  kClassAccentedForms = 0x0400,  // rewritten for every job
  kClassVowel = 0x0800,
  kClassConsonant = 0x1000,
  kClassAccent = 0x2000,
  kClassLStroke = 0x4000,
  kClassNotAllowed = 0x8000,  // rewritten for every job
};

// Shape-property bits (low 16 bits of the word; the high half is unused).
enum : uint32_t {
  kShapeCapTop = 0x0001,
  kShapeOnBaseline = 0x0002,
  kShapeXTop = 0x0004,
  kShapeDigitTop = 0x0008,
  kShapeAscenderTop = 0x0010,
  kShapeDescender = 0x0020,
  kShapeFullHeight = 0x0040,
  kShapeClass80 = 0x0080,
  kShapeAboveCap = 0x0100,
  kShapeAccentAbove = 0x0200,
  kShapeClass400 = 0x0400,
  kShapeDotSized = 0x0800,
  kShapeNarrow = 0x1000,
  kShapeCaseBySize = 0x2000,
  kShapePaired = 0x4000,
  kShapeHorizontal = 0x8000,
};

// Code-extent bits (the only bits of that table).
enum : uint16_t {
  kExtentSignOverLower = 0x0100,
  kExtentAccentOverCapital = 0x0200,
};


// Class words of codes -1..311; entry code + 1.
inline constexpr int kCharClassEntries = 313;
extern const std::array<uint16_t, kCharClassEntries> char_class_builtin;
extern std::array<uint16_t, kCharClassEntries> char_class_table;

// Shape properties of codes 0..255.
extern const std::array<uint32_t, 256> shape_props_table;

// Display names of codes 32..311; entry code - 32.
inline constexpr int kFirstNamedCode = 32;
extern const std::array<const char*, 280> code_name_table;

// Ligatures: the letters a ligature code stands for. Ends with code 0.
struct LigatureEntry {
  uint8_t code;
  char letters[7];
  uint32_t count;
};
static_assert(sizeof(LigatureEntry) == 12);
extern const std::array<LigatureEntry, 6> ligature_table;

// Letter -> first code of its accented block, searched in order; ends with
// letter 0. The accent index (0..5) is added to the block.
struct AccentComposePair {
  uint8_t letter;
  uint8_t block;
};
extern const std::array<AccentComposePair, 15> accent_compose_table;

// For codes 128..255 (entry code - 128): the base letter and the lone accent
// (128..133) of a composed letter, both 0 for any other code.
extern const std::array<uint8_t, 128> accent_decompose_base;
extern const std::array<uint8_t, 128> accent_decompose_accent;

// For each base letter, its composed codes in code order.
struct ComposedCodeList {
  uint8_t letter;
  uint8_t count;
  uint8_t codes[6];
};
extern const std::array<ComposedCodeList, 14> composed_code_lists;

// Languages in which each code 128..255 may appear (entry code - 128).
extern const std::array<uint16_t, 128> language_char_masks;

// Letters (and sets) whose accented-forms bit follows the job's language.
// Ends with code 0.
struct AccentBaseMask {
  uint16_t code;
  uint16_t languages;
};
extern const std::array<AccentBaseMask, 23> accent_base_masks;

// Allowed-string rules: the first byte of each string becomes allowed when
// any later byte is allowed (the base rules also mark it as having accented
// forms). Zero-terminated strings of engine codes.
inline constexpr int kAllowedRuleBytes = 12;
extern const std::array<std::array<uint8_t, kAllowedRuleBytes>, 14> allowed_variant_rules;
extern const std::array<std::array<uint8_t, kAllowedRuleBytes>, 15> allowed_base_rules;

// Per-code vertical extent of codes 0..311: which codes carry a sign above a
// lower-case letter or an accent above a capital.
extern const std::array<uint16_t, 312> code_extent_table;

// Member strings of the ambiguity sets (entry set code - 256): zero-
// terminated strings of engine codes; member i is bit i of member_mask.
inline constexpr int kSetStringBytes = 8;
extern const std::array<std::array<uint8_t, kSetStringBytes>, kSetCount> ambiguity_set_strings;

// Full member mask by member count.
extern const std::array<uint8_t, 9> full_mask_table;
