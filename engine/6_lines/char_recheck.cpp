// Re-classification of a line's doubtful characters in context, and the
// template entry points that read several records as one glyph.
//
// The line's neighbours decide what is doubtful: a capital O between
// digits, a closing sign opening a word, a digit inside a lower-case word,
// a vowel with a loose accent sign above it. Such a character is settled
// by an accented form the letter-pair model prefers, by a fixed
// substitution, or by cutting its glyph from the page again and choosing
// among the template candidates by context.
#include "6_lines/char_recheck.h"

#include <cstdlib>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/errors.h"
#include "1_base/heap.h"
#include "1_base/line_geometry.h"
#include "1_base/progress.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_visible.h"
#include "2_records/code_maps.h"
#include "2_records/font_class.h"
#include "2_records/glyph_holder.h"
#include "2_records/pair_model.h"
#include "3_geometry/glyph_ops.h"
#include "4_shapes/accents.h"
#include "5_glyphs/templates.h"
#include "6_lines/line_context.h"
#include "6_lines/ref_lines.h"

namespace {

constexpr int kSpace = 32;
constexpr int kUnknown = 255;
constexpr int kCandidates = 6;
constexpr int kWordLimit = 45;        // records on one side of a re-fitted word
constexpr uint32_t kReclassified = 0x88000000u;
constexpr uint32_t kFlagWeakDecision = 0x80000000u;
constexpr uint32_t kFlagStraySignAdmit = 0x20000u | 0x200u;
constexpr uint8_t kWordFlagWeak = 0x2;

// The context of the character being re-checked.
struct CharContext {
  int cur = 0;
  int prev = kSpace;
  int next = kSpace;
  const uint8_t* pair_list = nullptr;
  int type = 0;
};

// What one pass remembers about its current character.
struct PassState {
  LineContext* ctx = nullptr;
  LineCharRecord* record = nullptr;  // the current record
  int index = 0;
  int end = 0;  // the line end's index
  bool suspicious = false;
  bool misfit_tested = false;  // the re-fit test ran for the record
  bool misfit = false;         // and its answer
  int32_t candidates[kCandidates][4] = {};
  int candidate_count = 0;
  int chosen_confidence = 0;
  int chosen_score = 0;
};

CharContext context;
PassState pass;

bool is_digit(int c) { return (code_class(c) & kClassDigit) != 0; }
bool is_upper(int c) { return (code_class(c) & kClassUpper) != 0; }
bool is_lower(int c) { return (code_class(c) & kClassLower) != 0; }
bool is_letter(int c) { return (code_class(c) & (kClassUpper | kClassLower)) != 0; }

// 155 and 156 are the second shapes of a and g.
int plain_shape(int c) {
  if (c == kCodeSecondA) return 'a';
  if (c == kCodeSecondG) return 'g';
  return c;
}

int pair_lower(int c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  return high_code_to_lower(c);
}

int other_case(int c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 128 || c > 255) return c;
  return is_upper(c) ? high_code_to_lower(c) : high_code_to_upper(c);
}

// The value of letter c in the pair list, 0 when it is not there.
int pair_value(const uint8_t* list, int c) {
  if (!list) return 0;
  const int want = pair_lower(c);
  for (const uint8_t* r = list;; r += kPairRecordBytes) {
    if (pair_record_char(r) == want) return pair_record_value(r);
    if (pair_record_more(r) < 2) return 0;
  }
}

bool in_pair_list(const uint8_t* list, int c) {
  if (!list) return false;
  const int want = pair_lower(c);
  for (const uint8_t* r = list;; r += kPairRecordBytes) {
    if (pair_record_char(r) == want) return true;
    if (pair_record_more(r) < 2) return false;
  }
}

// A neighbour record's code that is no digit and that the pair model does
// not know reads as unknown; a word gap stays a space, with or without a
// model, so that word edges keep their own context.
int neighbour_code(int c) {
  if (is_digit(c) || c == kSpace) return c;
  return pair_table_has_char(c) ? c : kUnknown;
}

