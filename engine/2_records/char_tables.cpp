/*
 * Builds the engine's per-code tables (class words, shape properties, display names, accent
 * decomposition, composed-form lists, language masks and vertical extents), mostly through
 * constexpr builders on the table_build fill helpers. Some tables are derived from others, so
 * definition order matters: the composed lists read kDecomposition, and the extent table reads
 * kShapeProps and kClassWords. Only char_class_table is writable; it starts as a copy of the built
 * class words, which char_class_builtin keeps unchanged.
 */
#include "2_records/char_tables.h"

#include "2_records/table_build.h"

namespace {

using table_build::BitFill;
using table_build::ExclusiveFill;

// ---------------------------------------------------------------------------
// Class words, before any job rewrites bits 0x0400 and 0x8000. Punctuation is
// written by its decimal code, letters and digits as characters.
constexpr std::array<uint16_t, kCharClassEntries> build_class_words() {
  // Constructed with -1, the code of the table's first entry, so that code -1 can be put;
  // code_class reads entry code + 1.
  ExclusiveFill<uint16_t, kCharClassEntries> f(-1);
  // Word 0, the same answer code_class gives out of range, goes to code -1, to 127 and to every
  // slot kHighNames names "~", and also to signs such as 166 and 244-247.
  f.put(0x0000, {-1, 127, 166, 174, {180, 182}, {188, 190}, {196, 198}, {204, 207}, {213, 215}, 221,
                 223, {228, 231}, 236, {238, 240}, {244, 247}, {252, 255}});
  f.put(0x0004, {281});
  f.put(0x0007, {300});
  f.put(0x0010, {33,  34,  {39, 41}, {44, 47}, {58, 62}, {91, 96}, {123, 126}, 138, 139, 152, 153, 167,
                 175, 183, 191,      242,      248,      250,      276,        277, 282, 283, 309, 310});
  f.put(0x0020, {{0, 8}, {14, 31}});
  f.put(0x0028, {{9, 13}});
  f.put(0x0048, {32});
  f.put(0x0084, {'1'});
  f.put(0x0103, {297});
  f.put(0x0104, {148});
  f.put(0x0110, {{35, 38}, 42, 43, 63, 64, 140, 145, 154});
  f.put(0x0112, {298});
  f.put(0x0184, {'0', {'2', '9'}});
  f.put(0x0194, {305});
  f.put(0x0302, {134, 144});
  f.put(0x0801, {222});
  f.put(0x0901, {147, {168, 173}, {184, 187}, {200, 203}, {216, 220}, {232, 235}, 249, 251});
  f.put(0x0902, {'i', 146, {160, 165}, {176, 179}, {192, 195}, {208, 212}, {224, 227}, 241, 243});
  f.put(0x0907, {296});
  f.put(0x0986, {306});
  f.put(0x0b01, {142, 149});
  f.put(0x0b02, {141, 143});
  f.put(0x0c01, {'I'});
  f.put(0x0d01, {'O', 'U'});
  f.put(0x0d02, {'o', 'u', 155});
  f.put(0x0d03, {261});
  f.put(0x0d06, {290});
  f.put(0x0d81, {'A'});
  f.put(0x0d82, {'a', 'e'});
  f.put(0x1001, {'J'});
  f.put(0x1016, {293});
  f.put(0x1101, {'G', 'H', {'K', 'M'}, {'P', 'T'}, {'V', 'X'}, 'Z', 158, 159});
  f.put(0x1102, {'g', 'h', 'j', 'k', 'm', {'p', 't'}, {'v', 'x'}, 'z', 150, 151, 156, 157});
  f.put(0x1103, {{256, 260}, {262, 265}, 299, 303, 304});
  f.put(0x1106, {269, 270, 275, 289});
  f.put(0x1107, {266, 279, 285, 287, 288});
  f.put(0x1111, {286, 291});
  f.put(0x1113, {307});
  f.put(0x1181, {{'B', 'D'}, 'F'});
  f.put(0x1182, {{'b', 'd'}, 'f'});
  f.put(0x1301, {237});
  f.put(0x1302, {{135, 137}});
  f.put(0x1501, {'N', 'Y'});
  f.put(0x1502, {'n', 'y'});
  f.put(0x1503, {280});
  f.put(0x1512, {301});
  f.put(0x1912, {271, 274});
  f.put(0x1d03, {268});
  f.put(0x1d81, {'E'});
  f.put(0x2010, {{128, 133}, 294, 295, 311});
  f.put(0x2d07, {267});
  f.put(0x4c02, {199});
  f.put(0x4c86, {302});
  f.put(0x5002, {'l'});
  f.put(0x5006, {272});
  f.put(0x5013, {284});
  f.put(0x5016, {292});
  f.put(0x5103, {278});
  f.put(0x5c03, {308});
  f.put(0x5c07, {273});
  return f.done();
}

// Kept constant so that build_code_extent can read it during constant evaluation; both class
// tables at the end start from it.
constexpr auto kClassWords = build_class_words();

// ---------------------------------------------------------------------------
// Shape properties: where a character sits between the reference lines.
constexpr std::array<uint32_t, 256> build_shape_props() {
  // Unlike the class words, a code may be listed under several bits: 33 is put under cap top,
  // baseline, full height and narrow, and its word gathers each of them.
  BitFill<uint32_t, 256> f(0);
  f.put(kShapeCapTop, {33, 35, 63, {'A', 'Z'}, 140, 142, 149, 158});
  f.put(kShapeOnBaseline,
        {33,         38,         {'0', '2'}, '6',        '8',        63,         {'A', 'I'}, {'K', 'P'},
         {'R', 'Z'}, {'a', 'e'}, 'h',        'i',        {'k', 'o'}, {'r', 'x'}, {140, 143}, 149,
         151,        155,        {160, 165}, {168, 173}, {176, 179}, {184, 187}, {192, 195}, {199, 203},
         {208, 212}, {216, 220}, {224, 227}, {232, 235}, 241,        243,        249,        251});
  f.put(kShapeXTop, {'a', 'c', 'e', {'m', 'o'}, {'q', 's'}, {'u', 'z'}, 141, 143, {155, 157}, 199});
  f.put(kShapeDigitTop, {36, 38, {'0', '9'}, 64, 'I', 'i', 'j', 't', 151, {160, 165}, {175, 179},
                         {192, 195}, {208, 212}, {224, 227}, 241, 243});
  f.put(kShapeAscenderTop, {'1', 'I', 'b', 'd', 'f', 'h', 'k', 'l', {134, 137}, 144});
  f.put(kShapeDescender, {'g', 'j', 'p', 'q', 'y', 156});
  f.put(kShapeFullHeight, {33, 63, {'A', 'I'}, {'K', 'P'}, {'R', 'Z'}, 140, 142, 149, 154, 167});
  f.put(kShapeClass80,
        {35,         36,         '0',        {'2', '9'}, {'A', 'H'}, {'J', 'L'}, {'N', 'P'}, {'R', 'V'},
         {'X', 'Z'}, {'a', 'e'}, 'g',        'h',        'k',        {'n', 's'}, 'u',        'v',
         {'x', 'z'}, {146, 148}, 150,        151,        {155, 165}, {168, 173}, {176, 179}, {184, 187},
         {208, 212}, {216, 220}, {224, 227}, {232, 235}, 241,        243,        249,        251});
  f.put(kShapeAboveCap, {37, 40, 41, 47, {91, 93}, {123, 125}, 147, 148, 150, 159, {168, 173},
                         {184, 187}, {200, 203}, {216, 220}, {232, 235}, 237, 249, 251});
  // These bits pick the codes that build_code_extent turns into extent words.
  f.put(kShapeAccentAbove, {151, {159, 165}, {168, 173}, {176, 179}, {184, 187}, {192, 195},
                            {200, 203}, {208, 212}, {216, 220}, {224, 227}, {232, 235}, 241, 243,
                            249, 251});
  f.put(kShapeClass400, {36, 40, 41, 47, {'0', '5'}, '7', 91, 93, 'z', {123, 125}, {146, 148}, 157, 158});
  f.put(kShapeDotSized, {34, 39, 44, 46, 96, {128, 133}});
  f.put(kShapeNarrow, {33,  34,  {39, 41}, {44, 47}, '1', 58,  59,  61,  'I', 92,  95,  96,  'i',
                       'j', 'l', 124,      {128, 133}, 138, 139, 167, 199, 252, 255});
  f.put(kShapeCaseBySize, {'0', '1', 'C', 'I', 'O', 'P', {'S', 'Z'}, 'c', 'i', 'l', 'o', 'p', 's',
                           {'u', 'z'}, 199, 237});
  f.put(kShapePaired, {34, {39, 41}, 45, 60, 62, 91, 93, 96, 123, 125, 138, {152, 154}, 167, 191});
  f.put(kShapeHorizontal, {42, 43, 45, 61, 94, 95, 126, 138, 152, 153, 183, 191});
  return f.values;
}

// Read by build_code_extent and copied into shape_props_table.
constexpr auto kShapeProps = build_shape_props();

// ---------------------------------------------------------------------------
// Display names. Codes 33-126 are named by the character, 32 by a space.
constexpr std::array<std::array<char, 2>, 95> build_ascii_names() {
  // Each entry is a two-char string, the character and its terminator, so a name can point into
  // it; code 32 yields a single space.
  std::array<std::array<char, 2>, 95> names{};
  for (int c = 32; c <= 126; ++c) names[c - 32] = {static_cast<char>(c), '\0'};
  return names;
}

// Static storage, so the pointers that code_name_table keeps into these strings stay valid for the
// program's life.
constexpr auto kAsciiNames = build_ascii_names();

// Names of codes 127-311 in code order. A string's position alone gives its code, so an insertion
// shifts every later name. "~" marks a slot with no character and is also the name code_name gives
// out of range.
constexpr const char* kHighNames[] = {
    /* 127 */ ",,",
    /* 128 */ "<cflex>", "<diaer>", "<grave>", "<acute>", "<tilde>", "<angst>", "fi", "fl",
    /* 136 */ "ffl", "ff", " -- ", "-", "<pound>", "ae", "AE", "oe",
    /* 144 */ "ffi", "<cent>", "<o slash>", "<O slash>", "<0 slash>", "OE", "<esszet>", "<n tilde>",
    /* 152 */ "<<", ">>", "<open-?>", "a", "g", "<cedilla>", "<Cedilla>", "<N tilde>",
    /* 160 */ "<a circm>", "<a diars>", "<a grave>", "<a acute>", "<a tilde>", "<a angst>",
    /* 166 */ "<a under>", "<open-!>",
    /* 168 */ "<A circm>", "<A diars>", "<A grave>", "<A acute>", "<A tilde>", "<A angst>",
    /* 174 */ "<A under>", "<section>",
    /* 176 */ "<e circm>", "<e diars>", "<e grave>", "<e acute>", "~", "~", "~", "<degree>",
    /* 184 */ "<E circm>", "<E diars>", "<E grave>", "<E acute>", "~", "~", "~", "<lo quote>",
    /* 192 */ "<i circm>", "<i diars>", "<i grave>", "<i acute>", "~", "~", "~", "<i-body>",
    /* 200 */ "<I circm>", "<I diars>", "<I grave>", "<I acute>", "~", "~", "~", "~",
    /* 208 */ "<o circm>", "<o diars>", "<o grave>", "<o acute>", "<o tilde>", "~", "<o under>", "~",
    /* 216 */ "<O circm>", "<O diars>", "<O grave>", "<O acute>", "<O tilde>", "~", "<O under>", "~",
    /* 224 */ "<u circm>", "<u diars>", "<u grave>", "<u acute>", "~", "~", "~", "~",
    /* 232 */ "<U circm>", "<U diars>", "<U grave>", "<U acute>", "~", "<TM>", "<|>", "<R hook>",
    /* 240 */ "<mu>", "<y diars>", "<smacker>", "<y acute>", "+/-", "<super 2>", "1/4", "1/2",
    /* 248 */ "<yen>", "<Y diars>", "<florin>", "<Y acute>", "<crap>", "<train>", "<mark>", "<reject>",
    /* 256 */ "<C-c>", "<K-k>", "<M-m>", "<P-p>", "<S-s>", "<U-u>", "<V-v>", "<W-w>",
    /* 264 */ "<X-x>", "<Z-z>", "<S-s-5>", "<O-0-o-deg>", "<var-a-Q>", "<b-6>", "<var-g-9>", "<i-j-;>",
    /* 272 */ "<l-1>", "<I-1-l>", "<i-j-;-OLE>", "<q-9>", "<.,'>", "<',>", "<Z-l>", "<g-B-8>",
    /* 280 */ "<Y-y>", "<7-1>", "<-_>", "<',`>", "<I-1-l-/>", "<B-8-s>", "<J-)>", "<Z-z-2>",
    /* 288 */ "<g-B-8-s>", "<g-8>", "<a-8>", "<s-S-$>", "<l-1-]>", "<l-1-[>", "<acute-',>", "<grave-`>",
    /* 296 */ "<sl 0-O-o>", "<ced-CED>", "<i-QUE>", "<B-esszet>", "<o acute-6>", "<n-\">", "<i-1>",
    /* 303 */ "<J-j>",
    /* 304 */ "<s-5>", "<7-QUE>", "<G-6>", "<X-x-%>", "<I-l>", "<:-|>", "<.\">", "<-_~>",
};
// Compilation fails unless there are exactly 185 names, one per code 127-311.
static_assert(std::size(kHighNames) == 311 - 127 + 1);

constexpr std::array<const char*, 280> build_names() {
  std::array<const char*, 280> names{};
  for (int c = 32; c <= 126; ++c) names[c - 32] = kAsciiNames[c - 32].data();
  for (int c = 127; c <= 311; ++c) names[c - 32] = kHighNames[c - 127];
  return names;
}

// ---------------------------------------------------------------------------
// Composed letters. The blocks 160-235 hold a base letter plus accent index;
// only the slots listed are letters, the others hold signs or nothing.
struct ComposedBlock {
  // block is the composed code for accent index 0; index k gives block + k.
  uint8_t letter;
  uint8_t block;
  uint8_t used;  // accent indexes 0..used-1
};
// a and A take six accents through the ring, o and O five through the tilde, and the rest four, so
// 166 and 213 are not letters.
constexpr ComposedBlock kComposedBlocks[] = {
    {'a', 160, 6}, {'A', 168, 6}, {'e', 176, 4}, {'E', 184, 4}, {'i', 192, 4},
    {'I', 200, 4}, {'o', 208, 5}, {'O', 216, 5}, {'u', 224, 4}, {'U', 232, 4},
};
struct ComposedSingle {
  uint8_t code;
  uint8_t letter;
  uint8_t accent;
};
// Composed letters outside the blocks: n and N with tilde, y and Y with diaeresis and acute.
constexpr ComposedSingle kComposedSingles[] = {
    {151, 'n', kCodeTilde},     {159, 'N', kCodeTilde}, {241, 'y', kCodeDiaeresis},
    {243, 'y', kCodeAcute},     {249, 'Y', kCodeDiaeresis}, {251, 'Y', kCodeAcute},
};

// Entry code - 128 for codes 128-255; a zero base marks a code that is not a composed letter.
struct Decomposition {
  std::array<uint8_t, 128> base{};
  std::array<uint8_t, 128> accent{};
};

constexpr Decomposition build_decomposition() {
  Decomposition d;
  for (const ComposedBlock& b : kComposedBlocks) {
    for (int k = 0; k < b.used; ++k) {
      const int i = b.block + k - 128;
      d.base[i] = b.letter;
      // Accent codes must run up from kCodeCircumflex in the blocks' order. Worked case: o block
      // 208 with k 3 gives code 211, entry 83, base 'o' and accent kCodeCircumflex + 3, which the
      // names of 211 and 131 show as the acute.
      d.accent[i] = static_cast<uint8_t>(kCodeCircumflex + k);
    }
  }
  // The single codes lie outside every block's used slots, so this loop adds entries and
  // overwrites none.
  for (const ComposedSingle& s : kComposedSingles) {
    d.base[s.code - 128] = s.letter;
    d.accent[s.code - 128] = s.accent;
  }
  return d;
}

constexpr Decomposition kDecomposition = build_decomposition();

// One list for each of the 14 letters, filled by scanning 128-255 upwards, so every list is in
// code order: 'y' gets 241, then 243.
constexpr std::array<ComposedCodeList, 14> build_composed_lists() {
  constexpr uint8_t kLetters[14] = {'n', 'N', 'a', 'A', 'e', 'E', 'i', 'I', 'o', 'O', 'u', 'U', 'y', 'Y'};
  std::array<ComposedCodeList, 14> lists{};
  for (int l = 0; l < 14; ++l) {
    lists[l].letter = kLetters[l];
    for (int c = 128; c <= 255; ++c) {
      if (kDecomposition.base[c - 128] != kLetters[l]) continue;
      // A list holds at most six codes; a seventh composed form of one letter throws here instead
      // of being stored. The a and A lists hold exactly six.
      if (lists[l].count >= 6) throw "too many composed forms";
      lists[l].codes[lists[l].count++] = static_cast<uint8_t>(c);
    }
  }
  return lists;
}

// ---------------------------------------------------------------------------
// Languages in which each code 128..255 may appear.
constexpr uint16_t En = kLanguageEnglish | kLanguageEnglishAlt;
constexpr uint16_t Fr = kLanguageFrench, De = kLanguageGerman, It = kLanguageItalian, Es = kLanguageSpanish,
                   Pt = kLanguagePortuguese, Sv = kLanguageSwedish, Da = kLanguageDanish, No = kLanguageNorwegian,
                   Nl = kLanguageDutch, Fi = kLanguageFinnish;
constexpr uint16_t All = kLanguageAll;
// Clears both English bits, since En is the pair of them.
constexpr uint16_t AllButEnglish = All & ~En;

// Entry code - 128 for codes 128-255, with the fill based at code 128; each mask lists the
// languages in which the code may appear, and 0 means none.
constexpr std::array<uint16_t, 128> build_language_masks() {
  ExclusiveFill<uint16_t, 128> f(128);
  // Codes every language may hold, among them the lone circumflex and tilde, the f ligatures and
  // the dash signs.
  f.put(All, {128, 132, {134, 139}, 144, 155, 156, 175, 179, 183, 199, 237, 253});
  // Finnish writes a and o with a diaeresis in most of its words: they and
  // the lone diaeresis are Finnish letters as much as Swedish ones.
  f.put(Fr | De | Pt | Sv | Da | No | Nl | Fi, {129});
  f.put(Fr | It | Pt | Sv | Nl, {130});
  f.put(Fr | It | Es | Pt | Sv | Nl | Fi, {131, 187});
  f.put(Sv | Da | No, {133, 165, 173});
  f.put(En, {140, 145});
  f.put(Fr | Da | No, {141, 142});
  f.put(Fr, {143, 149, 168, 192, 200, 224, 232});
  f.put(Da | No, {146, 147});
  f.put(All & ~(Da | No), {148});
  f.put(De, {150});
  f.put(Es, {151, 159, 154, 167});
  f.put(AllButEnglish, {152, 153, 191});
  f.put(Fr | Es | Pt, {158});
  f.put(De | Sv | Da | No | Fi, {161, 169});
  f.put(Fr | It | Pt | Nl, {162, 170});
  f.put(It | Es | Pt | Fi, {171, 195, 203, 219, 227, 235});
  f.put(Pt, {164, 172, 212, 220});
  f.put(It, {166, 214, 194, 202});
  f.put(Fr | Pt, {184, 216});
  f.put(Fr | Sv | Nl, {177, 185});
  f.put(Fr | It | Pt | Sv, {186});
  f.put(Fr | Pt | Nl, {193, 201});
  f.put(De | Sv | Da | No | Nl | Fi, {217});
  f.put(It | Pt, {210, 218});
  f.put(De | Es | Pt | Sv | Da | No, {233});
  f.put(Fr | It, {226, 234});
  f.put(Nl, {241, 249, 250});
  // Letters the word lists use in at least one word in ten thousand:
  // loan words (English café, naïve; Danish and Norwegian idé, è, ô;
  // Dutch ç, ê, ó, ü) and Portuguese â.
  f.put(Fr | Pt, {160});
  f.put(Fr | It | Pt | Sv | En | No | Nl, {178});
  f.put(It | Es | Pt | Fi | En | Nl, {163});
  f.put(De | Sv | Da | No | Nl | Fi | En, {209});
  f.put(De | Es | Pt | Sv | Da | No | En | Fr | Nl, {225});
  f.put(Fr | Pt | No, {208});
  f.put(Fr | Pt | Nl, {176});
  f.put(Fr | Es | Pt | Nl, {157});
  f.put(It | Es | Pt | Fi | Nl, {211});
  // Signs no language allows, and the unused slots.
  f.put(0, {174, 222, {238, 240}, {242, 248}, 251, 252, 254, 255, {180, 182}, {188, 190}, {196, 198},
            {204, 207}, 213, 215, 221, 223, {228, 231}, 236});
  return f.done();
}

// ---------------------------------------------------------------------------
// Vertical extent: a sign above a lower-case letter (the accented lower-case
// vowels, and i with its dot) or an accent above a capital (the accented
// capital vowels). Taken from the accent-above shape bit, split by the case
// of the letter, for vowels only.
constexpr std::array<uint16_t, 312> build_code_extent() {
  // Codes 256-311 stay 0, because shape properties cover only 0-255; code_extent still answers
  // them from this table.
  std::array<uint16_t, 312> extent{};
  for (int c = 0; c <= 255; ++c) {
    if (!(kShapeProps[c] & kShapeAccentAbove)) continue;
    // Class words begin at code -1, hence entry c + 1.
    const uint16_t cls = kClassWords[c + 1];
    if (!(cls & kClassVowel)) continue;
    // A code passes only with both the accent-above bit and the vowel class bit; each case bit
    // then adds its own extent.
    if (cls & kClassLower) extent[c] |= kExtentSignOverLower;
    if (cls & kClassUpper) extent[c] |= kExtentAccentOverCapital;
  }
  // 'i' has no accent-above bit, so the sign over its body is added by hand.
  extent['i'] |= kExtentSignOverLower;
  return extent;
}

}  // namespace

