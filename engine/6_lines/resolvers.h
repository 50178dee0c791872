// Ambiguity-set resolution on line records: the vertical measures that read
// a record's reference rows, the choice between a record's code and its
// alternative by size, the member picks that narrow a set, the word and
// neighbour queries, the context kinds, the font-class comparisons and the
// resolver of every set.
//
// The measures answer 1 (yes), 0 (no) or -1 (unknown: a row is missing).
// A resolver answers a code, 0 (no code) or -1 (undecided for now); it may
// narrow the record's live members, and changes nothing else but the
// context's from-case-size flag.
//
//   Dispatch       resolve_ambiguity, resolve_set_code, resolver_table
//   Measures       which_ref_near ... within_tol, bottom_ref_of
//   Members        pick_set_member, set_remove_member (the queries are in
//                  2_records/ambiguity.h)
//   Case by size   choose_case_by_size
//   Words          starts_word ... matches_word_digits
//   Context        char_context_kind, numeric_word_kind, word_digit_kind,
//                  sentence_start_kind, word_slant_of
//   Font classes   shape_detail_distance, font_class_l_I_1, font_class_s_or_5
#pragma once

#include <cstdint>

struct LineContext;
struct LineCharRecord;
struct FontClass;

// Answer of a resolver: a code, 0 (no code) or -1 (undecided for now).
// Raises 5101 for a code outside 256..311; an answer that is not allowed in
// the job becomes 0.
int resolve_ambiguity(int code, LineCharRecord* rec, LineContext* ctx);
// The code's own resolver (one per set 256..311), answer as it stands.
int resolve_set_code(int code, LineCharRecord* rec, LineContext* ctx);

using SetResolver = int (*)(LineCharRecord* rec, LineContext* ctx);
// Resolver of each set, indexed by set code - 256.
extern const SetResolver resolver_table[56];

int resolve_case_pair(LineCharRecord* rec, LineContext* ctx);
int resolve_descender_pair(LineCharRecord* rec, LineContext* ctx);
int resolve_s_5(LineCharRecord* rec, LineContext* ctx);
int resolve_o_zero(LineCharRecord* rec, LineContext* ctx);
int resolve_l_1(LineCharRecord* rec, LineContext* ctx);
int resolve_l1_bracket(LineCharRecord* rec, LineContext* ctx);
int resolve_l1_open_bracket(LineCharRecord* rec, LineContext* ctx);
int resolve_l_I_1(LineCharRecord* rec, LineContext* ctx);
int resolve_digit_or_letter(LineCharRecord* rec, LineContext* ctx);
int resolve_l_Z_1_7(LineCharRecord* rec, LineContext* ctx);
int resolve_9_g_q(LineCharRecord* rec, LineContext* ctx);
int resolve_g_B_8(LineCharRecord* rec, LineContext* ctx);
int resolve_s_B_8(LineCharRecord* rec, LineContext* ctx);
int resolve_a_8(LineCharRecord* rec, LineContext* ctx);
int resolve_B_sharp_s(LineCharRecord* rec, LineContext* ctx);
int resolve_ij_semicolon(LineCharRecord* rec, LineContext* ctx);
int resolve_dot_comma_quote(LineCharRecord* rec, LineContext* ctx);
int resolve_quote_comma(LineCharRecord* rec, LineContext* ctx);
int resolve_dash_underscore(LineCharRecord* rec, LineContext* ctx);
int resolve_dash_tilde(LineCharRecord* rec, LineContext* ctx);
int resolve_colon_bar(LineCharRecord* rec, LineContext* ctx);
int resolve_dot_quote(LineCharRecord* rec, LineContext* ctx);
int resolve_n_quote(LineCharRecord* rec, LineContext* ctx);
int resolve_J_paren(LineCharRecord* rec, LineContext* ctx);
int resolve_7_question(LineCharRecord* rec, LineContext* ctx);
int resolve_x_percent(LineCharRecord* rec, LineContext* ctx);
int resolve_2_z(LineCharRecord* rec, LineContext* ctx);
int resolve_slashed_o(LineCharRecord* rec, LineContext* ctx);
int resolve_i_inverted_question(LineCharRecord* rec, LineContext* ctx);
int resolve_o_acute_6(LineCharRecord* rec, LineContext* ctx);