void set_char_context(const LineCharRecord* line, int j, int end) {
  const CharRecord& r = line[j].base;
  context.cur = r.code;
  int prev = kSpace, next = kSpace;
  if (j > 0 && !(r.line_flags & kLineWordStart)) prev = line[j - 1].base.code;
  if (j < end && !(r.line_flags & (kLineWordEnd | kLineEnd))) next = line[j + 1].base.code;
  context.prev = neighbour_code(prev);
  context.next = neighbour_code(next);
  context.pair_list = nullptr;
  if (context.prev != kUnknown && context.next != kUnknown) {
    int l = pair_lower(plain_shape(context.prev)), n = pair_lower(plain_shape(context.next));
    context.pair_list = pair_table_entry(&l, &n);
  }
  const int p = context.prev, q = context.next;
  if (p == kSpace && q == kSpace)
    context.type = 0;
  else if (is_digit(p) && is_digit(q))
    context.type = 1;
  else if (p == kSpace)
    context.type = 2;
  else if (q == kSpace)
    context.type = 3;
  else if (p == kUnknown || q == kUnknown)
    context.type = 4;
  else if (is_upper(p) && is_upper(q))
    context.type = 5;
  else if (is_lower(p) && is_lower(q))
    context.type = 6;
  else
    context.type = 7;
}

int context_score(int code) {
  const int type = context.type;
  const int l = pair_lower(plain_shape(code));
  const int n = static_cast<int>(pair_table_count() & 0xFFFF);
  if (is_letter(code)) {
    if (type <= 1) return n / 100;
    if (!pair_table_has_char(l)) return 0;
    return pair_value(context.pair_list, l);
  }
  const bool digit = is_digit(code);
  switch (type) {
    case 0:
      return n / 100;
    case 1:
      return digit ? n / 7 : n / 100;
    case 2:
      if (digit && is_digit(context.next)) return n / 4;
      if (is_opening_punct(code)) return n / 10;
      if (is_letter(context.next)) return 0;
      return n / 50;
    case 3:
      if (digit && is_digit(context.prev)) return n / 4;
      if (is_closing_punct(code)) return n / 10;
      if (is_letter(context.prev)) return 0;
      return n / 50;
    case 4:
      return n / 100;
    case 5:
    case 7:
      return 1;
    default:
      return 0;
  }
}

bool char_context_suspicious(int code, uint16_t line_flags) {
  if (code == kCodeReject) return true;
  code = plain_shape(code);
  const bool pending = (line_flags & kLinePending) != 0;
  switch (context.type) {
    case 1:
      return code == 'O';
    case 2:
      return is_closing_punct(code) && is_letter(context.next) && pending;
    case 3:
      return is_opening_punct(code) && is_letter(context.prev) && pending;
    case 6: {
      if (code == ';' || code == '!' || is_digit(code)) return true;
      if (is_upper(code) || !pair_table_has_char(code) || !context.pair_list) return false;
      if (!in_pair_list(context.pair_list, code)) return true;
      return code == 'l' && pair_value(context.pair_list, 'l') <= 10;
    }
    default:
      return false;
  }
}

bool is_plain_vowel(int c) {
  switch (c) {
    case 'A': case 'E': case 'O': case 'U': case 'a': case 'e': case 'o': case 'u':
      return true;
    default:
      return false;
  }
}

// The deleted records behind the line end: a sign over the record's upper
// half, within its columns, makes an accent of it.
bool stray_sign_above(const LineCharRecord* line, int end, int count, const CharRecord& r) {
  for (int i = count - 1; i > end; --i) {
    const CharRecord& q = line[i].base;
    if (&q == &r) continue;
    if (q.left >= r.left && q.left + q.width <= r.left + r.width &&
        q.top <= r.top + r.height / 2 && q.width >= 3 && q.height >= 3)
      return true;
  }
  return false;
}

int accent_by_stray_sign(const LineCharRecord* line, int j, int end, int count,
                         const LineContext* ctx) {
  const CharRecord& r = line[j].base;
  if (r.flags & kFlagStraySignAdmit) {
    if ((ctx->language & kLanguageFrench) && is_plain_vowel(r.code) &&
        stray_sign_above(line, end, count, r))
      return 1;
    if ((ctx->language & kLanguageSpanish) && r.code == 'c' && stray_sign_above(line, end, count, r))
      return 154;
  }
  if (char_in_language(211) && r.code == '6' && !(r.line_flags & (kLineWordStart | kLineWordEnd))) {
    const bool prev_digit = j > 0 && is_digit(line[j - 1].base.code);
    if ((r.line_flags & kLineEnd) || j >= end) return prev_digit ? 0 : 211;
    const bool next_digit = is_digit(line[j + 1].base.code);
    return prev_digit || next_digit ? 0 : 211;
  }
  return 0;
}