// Two copies of the same built words: char_class_builtin stays as built, while char_class_table,
// the one code_class reads, may have its bits rewritten for a job, so lookups follow the job.
const std::array<uint16_t, kCharClassEntries> char_class_builtin = kClassWords;
std::array<uint16_t, kCharClassEntries> char_class_table = kClassWords;

const std::array<uint32_t, 256> shape_props_table = kShapeProps;

const std::array<const char*, 280> code_name_table = build_names();

// code_ligature stops at the zero row; the third field counts the letters of the text, 2 or 3.
const std::array<LigatureEntry, 6> ligature_table = {{
    {kCodeLigFi, "fi", 2},
    {kCodeLigFl, "fl", 2},
    {kCodeLigFf, "ff", 2},
    {kCodeLigFfi, "ffi", 3},
    {kCodeLigFfl, "ffl", 3},
    {0, "", 0},
}};

// Pairs a letter with the first code of its accent block, where block plus accent index gives the
// composed code as in build_decomposition: 'y' at 240, plus 1 for the diaeresis, gives 241, and
// plus 3 for the acute gives 243. Dotless and dotted i share 192, and a zero row ends the table.
const std::array<AccentComposePair, 15> accent_compose_table = {{
    {'a', 160},
    {'e', 176},
    {kCodeDotlessI, 192},
    {'i', 192},
    {'o', 208},
    {'u', 224},
    {'y', 240},
    {'A', 168},
    {'E', 184},
    {'I', 200},
    {'O', 216},
    {'U', 232},
    {'Y', 248},
    {kCodeSecondA, 160},
    {0, 0},
}};