// ---- vertical measures ----------------------------------------------------------------
int which_ref_near(int v, int r1, int r2, int t);
int within_tol(int a, int b, int t);
int descends_below_baseline(const LineCharRecord* rec, int t);
int bottom_on_baseline(const LineCharRecord* rec, int flag, int t);
int top_at_xline(const LineCharRecord* rec, int t);
int top_at_capline(const LineCharRecord* rec, int flag, int t);
int height_is_xheight(const LineCharRecord* rec, int t);
int height_vs_ref(const LineCharRecord* rec, int t);
int ref_height_of(const LineCharRecord* rec);
int xheight_of(const LineCharRecord* rec);
// The row a record gives a baseline fit of kind 1 (its baseline row), 2
// (its bottom unless it may reach below the baseline) or 3 (its bottom, the
// top of an underscore); 0 for none.
int bottom_ref_of(int kind, const LineCharRecord* rec);

// ---- members ----------------------------------------------------------------------------
int pick_set_member(const LineCharRecord* rec, int t, const LineCharRecord* line, int count);
int set_remove_member(LineCharRecord* rec, int c, int t, const LineCharRecord* line, int count);

// 0 keeps the record's code, -1 undecided, else the new code.
int choose_case_by_size(LineCharRecord* rec, LineContext* ctx);

// ---- the line around a record -----------------------------------------------------------
// The records of the line a record belongs to: the context's current line,
// else its previous line, else the record alone.
struct ResolverLine {
  LineCharRecord* first;
  int count;
};
ResolverLine resolver_line_of(const LineCharRecord* rec, const LineContext* ctx);
// Neighbours within the line (null at its ends), and the word's ends.
LineCharRecord* resolver_prev(const LineCharRecord* rec, const LineContext* ctx);
LineCharRecord* resolver_next(const LineCharRecord* rec, const LineContext* ctx);
LineCharRecord* resolver_word_first(const LineCharRecord* rec, const LineContext* ctx);
LineCharRecord* resolver_word_last(const LineCharRecord* rec, const LineContext* ctx);
bool resolver_at_word_start(const LineCharRecord* rec, const LineContext* ctx);
bool resolver_at_word_end(const LineCharRecord* rec, const LineContext* ctx);
// The class a record is compared with: its page class, the page default for
// a record without one; null without a table.
const FontClass* resolver_font_class(const LineCharRecord* rec, const LineContext* ctx);

// ---- word and neighbour queries ----------------------------------------------------------
bool starts_word(const LineCharRecord* rec, const LineContext* ctx);
bool after_opening_signs(const LineCharRecord* rec, const LineContext* ctx);
bool word_rest_is_signs(const LineCharRecord* rec, const LineContext* ctx);
int word_case_kind(const LineCharRecord* rec, const LineContext* ctx);
bool lI1_before_capital(const LineCharRecord* rec, const LineContext* ctx);
int caps_word_with_later_capital(const LineCharRecord* rec, const LineContext* ctx);
bool after_sentence_end_line(const LineCharRecord* rec, const LineContext* ctx);
bool line_start_not_hyphenated(const LineCharRecord* rec, const LineContext* ctx);
bool matches_word_digits(const LineCharRecord* rec, int t, const LineContext* ctx);

// ---- context kinds -------------------------------------------------------------------------
// 2 or 1 among digits, 0 among letters, -1 unknown.
int char_context_kind(const LineCharRecord* rec, LineContext* ctx);
int numeric_word_kind(const LineCharRecord* rec, int flag, int flag2, LineContext* ctx);
int word_digit_kind(const LineCharRecord* rec, int flag, LineContext* ctx);
// 1 the record starts a sentence, 0 it does not, -1 unknown.
int sentence_start_kind(const LineCharRecord* rec, int flag, const LineContext* ctx);
// Mean slant of the records around rec (mode 0 its word, 1 with the words
// beside it, 2 the line); 0 upright, -1 unknown.
int word_slant_of(const LineCharRecord* rec, int mode, const LineContext* ctx);

// ---- font-class comparisons -----------------------------------------------------------------
// -2..2: negative when a field of the two signatures differs by more than t.
int shape_detail_distance(int class_detail, int glyph_detail, int t);
// Distances of a glyph from its class's 'I', 'l' and '1' (0 where the class
// has no sample), left by font_class_l_I_1.
struct LI1Distances {
  int dI;
  int dl;
  int d1;
};
int font_class_l_I_1(const LineCharRecord* rec, const LineContext* ctx, LI1Distances* out);
int font_class_s_or_5(const LineCharRecord* rec, int strict, const LineContext* ctx);
