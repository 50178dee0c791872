/*
 * Lists what the glyph template library is trained on: the font faces with their letter-shape
 * flags, the drawings for each engine class, the full class list and the ambiguity sets. Each
 * accessor builds its table once in a function-local static and returns a reference to it, so
 * every caller shares one copy for the program's life. class_sources pairs each class with its
 * drawings in order of preference and, for 'a', 'g', 'l', 155 and 156, a filter over the face
 * flags. That filter lets the one face list decide which faces train those shapes.
 */
#include "char_sources.h"

const std::vector<TrainingFace>& training_faces() {
  using S = FaceStyle;
  // Columns after the style are single_storey_a, double_storey_g, every_variation and l_with_tail.
  // Only the first 24 rows set every_variation. A face with single_storey_a set trains 155 instead
  // of 'a', one without double_storey_g trains 156 instead of 'g', and one with l_with_tail trains
  // no 'l'. Changing a flag moves the face between these classes.
  static const std::vector<TrainingFace> faces = {
      {"Liberation Sans", "truetype/liberation2/LiberationSans-Regular.ttf", S::regular, false, false, true, false},
      {"Liberation Sans", "truetype/liberation2/LiberationSans-Bold.ttf", S::bold, false, false, true, false},
      {"Liberation Sans", "truetype/liberation2/LiberationSans-Italic.ttf", S::italic, false, false, true, false},
      {"Liberation Serif", "truetype/liberation2/LiberationSerif-Regular.ttf", S::regular, false, true, true, false},
      {"Liberation Serif", "truetype/liberation2/LiberationSerif-Bold.ttf", S::bold, false, true, true, false},
      {"Liberation Serif", "truetype/liberation2/LiberationSerif-Italic.ttf", S::italic, true, true, true, false},
      {"Liberation Mono", "truetype/liberation2/LiberationMono-Regular.ttf", S::regular, false, false, true, false},
      {"Liberation Mono", "truetype/liberation2/LiberationMono-Bold.ttf", S::bold, false, false, true, false},
      {"Liberation Mono", "truetype/liberation2/LiberationMono-Italic.ttf", S::italic, false, false, true, false},
      {"DejaVu Sans", "truetype/dejavu/DejaVuSans.ttf", S::regular, false, false, true, false},
      {"DejaVu Sans", "truetype/dejavu/DejaVuSans-Bold.ttf", S::bold, false, false, true, false},
      {"DejaVu Sans", "truetype/dejavu/DejaVuSans-Oblique.ttf", S::italic, false, false, true, false},
      {"DejaVu Serif", "truetype/dejavu/DejaVuSerif.ttf", S::regular, false, false, true, false},
      {"DejaVu Serif", "truetype/dejavu/DejaVuSerif-Bold.ttf", S::bold, false, false, true, false},
      {"DejaVu Serif", "truetype/dejavu/DejaVuSerif-Italic.ttf", S::italic, true, false, true, false},
      {"DejaVu Sans Mono", "truetype/dejavu/DejaVuSansMono.ttf", S::regular, false, false, true, false},
      {"DejaVu Sans Mono", "truetype/dejavu/DejaVuSansMono-Bold.ttf", S::bold, false, false, true, false},
      {"DejaVu Sans Mono", "truetype/dejavu/DejaVuSansMono-Oblique.ttf", S::italic, false, false, true, false},
      {"DejaVu Sans", "truetype/dejavu/DejaVuSansCondensed.ttf", S::regular, false, false, true, false},
      {"DejaVu Sans", "truetype/dejavu/DejaVuSansCondensed-Bold.ttf", S::bold, false, false, true, false},
      {"DejaVu Sans", "truetype/dejavu/DejaVuSansCondensed-Oblique.ttf", S::italic, false, false, true, false},
      {"DejaVu Serif", "truetype/dejavu/DejaVuSerifCondensed.ttf", S::regular, false, false, true, false},
      {"DejaVu Serif", "truetype/dejavu/DejaVuSerifCondensed-Bold.ttf", S::bold, false, false, true, false},
      {"DejaVu Serif", "truetype/dejavu/DejaVuSerifCondensed-Italic.ttf", S::italic, true, false, true, false},
      {"Noto Serif", "truetype/noto/NotoSerif-Regular.ttf", S::regular, false, true, false, false},
      {"Noto Serif", "truetype/noto/NotoSerif-Bold.ttf", S::bold, false, true, false, false},
      {"Noto Sans", "truetype/noto/NotoSans-Regular.ttf", S::regular, false, false, false, false},
      {"Noto Sans", "truetype/noto/NotoSans-Bold.ttf", S::bold, false, false, false, false},
      {"Noto Sans Mono", "truetype/noto/NotoSansMono-Regular.ttf", S::regular, false, false, false, true},
      {"Noto Sans Mono", "truetype/noto/NotoSansMono-Bold.ttf", S::bold, false, false, false, true},
      {"EB Garamond", "opentype/ebgaramond/EBGaramond12-Regular.otf", S::regular, false, true, false, false},
      {"EB Garamond", "opentype/ebgaramond/EBGaramond12-Bold.otf", S::bold, false, true, false, false},
      {"Gentium Plus", "truetype/gentiumplus/GentiumPlus-Regular.ttf", S::regular, false, true, false, false},
      {"Gentium Plus", "truetype/gentiumplus/GentiumPlus-Bold.ttf", S::bold, false, true, false, false},
      {"Charis SIL", "truetype/charis/CharisSIL-Regular.ttf", S::regular, false, true, false, false},
      {"Charis SIL", "truetype/charis/CharisSIL-Bold.ttf", S::bold, false, true, false, false},
      {"Open Sans", "truetype/open-sans/OpenSans-Regular.ttf", S::regular, false, true, false, false},
      {"Open Sans", "truetype/open-sans/OpenSans-Bold.ttf", S::bold, false, true, false, false},
      {"Lato", "truetype/lato/Lato-Regular.ttf", S::regular, false, true, false, false},
      {"Lato", "truetype/lato/Lato-Bold.ttf", S::bold, false, true, false, false},
      {"Roboto", "truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", S::regular, false, false, false, false},
      {"Roboto", "truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf", S::bold, false, false, false, false},
      {"Go", "fonts-go/Go-Regular.ttf", S::regular, false, false, false, true},
      {"Go", "fonts-go/Go-Bold.ttf", S::bold, false, false, false, true},
      {"Go Mono", "fonts-go/Go-Mono.ttf", S::regular, false, false, false, true},
      {"Cantarell", "opentype/cantarell/Cantarell-Regular.otf", S::regular, false, false, false, true},
      {"Cantarell", "opentype/cantarell/Cantarell-Bold.otf", S::bold, false, false, false, true},
      {"PT Serif", "truetype/paratype/PTF55F.ttf", S::regular, false, true, false, false},
      {"PT Serif", "truetype/paratype/PTF75F.ttf", S::bold, false, true, false, false},
      {"PT Sans", "truetype/paratype/PTS55F.ttf", S::regular, false, false, false, true},
      {"PT Sans", "truetype/paratype/PTS75F.ttf", S::bold, false, false, false, true},
      {"PT Mono", "truetype/paratype/PTM55F.ttf", S::regular, false, false, false, true},
      {"PT Mono", "truetype/paratype/PTM75F.ttf", S::bold, false, false, false, true},
      {"Vollkorn", "truetype/vollkorn/Vollkorn-Regular.ttf", S::regular, false, true, false, false},
      {"Vollkorn", "truetype/vollkorn/Vollkorn-Bold.ttf", S::bold, false, true, false, false},
      {"Cabin", "opentype/cabin/Cabin-Regular.otf", S::regular, false, true, false, true},
      {"Cabin", "opentype/cabin/Cabin-Bold.otf", S::bold, false, true, false, true},
      // Typewriter faces: fixed pitch, slab serifs; GNU Typewriter's ink is
      // uneven as a worn ribbon's.
      {"GNU Typewriter", "truetype/gnutypewriter/GNUTypewriter.ttf", S::regular, false, false, false, false},
      {"Courier Prime", "opentype/courier-prime/Courier Prime.otf", S::regular, false, false, false, false},
      {"Courier Prime", "opentype/courier-prime/Courier Prime Bold.otf", S::bold, false, false, false, false},
      {"Courier Prime", "opentype/courier-prime/Courier Prime Italic.otf", S::italic, true, false, false, true},
  };
  // A reference to the static table, built on the first call and never rebuilt.
  return faces;
}