// Whether the current record, read as code, still misfits its word's
// reference lines. The word is put back as it was.
bool refit_keeps_misfit(int code) {
  LineContext* ctx = pass.ctx;
  LineCharRecord* line = ctx->current;
  const int j = pass.index;
  int first = j;
  while (first > 0 && !(line[first].base.line_flags & kLineWordStart)) {
    --first;
    if (j - first >= kWordLimit) return false;
  }
  int last = j;
  while (!(line[last].base.line_flags & (kLineWordEnd | kLineEnd))) {
    ++last;
    if (last - j >= kWordLimit || last >= ctx->line_count) return false;
  }
  const int n = last - first + 1;
  LineCharRecord saved[2 * kWordLimit];
  std::memcpy(saved, line + first, sizeof(LineCharRecord) * static_cast<size_t>(n));
  LineCharRecord& rec = line[j];
  rec.base.line_flags = static_cast<uint16_t>(rec.base.line_flags & ~kLinePending);
  rec.base.code = static_cast<int16_t>(code);
  rec.shape_props = static_cast<int16_t>(code_shape_props(code) & 0xFFFF);
  fit_line_refs_word(line + first, 1, ctx);
  const bool misfit = (rec.base.line_flags & kLinePending) != 0;
  std::memcpy(line + first, saved, sizeof(LineCharRecord) * static_cast<size_t>(n));
  return misfit;
}

bool prefer_i_over_l(const LineContext* ctx, const CharRecord& r) {
  if (context.type != 6) return false;
  if (r.font_class < 0 || !ctx->font_table || r.font_class >= ctx->font_class_count) return false;
  if (!(ctx->font_table[r.font_class].style_vote & 2)) return false;
  const int b = pair_value(context.pair_list, 'l');
  const int a = pair_value(context.pair_list, 'i');
  return b + 100 < a;
}

int pick_accent_variant(int code) {
  uint8_t forms[kAccentVariantsBytes + 2] = {};
  const int count = list_accent_variants(code, forms);
  int chosen = code;
  for (int i = 0; i <= count; ++i)
    if (context_score(forms[i]) > 0) chosen = forms[i];
  return chosen;
}

// Accepted by the context type when no pair list says more.
bool type_accepts(int c) {
  switch (context.type) {
    case 1:
      return is_digit(c);
    case 2:
      return is_opening_punct(c) || (is_digit(c) && is_digit(context.next)) ||
             (is_letter(c) && is_letter(context.next));
    case 3:
      return is_closing_punct(c) || (is_digit(c) && is_digit(context.prev)) ||
             (is_letter(c) && is_letter(context.prev));
    case 4:
      return is_digit(c) && (is_digit(context.prev) || is_digit(context.next));
    case 5:
    case 6:
    case 7:
      return is_letter(c);
    default:
      return false;
  }
}

// A stroke read as '|' becomes I, 1 or l by what stands beside it.
int bar_by_neighbour(int neighbour) {
  if (is_upper(neighbour)) return 'I';
  if (is_digit(neighbour)) return '1';
  return 'l';
}

}  // namespace

bool is_opening_punct(int c) { return c == '"' || c == '(' || c == '[' || c == '{'; }

bool is_closing_punct(int c) {
  switch (c) {
    case '!': case '"': case '\'': case ')': case ',': case '.': case ':': case ';': case '?':
    case ']': case '}':
      return true;
    default:
      return false;
  }
}

uint8_t full_member_mask(int code) {
  const uint8_t* members = set_member_string(code);
  if (!members) return 0;
  uint8_t mask = 0;
  for (int i = 0; members[i] && i < 8; ++i) {
    int first = i;
    for (int k = 0; k < i; ++k)
      if (members[k] == members[i]) {
        first = k;
        break;
      }
    mask = static_cast<uint8_t>(mask | (1u << first));
  }
  return mask;
}