// Read by code_base_letter and code_accent at code - 128.
const std::array<uint8_t, 128> accent_decompose_base = kDecomposition.base;
const std::array<uint8_t, 128> accent_decompose_accent = kDecomposition.accent;
const std::array<ComposedCodeList, 14> composed_code_lists = build_composed_lists();

const std::array<uint16_t, 128> language_char_masks = build_language_masks();

// Pairs a base code with a language mask: 'n', 'N' and 301 take only Spanish, 'y', 'Y' and 280
// only Dutch, and a zero row ends the table.
const std::array<AccentBaseMask, 23> accent_base_masks = {{
    {'e', All},
    {'a', All},
    {261, All},
    {267, All},
    {'n', Es},
    {'u', All},
    {'y', Nl},
    {kCodeSecondA, All},
    {kCodeDotlessI, Fr | It | Es | Pt | Nl | Fi},
    {268, All},
    {273, Fr | It | Es | Pt | Nl | Fi},
    {280, Nl},
    {290, All},
    {301, Es},
    {'Y', Nl},
    {'A', AllButEnglish},
    {'E', Fr | It | Es | Pt | Sv | Nl | Fi},
    {'I', Fr | It | Es | Pt | Nl | Fi},
    {'N', Es},
    {'O', AllButEnglish},
    {'o', All},
    {'U', Fr | De | It | Es | Pt | Sv | Da | No | Fi},
    {0, 0},
}};