namespace {

// A drawing of one codepoint with no overlay; the codepoint is Unicode, not the engine code.
CharSource one(uint32_t cp) { return CharSource{{cp}, false}; }

// The filters come in complementary pairs: 'a' and 155 test single_storey_a both ways, and 'g' and
// 156 test double_storey_g both ways. Each face therefore passes exactly one filter of each pair,
// and no face is lost between the two classes.
bool draws_single_storey_a(const TrainingFace& f) { return f.single_storey_a; }
bool draws_double_storey_a(const TrainingFace& f) { return !f.single_storey_a; }
bool draws_single_storey_g(const TrainingFace& f) { return !f.double_storey_g; }
bool draws_plain_l(const TrainingFace& f) { return !f.l_with_tail; }
bool draws_double_storey_g(const TrainingFace& f) { return f.double_storey_g; }

// Engine codes above 127 that have classes, with what they show.
struct HighCode {
  // The engine's class code, above 127.
  int code;
  // The Unicode codepoint rendered for that class.
  uint32_t codepoint;
};
// Each row pairs an engine code with the codepoint drawn for it. Codes 134 to 137, 144, 148, 155
// and 156 are absent here because the ligature table and the special cases below supply them.
const HighCode high_codes[] = {
    {129, 0x00A8}, {130, 0x0060}, {131, 0x00B4}, {132, 0x02DC}, {133, 0x02DA}, {138, 0x2014},
    {139, 0x2013}, {140, 0x00A3}, {141, 0x00E6}, {142, 0x00C6}, {143, 0x0153}, {145, 0x00A2},
    {146, 0x00F8}, {147, 0x00D8}, {149, 0x0152}, {150, 0x00DF}, {152, 0x00AB}, {153, 0x00BB},
    {154, 0x00BF}, {157, 0x00E7}, {158, 0x00C7}, {160, 0x00E2}, {161, 0x00E4}, {162, 0x00E0},
    {167, 0x00A1}, {168, 0x00C2}, {169, 0x00C4}, {170, 0x00C0}, {175, 0x00A7}, {176, 0x00EA},
    {177, 0x00EB}, {178, 0x00E8}, {179, 0x00E9}, {183, 0x00B0}, {184, 0x00CA}, {185, 0x00CB},
    {186, 0x00C8}, {187, 0x00C9}, {192, 0x00EE}, {193, 0x00EF}, {199, 0x0131}, {200, 0x00CE},
    {201, 0x00CF}, {208, 0x00F4}, {209, 0x00F6}, {216, 0x00D4}, {217, 0x00D6}, {224, 0x00FB},
    {225, 0x00FC}, {226, 0x00F9}, {232, 0x00DB}, {233, 0x00DC}, {234, 0x00D9}, {250, 0x0192},
};

// Ligatures: the font's ligature glyph, else the letters side by side.
struct Ligature {
  // The engine class code of the ligature.
  int code;
  // The font's precomposed ligature codepoint, tried first.
  uint32_t codepoint;
  // ASCII letters drawn side by side when the face lacks that codepoint.
  const char* letters;
};
const Ligature ligatures[] = {
    {134, 0xFB01, "fi"}, {135, 0xFB02, "fl"}, {136, 0xFB04, "ffl"}, {137, 0xFB00, "ff"},
    {144, 0xFB03, "ffi"},
};

// Order: printable ASCII 33 to 126, then the high codes, the ligatures, and finally 148, 155 and
// 156. Each class code appears once.
std::vector<ClassSource> make_class_sources() {
  std::vector<ClassSource> out;
  for (int c = 33; c <= 126; ++c) {
    // face_filter keeps its null default unless one of the three letters below sets it.
    ClassSource s{c, {one(static_cast<uint32_t>(c))}};
    // Faces whose 'a' is single-storey are kept out of 'a' and train 155 instead.
    if (c == 'a') s.face_filter = draws_double_storey_a;
    if (c == 'g') s.face_filter = draws_double_storey_g;
    // A tailed 'l' is dropped because at 16 x 16 it reads as a 't' without its crossbar.
    if (c == 'l') s.face_filter = draws_plain_l;
    out.push_back(s);
  }
  // High codes have one drawing and no face filter.
  for (const HighCode& h : high_codes) out.push_back({h.code, {one(h.codepoint)}});
  for (const Ligature& l : ligatures) {
    CharSource letters;
    // Each byte of the ASCII letters becomes one codepoint, so "ffl" gives three codepoints
    // rendered at their advances.
    for (const char* p = l.letters; *p; ++p) letters.text.push_back(static_cast<uint32_t>(*p));
    // The ligature glyph comes first and the separate letters second, so a face lacking the
    // precomposed glyph still yields a sample from the letters.
    out.push_back({l.code, {one(l.codepoint), letters}});
  }
  // A zero with a stroke through it.
  out.push_back({148, {CharSource{{'0', '/'}, true}}});
  // The second 'a' shape: the same codepoint as class 'a' but only from faces with single_storey_a
  // set.
  out.push_back({155, {one('a')}, draws_single_storey_a});
  // The second 'g' shape, from faces whose double_storey_g is false.
  out.push_back({156, {one('g')}, draws_single_storey_g});
  return out;
}

}  // namespace