int code_matches_chars(int code, const char* chars) {
  if (code == kCodeReject || !chars) return 0;
  auto has = [chars](int c) {
    for (const char* p = chars; *p; ++p)
      if (static_cast<uint8_t>(*p) == c) return true;
    return false;
  };
  if (const uint8_t* members = set_member_string(code)) {
    for (int i = 0; members[i]; ++i)
      if (has(members[i])) return 1;
    return 0;
  }
  const char* name = code_name(code);
  return name && name[0] && has(static_cast<uint8_t>(name[0])) ? 1 : 0;
}


namespace {

int choose_reclassified_code(const GlyphImage* glyph, bool* misfit_out) {
  *misfit_out = false;
  const int raw = pass.record->base.code;
  const int cur = plain_shape(raw);
  const int n = template_candidates(glyph, pass.candidates, kCandidates);
  pass.candidate_count = n;
  pass.chosen_confidence = 0;
  pass.chosen_score = 0;
  const auto code_of = [](int i) { return static_cast<int>(pass.candidates[i][0]); };
  const auto conf_of = [](int i) { return static_cast<int>(pass.candidates[i][1]); };

  // Step 1: the readings that keep the code.
  int c1 = 0, alt = 0, c3 = 0, c4 = 0;
  if (n > 0) {
    c1 = code_of(0);
    alt = other_case(c1);
    if (pass.misfit_tested && pass.misfit) {
      if (c1 == '0') {
        c3 = 'o';
      } else if (n > 1) {
        c3 = code_of(1);
        if (c3 == alt) c3 = n > 2 ? code_of(2) : 0;
      }
      c4 = c3 ? other_case(c3) : 0;
    } else if (c1 == '0') {
      c3 = 'o';
      c4 = 'O';
    }
  }
  // Step 2.
  if (n > 0 && (cur == c1 || cur == alt || (c3 && cur == c3) || (c4 && cur == c4)) &&
      conf_of(0) >= (pass.suspicious ? 85 : 40))
    return 0;
  // Step 3: a lower-case word and a sure first candidate of the same letter.
  const int t = (c1 == 'c' || c1 == 'C' || c1 == 'T') ? 62 : 70;
  if (n > 0 && context.type == 6 && (raw == c1 || raw == alt) && conf_of(0) >= t) {
    int chosen = c1;
    if (refit_keeps_misfit(c1) && !refit_keeps_misfit(alt)) chosen = alt;
    pass.chosen_confidence = conf_of(0);
    return chosen == raw ? 0 : chosen;
  }
  // Step 4: weigh shape against the pair model.
  if (context.pair_list) {
    int best_c = 0, best_s = 0;
    struct Option {
      int code, c, s;
    };
    Option options[kCandidates * 8 * (kAccentVariantsBytes + 2)];
    int count = 0;
    for (int i = 0; i < n; ++i) {
      const int code = code_of(i), c = conf_of(i);
      if (c <= 0 || code < 33 || code > 311) continue;
      uint8_t single[2] = {static_cast<uint8_t>(code), 0};
      const uint8_t* members = code > 255 ? set_member_string(code) : single;
      if (!members) continue;
      for (int m = 0; members[m] && m < 8; ++m) {
        uint8_t forms[kAccentVariantsBytes + 2] = {};
        const int k = list_accent_variants(members[m], forms);
        for (int f = 0; f <= k; ++f) {
          const int s = context_score(forms[f]);
          if (s == 0 || refit_keeps_misfit(forms[f])) continue;
          options[count++] = {forms[f], c, s};
          if (c > best_c) best_c = c;
          if (s > best_s) best_s = s;
        }
      }
    }
    if (count == 0) return 0;
    int win = 0;
    long win_value = -1;
    for (int i = 0; i < count; ++i) {
      const long v = (static_cast<long>(options[i].c) * best_s * 3 +
                      static_cast<long>(options[i].s) * best_c) * 25;
      if (v > win_value) {
        win_value = v;
        win = i;
      }
    }
    int code = options[win].code;
    const int c = options[win].c;
    const LineCharRecord* line = pass.ctx->current;
    const uint16_t lf = pass.record->base.line_flags;
    if (code == 'I' && context.type == 6 && c < 91) code = 'i';
    if (code == '|' && pass.index > 0 && context.type != 0) {
      const bool start = (lf & kLineWordStart) != 0;
      const bool end = (lf & (kLineWordEnd | kLineEnd)) != 0 || pass.index >= pass.end;
      if (!start && !end)
        code = context.type == 5 ? 'I' : context.type == 1 ? '1' : 'l';
      else if (start)
        code = end ? 'l' : bar_by_neighbour(line[pass.index + 1].base.code);
      else
        code = bar_by_neighbour(line[pass.index - 1].base.code);
    }
    if (code == kCodeLigFfl && c < 36) code = 0;
    pass.chosen_confidence = c;
    pass.chosen_score = options[win].s;
    if (code != 0) *misfit_out = refit_keeps_misfit(code);
    return code;
  }
  // Step 5: the first fitting form the context accepts.
  for (int i = 0; i < n; ++i) {
    const int forms[2] = {code_of(i), other_case(code_of(i))};
    for (int f = 0; f < 2; ++f) {
      if (f == 1 && forms[1] == forms[0]) break;
      if (refit_keeps_misfit(forms[f])) continue;
      if (!type_accepts(forms[f])) continue;
      pass.chosen_confidence = conf_of(i);
      return forms[f];
    }
  }
  return 0;
}

// Every ligature starts with f, whose stem rises to the ascenders: one no
// taller than the line's x-height is a letter of its own (a worn
// typewritten m read as ffl) that no test has read.
bool ligature_below_ascenders(const CharRecord& r) {
  if (!code_ligature(r.code)) return false;
  const LineGeometry& g = current_line();
  return g.main_height > 0 && g.tall_height > g.main_height &&
         std::abs(r.height - g.main_height) < std::abs(g.tall_height - r.height);
}

// A letter far below the line's x-height is a mark the templates read
// by its shape alone, as print at 300 dpi and more shows a comma stroke
// like an l and a period like an e: on the baseline it is a period, a
// stroke reaching below it a comma; 0 when the record is none of these.
int small_mark_of(const LineCharRecord& rec) {
  const CharRecord& r = rec.base;
  const int x = current_line().main_height;
  const int base = rec.fit_baseline;
  if (x <= 0 || base <= 0 || !(is_letter(r.code) || is_digit(r.code))) return 0;
  const int below = r.top + r.height - base;  // rows below the baseline
  if (2 * r.height <= x && 2 * r.width <= x && 6 * std::abs(below) <= x) return '.';
  const bool stroke = r.code == 'l' || r.code == '1' || r.code == 'I' || r.code == '|';
  if (stroke && 4 * r.height < 3 * x && 3 * below >= r.height && r.width < r.height) return ',';
  return 0;
}

// The record's shape follows its new code, and the line knows it changed.
void mark_rechecked(LineCharRecord& rec) {
  rec.shape_props = static_cast<int16_t>(code_shape_props(rec.base.code) & 0xFFFF);
  rec.base.line_flags |= kLineRechecked;
}

int reclassify_char_record(LineContext* ctx) {
  LineCharRecord* rec = pass.record;
  BlockHeader* mark = page_heap_top();
  GlyphHolder* holder = heap_alloc_blocks(1);
  if (!holder) return 0;
  CharRecord* box[1] = {&rec->base};
  if (!glyph_from_boxes(holder->glyph_image, box, 1)) {
    page_heap_pop_to(mark);
    return 0;
  }
  ++ctx->page_stats.reclass_attempts;
  ++ctx->page_stats.reclass_unfinished;
  GlyphImage* glyph = holder->glyph_image;
  CharRecord* result = holder->char_record;
  bool misfit = false;
  int code = choose_reclassified_code(glyph, &misfit);
  if (code == '_') {
    // A rule this much wider than high is no dash.
    code = glyph->header.width >= 5 * glyph->header.rows ? 0 : '-';
  }
  bool taken = code != 0;
  if (taken) {
    glyph_ink_stats(glyph);
    result->median_ink_row = glyph->header.median_ink_row;
    if (glyph->header.ink_percent < 10) taken = false;
  }
  if (!taken) {
    progress_preview_glyph(result, 0);
    progress_line_done();
    page_heap_pop_to(mark);
    return 0;
  }
  result->code = static_cast<int16_t>(code);
  result->flags |= kReclassified;
  result->confidence = static_cast<uint8_t>(pass.chosen_confidence);
  result->font_class = 0;
  result->member_mask = full_member_mask(code);
  result->ink_percent = glyph->header.ink_percent;
  const uint16_t line_flags = rec->base.line_flags;
  char_copy_from_result(&rec->base, holder);
  rec->base.line_flags = line_flags;
  rec->shape_props = static_cast<int16_t>(code_shape_props(rec->base.code) & 0xFFFF);
  if (misfit) rec->base.line_flags |= kLinePending;
  --ctx->page_stats.reclass_unfinished;
  progress_preview_glyph(result, 1);
  progress_line_done();
  progress_preview_box(&glyph->header, 2);
  page_heap_pop_to(mark);
  return 1;
}

}  // namespace