// Each row starts with a code and lists the codes tied to it, with aggregate initialisation
// padding shorter rows with zeros. The accent rows follow the block layout: circumflex lists each
// block's first code and diaeresis each block's second. The tilde and ring rows list only the
// blocks whose used count reaches them.
const std::array<std::array<uint8_t, kAllowedRuleBytes>, 14> allowed_variant_rules = {{
    {kCodeSecondA, 'a'},
    {kCodeSecondG, 'g'},
    {kCodeLigFi, 'f', 'i'},
    {kCodeLigFl, 'f', 'l'},
    {kCodeLigFfl, 'f', 'l'},
    {kCodeLigFf, 'f'},
    {kCodeLigFfi, 'f', 'i'},
    {kCodeCircumflex, 160, 168, 176, 184, 192, 200, 208, 216, 224, 232},
    {kCodeDiaeresis, 161, 169, 177, 185, 193, 201, 209, 217, 225, 233},
    {kCodeGrave, 162, 170, 178, 186, 194, 202, 210, 218, 226, 234},
    {kCodeAcute, 163, 171, 179, 187, 195, 203, 211, 219, 227, 235},
    {kCodeTilde, 164, 172, 212, 220},
    {kCodeRing, 165, 173},
    {'f', kCodeFlorin},
}};

// Each row is a base code followed by its composed codes, zero-padded; unlike the decomposition,
// the a and A rows also list 166 and 174, and the dotless i row lists 'i'.
const std::array<std::array<uint8_t, kAllowedRuleBytes>, 15> allowed_base_rules = {{
    {'a', 160, 161, 162, 163, 164, 165, 166},
    {kCodeSecondA, 160, 161, 162, 163, 164, 165, 166},
    {'A', 168, 169, 170, 171, 172, 173, 174},
    {'e', 176, 177, 178, 179},
    {'E', 184, 185, 186, 187},
    {kCodeDotlessI, 'i', 192, 193, 194, 195},
    {'I', 200, 201, 202, 203},
    {'n', kCodeNTilde},
    {'N', kCodeCapNTilde},
    {'o', 208, 209, 210, 211, 212},
    {'O', 216, 217, 218, 219, 220},
    {'u', 224, 225, 226, 227},
    {'U', 232, 233, 234, 235},
    {'y', 241},
    {'Y', 249},
}};

// Defined after the tables it reads; code_extent reads it for codes 0-311.
const std::array<uint16_t, 312> code_extent_table = build_code_extent();