// Built once from make_class_sources on the first call.
const std::vector<ClassSource>& class_sources() {
  static const std::vector<ClassSource> sources = make_class_sources();
  return sources;
}

// Expanded from inclusive ranges, so {129, 150} adds 22 codes. Codes such as 238, 242 and 248 are
// listed here but have no entry in class_sources, so they get no prototypes.
const std::vector<int>& library_classes() {
  static const std::vector<int> classes = [] {
    std::vector<int> v;
    const int ranges[][2] = {{33, 126},  {129, 150}, {152, 158}, {160, 162}, {167, 170},
                             {175, 179}, {183, 187}, {192, 193}, {199, 201}, {208, 209},
                             {216, 217}, {224, 226}, {232, 234}, {238, 238}, {242, 242},
                             {248, 248}, {250, 250}};
    // Codes come out in ascending order because the ranges are sorted and do not overlap.
    for (const auto& r : ranges)
      for (int c = r[0]; c <= r[1]; ++c) v.push_back(c);
    return v;
  }();
  return classes;
}

// Each row is the set's code, its members and the members listed in size_only. Rows without a
// third list, such as 257 and 266, have no member whose pictures always carry the set. Members may
// be high engine codes, as 183 and 133 in 267 or 148, 147 and 146 in 296.
const std::vector<TemplateSet>& template_sets() {
  static const std::vector<TemplateSet> sets = {
      {256, {'c', 'C'}, {'c', 'C'}},
      {257, {'k', 'K'}},
      {259, {'p', 'P'}, {'p', 'P'}},
      {260, {'s', 'S'}, {'s', 'S'}},
      {261, {'u', 'U'}, {'u', 'U'}},
      {262, {'v', 'V'}, {'v', 'V'}},
      {263, {'w', 'W'}, {'w', 'W'}},
      {264, {'x', 'X'}, {'x', 'X'}},
      {265, {'z', 'Z'}, {'z', 'Z'}},
      {266, {'s', 'S', '5'}},
      {267, {'o', 'O', '0', 183, 133}, {'o', 'O'}},
      {270, {'9', 156}},
      {272, {'l', '1'}},
      {273, {'l', 'I', '1'}},
      {280, {'y', 'Y'}, {'y', 'Y'}},
      {285, {'s', 'B', '8'}},
      {290, {'a', '8'}},
      {292, {'l', '1', ']'}},
      // o with a stroke: the capital is the small letter drawn larger (a
      // typewriter's small one has its stroke up to the capital's height).
      {296, {148, 147, 146}, {147, 146}},
      {302, {'i', '1'}},
      {306, {'G', '6'}},
  };
  return sets;
}

// Each of these characters is drawn as pieces stacked with blank rows between them, which is why a
// glyph with many blank rows may win as one of them.
bool keeps_plain_code(int code) {
  return code == '!' || code == ':' || code == ';' || code == '=' || code == 'i' || code == 'j';
}