int recheck_line_chars(LineContext* ctx) {
  LineCharRecord* line = ctx ? ctx->current : nullptr;
  const int count = ctx ? ctx->line_count : 0;
  if (!line || count <= 0) return 0;
  int end = 0;
  while (end < count - 1 && !(line[end].base.line_flags & kLineEnd)) ++end;

  const CharRecord& middle = line[count / 2].base;
  if (middle.code != '_') {
    progress_preview_glyph(&middle, 0);
    progress_line_done();
  }
  int first = 0;
  while (first < end && line[first].base.code == kCodeReject) ++first;
  if (first >= end || line[first].base.code == kCodeNewline) return 0;

  pass = PassState{};
  pass.ctx = ctx;
  pass.end = end;
  int changed = 0;
  for (int j = 0; j <= end; ++j) {
    LineCharRecord& rec = line[j];
    CharRecord& r = rec.base;
    set_char_context(line, j, end);
    if ((r.flags & kFlagWeakDecision) && r.confidence < 70) r.word_flags |= kWordFlagWeak;
    // A mark by its size and place, or a reject for the word correction to
    // read rather than invented letters; either leaves no set members.
    int settled = small_mark_of(rec);
    if (!settled && ligature_below_ascenders(r)) {
      settled = kCodeReject;
      r.confidence = 0;
    }
    if (settled) {
      r.code = static_cast<int16_t>(settled);
      r.member_mask = 0;
      mark_rechecked(rec);
      ++changed;
      continue;
    }
    if (!(2 * r.height > r.width && 8 * r.width > r.height)) continue;

    pass.record = &rec;
    pass.index = j;
    pass.misfit_tested = false;
    pass.misfit = false;
    pass.suspicious = char_context_suspicious(r.code, r.line_flags);
    int d = 0;
    if (!pass.suspicious) {
      d = accent_by_stray_sign(line, j, end, count, ctx);
      if (d == 0) {
        if (!is_letter(r.code) || !(r.line_flags & kLinePending)) continue;
        pass.misfit_tested = true;
        pass.misfit = refit_keeps_misfit(r.code);
        if (!pass.misfit) continue;
      }
    }

    if (r.code == 'l') {
      if (!prefer_i_over_l(ctx, r)) continue;
      r.code = 'i';
    } else if (d == 0) {
      if (!reclassify_char_record(ctx)) continue;
    } else if (d == 211 || d == 154) {
      r.code = static_cast<int16_t>(d);
    } else {
      r.code = static_cast<int16_t>(pick_accent_variant(r.code));
    }
    mark_rechecked(rec);
    ++changed;
  }
  return changed;
}

namespace {

// Template candidates of the glyph the `count` boxes make together on the
// page; fill(boxes) names the boxes. Work blocks go back to the page heap.
template <class Fill>
int candidates_of_union(int count, Fill fill, int32_t (*out)[4], int n) {
  BlockHeader* mark = page_heap_top();
  auto** boxes = static_cast<CharRecord**>(
      engine_alloc(count, static_cast<long>(sizeof(CharRecord*)), 0, page_list()));
  GlyphHolder* holder = boxes ? heap_alloc_blocks(1) : nullptr;
  int written = 0;
  if (holder) {
    fill(boxes);
    if (glyph_from_boxes(holder->glyph_image, boxes, count))
      written = template_candidates(holder->glyph_image, out, n);
  }
  page_heap_pop_to(mark);
  return written;
}

}  // namespace

int merge_and_classify(const char* chars, LineCharRecord** records, int count,
                       int consume_as_speck) {
  if (!records || count <= 0) return 0;
  int32_t candidates[kCandidates][4];
  const int n = candidates_of_union(
      count, [&](CharRecord** boxes) {
        for (int i = 0; i < count; ++i) boxes[i] = &records[i]->base;
      },
      candidates, kCandidates);
  int winner = -1;
  for (int i = 0; i < n; ++i) {
    if (candidates[i][1] <= 30 || !code_matches_chars(candidates[i][0], chars)) continue;
    if (winner < 0 || candidates[i][1] > candidates[winner][1]) winner = i;
  }
  if (winner < 0) return 0;

  int top = records[0]->base.top, bottom = top + records[0]->base.height;
  int left = records[0]->base.left, right = left + records[0]->base.width;
  for (int i = 1; i < count; ++i) {
    const CharRecord& r = records[i]->base;
    if (r.top < top) top = r.top;
    if (r.top + r.height > bottom) bottom = r.top + r.height;
    if (r.left < left) left = r.left;
    if (r.left + r.width > right) right = r.left + r.width;
  }
  const uint16_t word_end = records[count - 1]->base.line_flags & kLineWordEnd;
  for (int i = 0; i < count; ++i)
    records[i]->base.code = static_cast<int16_t>(consume_as_speck ? kCodeSpeck : 0);
  LineCharRecord& f = *records[0];
  const int code = candidates[winner][0];
  f.base.code = static_cast<int16_t>(code);
  f.base.member_mask = full_member_mask(code);
  f.base.top = static_cast<int16_t>(top);
  f.base.height = static_cast<int16_t>(bottom - top);
  f.base.width = static_cast<int16_t>(right - left);
  f.shape_props = static_cast<int16_t>(code_shape_props(code) & 0xFFFF);
  f.base.ink_percent = 0;
  f.base.glyph_id = 0;
  f.base.line_flags = static_cast<uint16_t>((f.base.line_flags & ~kLinePending) | word_end);
  return count;
}

int classify_joined_records(CharRecord* first, CharRecord* last, int32_t (*out)[4], int n) {
  if (!first || !last || !out || n <= 0 || first >= last) return 0;
  int count = 0;
  for (CharRecord* p = first; p < last; p = char_next_visible(p, last)) ++count;
  return candidates_of_union(
      count, [&](CharRecord** boxes) {
        int k = 0;
        for (CharRecord* p = first; p < last; p = char_next_visible(p, last)) boxes[k++] = p;
      },
      out, n);
}

namespace {

bool has_prototypes(int code) {
  const TemplateClassTable* table = template_set_state().class_table;
  if (!table || !table->classes || code <= 0 || code > 255) return false;
  return table->classes[code].count > 0;
}

// The second shape scored with a and g (and the other way round).
int variant_shape(int code) {
  switch (code) {
    case 'a': return kCodeSecondA;
    case kCodeSecondA: return 'a';
    case 'g': return kCodeSecondG;
    case kCodeSecondG: return 'g';
    default: return 0;
  }
}

int accent_index(int accent) {
  if (accent < kCodeCircumflex || accent > kCodeRing) throw_error(kErrAccentCode);
  return accent - kCodeCircumflex;
}

}  // namespace

int score_word_letters(const GlyphImage* word_image, const uint8_t* letters, uint8_t* out, int n) {
  if (engine_state().template_sets == 0) throw_error(kErrNoTemplateSet);
  if (!word_image || !letters || !out || n <= 0) return 0;
  // A letter that cannot be scored reads 50 whatever ends the scoring.
  std::memset(out, 50, static_cast<size_t>(n));

  BlockHeader* mark = page_heap_top();
  GlyphHolder* work = heap_alloc_blocks(2);
  auto* slots = static_cast<uint8_t*>(engine_alloc(2 * n, 1, 0, page_list()));
  auto* slot_of = static_cast<int16_t*>(engine_alloc(n, 2 * sizeof(int16_t), 0, page_list()));
  auto* scores = static_cast<int32_t*>(engine_alloc(2 * n, sizeof(int32_t), 0, page_list()));
  if (!work || !slots || !slot_of || !scores) {
    page_heap_pop_to(mark);
    return 0;
  }
  GlyphImage* word = work->glyph_image;
  GlyphImage* accent = work->next->glyph_image;
  std::memcpy(word, word_image, sizeof(GlyphImage));

  // Step 2: base letters, case counts and the slots to score.
  int templated = 0, uppers = 0, lowers = 0, nslots = 0;
  bool any_accented = false;
  for (int i = 0; i < n; ++i) {
    int base = letters[i];
    if (accent_mark_code(base)) {
      any_accented = true;
      base = accent_base_letter(base);
    }
    if (is_upper(base)) ++uppers;
    if (is_lower(base)) ++lowers;
    slot_of[2 * i] = slot_of[2 * i + 1] = -1;
    if (!has_prototypes(base)) continue;
    ++templated;
    slot_of[2 * i] = static_cast<int16_t>(nslots);
    slots[nslots++] = static_cast<uint8_t>(base);
    if (const int v = variant_shape(base)) {
      slot_of[2 * i + 1] = static_cast<int16_t>(nslots);
      slots[nslots++] = static_cast<uint8_t>(v);
    }
  }

  // Step 3: find the accent above the word.
  int accent_score[6] = {};
  bool found_by_templates = false;
  const int p = uppers <= lowers ? 45 : 20;
  if (any_accented) {
    const BitImage& h = word_image->header;
    const int shift = h.scale_shift > 0 ? h.scale_shift : 0;
    const int height = h.rows << shift;
    const int above = p * height / 100;
    CharRecord box{};
    box.top = static_cast<int16_t>(h.top - above < 0 ? 0 : h.top - above);
    box.left = h.left;
    box.height = static_cast<int16_t>(h.top + height - box.top);
    box.width = static_cast<int16_t>(h.width << shift);
    CharRecord* boxes[1] = {&box};
    if (glyph_from_boxes(accent, boxes, 1)) {
      int row = 0;
      const int kind = find_accent_split_row(accent, &row);
      if (kind >= 1 && kind <= 4) {
        // The cut glyph becomes the word; the part above the row is the accent.
        std::memcpy(word, accent, sizeof(GlyphImage));
        glyph_split_at_row(accent, word, row);
        if (accent->header.rows <= 0 || accent->header.width <= 0) {
          page_heap_pop_to(mark);
          return templated;
        }
        if (kind == 1) {
          static const uint8_t kAccents[6] = {128, 129, 130, 131, 132, 133};
          int32_t s[6];
          template_score_codes(accent, kAccents, s, 6, 0);
          for (int a = 0; a < 6; ++a)
            if (s[a] != 0) {
              accent_score[a] = 90;
              found_by_templates = true;
            }
        } else {
          const int named = kind == 4 ? kCodeDiaeresis : kind == 2 ? kCodeGrave : kCodeAcute;
          accent_score[named - kCodeCircumflex] = 90;
        }
      }
    }
  }

  // Step 4: score the word against its letters.
  if (nslots > 0) template_score_codes(word, slots, scores, nslots, 50);

  // Step 5.
  for (int i = 0; i < n; ++i) {
    if (slot_of[2 * i] < 0) continue;
    int s = scores[slot_of[2 * i]];
    if (slot_of[2 * i + 1] >= 0 && scores[slot_of[2 * i + 1]] > s) s = scores[slot_of[2 * i + 1]];
    if (const int mark_code = accent_mark_code(letters[i])) {
      const int a = accent_score[accent_index(mark_code)];
      s = (a * p + (100 - p) * s + 50) / 100;
      if (found_by_templates) s += 20;
      if (s > 100) s = 100;
    }
    out[i] = static_cast<uint8_t>(s < 0 ? 0 : s);
  }
  page_heap_pop_to(mark);
  return templated;
}
