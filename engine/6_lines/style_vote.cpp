// Sentence ends and the style vote over page records.
//
// The style flag (line flag 0x20) comes from the classifier glyph by glyph
// and is noisy: the vote spreads it over the words of a styled phrase and
// takes it off stray letters elsewhere. A word's counted characters are
// those that are neither dot-sized nor rejects.
#include <algorithm>

#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_codes.h"
#include "6_lines/sign_passes.h"

namespace {

constexpr uint16_t kStyleFlag = 0x20;
constexpr int kStride = static_cast<int>(sizeof(CharRecord));

// The font classes of the last styled line edges the vote saw; they carry
// over from line to line and from batch to batch.
struct StyleVoteState {
  int first_font = 0;  // first record of a line that starts styled
  int last_font = 0;   // last record of a line that ends styled
};
StyleVoteState style_state;

bool flagged(const CharRecord& r) { return (r.line_flags & kStyleFlag) != 0; }
bool counted(const CharRecord& r) { return r.code != kCodeReject && !is_dot_sized(r); }
bool starts_word(const CharRecord& r) { return (r.line_flags & kLineWordStart) != 0; }
bool ends_word(const CharRecord& r) { return (r.line_flags & (kLineWordEnd | kLineEnd)) != 0; }

// A sentence end that never looks back past the line's first record.
bool sentence_end_from(const CharRecord* r, const CharRecord* first) {
  if (r->code != '.' || starts_word(*r) || r - first >= 2) return is_sentence_end(r, kStride);
  // A '.' inside a word right at the line start: no record two back.
  if (r == first || starts_word(r[-1]) || !ends_word(*r)) return false;
  if (r->line_flags & kLineEnd) return true;
  return !(r[1].code < kCodeReject && (code_class(r[1].code) & kClassLower));
}

// The end of the word holding r, not past last.
CharRecord* word_end_of(CharRecord* r, CharRecord* last) {
  while (r < last && !ends_word(*r)) ++r;
  return r;
}
// The start of the word holding r, not before first.
CharRecord* word_start_of(CharRecord* r, CharRecord* first) {
  while (r > first && !starts_word(*r)) --r;
  return r;
}

struct Tally {
  int counted = 0;
  int flags = 0;    // flagged counted characters
  int records = 0;
};
Tally tally_of(const CharRecord* a, const CharRecord* b) {
  Tally t;
  for (const CharRecord* r = a; r <= b; ++r) {
    ++t.records;
    if (!counted(*r)) continue;
    ++t.counted;
    if (flagged(*r)) ++t.flags;
  }
  return t;
}

// The word is styled by its own flags.
bool word_is_styled(CharRecord* rec, CharRecord* first) {
  const Tally t = tally_of(word_start_of(rec, first), rec);
  static const int kNeed[10] = {99, 99, 99, 99, 4, 4, 5, 5, 6, 6};
  if (t.counted < 10) return t.flags >= kNeed[t.counted];
  return t.flags > t.counted / 2;
}

// Offset from first of the end of the first word with more than two
// counted characters, more than half of them flagged; else 0 when any
// counted character is flagged, -1 when none is.
int first_styled_word(CharRecord* first, CharRecord* last) {
  bool any = false;
  for (CharRecord* w = first; w <= last;) {
    CharRecord* e = word_end_of(w, last);
    const Tally t = tally_of(w, e);
    if (t.flags) any = true;
    if (t.counted > 2 && 2 * t.flags > t.counted) return static_cast<int>(e - first);
    w = e + 1;
  }
  return any ? 0 : -1;
}

// A styled word near rec's word supports it.
bool styled_words_near(CharRecord* rec, CharRecord* first, CharRecord* last, bool from_word_start) {
  // Forward, from rec.
  int run = 0;
  if (!sentence_end_from(rec, first) || from_word_start) {
    for (CharRecord* w = rec; w <= last;) {
      CharRecord* e = word_end_of(w, last);
      const Tally t = tally_of(w, e);
      if (t.flags > 1 && 2 * t.flags > t.counted) return true;
      if (t.flags) {
        run = 0;
      } else {
        run += t.counted;
        if (run > 4) break;
      }
      if (sentence_end_from(e, first)) break;
      w = e + 1;
    }
  }
  // Backward, from rec or from its word start.
  run = 0;
  CharRecord* b = from_word_start ? word_start_of(rec, first) - 1 : rec;
  bool own = !from_word_start;
  for (CharRecord* e = b; e >= first;) {
    if (!own && sentence_end_from(e, first)) break;
    CharRecord* w = word_start_of(e, first);
    const Tally t = tally_of(w, e);
    if (t.flags > 1 && 128 * t.flags > 38 * t.counted) return true;
    if (t.flags) {
      run = 0;
    } else {
      run += t.counted;
      if (run > 4) break;
    }
    own = false;
    e = w - 1;
  }
  return false;
}

// The styled run around rec within [first, last] and the flags counted in
// it; with apply every record of the run takes the flag.
int extend_styled_run(CharRecord* rec, CharRecord* first, CharRecord* last, CharRecord** out_start,
                      CharRecord** out_end, bool apply = true) {
  // Forward.
  CharRecord* run_end = rec;
  if (!sentence_end_from(rec, first)) {
    int gap = 0;
    for (CharRecord* w = rec + 1; w <= last;) {
      CharRecord* e = word_end_of(w, last);
      const Tally t = tally_of(w, e);
      const int span = static_cast<int>(e - run_end);
      if (t.flags && (gap == 0 || span / t.flags <= 6)) {
        run_end = e;
        gap = 0;
      } else {
        gap += t.records;
        if (gap > 4) break;
      }
      if (sentence_end_from(e, first)) break;
      w = e + 1;
    }
  }
  // Backward: the run takes in rec's own word.
  CharRecord* run_start = word_start_of(rec, first);
  {
    int gap = 0;
    for (CharRecord* e = run_start - 1; e >= first;) {
      if (sentence_end_from(e, first)) break;
      CharRecord* w = word_start_of(e, first);
      const Tally t = tally_of(w, e);
      const int span = static_cast<int>(run_start - w);
      if (t.flags && (gap == 0 || span / t.flags <= 6)) {
        run_start = w;
        gap = 0;
      } else {
        gap += t.records;
        if (gap > 4) break;
      }
      e = w - 1;
    }
  }
  int flags = 0;
  for (CharRecord* r = run_start; r <= run_end; ++r)
    if (flagged(*r)) ++flags;
  if (apply)
    for (CharRecord* r = run_start; r <= run_end; ++r) r->line_flags |= kStyleFlag;
  *out_start = run_start;
  *out_end = run_end;
  return flags;
}

// The flagged records of [first, last]; every fully flagged word there
// loses the flag on its last record.
int style_flags_count_trim(CharRecord* first, CharRecord* last) {
  int flags = 0;
  for (CharRecord* w = first; w <= last;) {
    CharRecord* e = word_end_of(w, last);
    bool all = true;
    for (CharRecord* r = w; r <= e; ++r) {
      if (flagged(*r))
        ++flags;
      else
        all = false;
    }
    if (all) e->line_flags &= static_cast<uint16_t>(~kStyleFlag);
    w = e + 1;
  }
  return flags;
}

int flagged_records(const CharRecord* a, const CharRecord* b) {
  int n = 0;
  for (const CharRecord* r = a; r <= b; ++r)
    if (flagged(*r)) ++n;
  return n;
}

}  // namespace

bool is_sentence_end(const CharRecord* rec, int stride) {
  const auto at = [rec, stride](int k) {
    return reinterpret_cast<const CharRecord*>(reinterpret_cast<const char*>(rec) + k * stride);
  };
  const int c = rec->code;
  if (!ends_word(*rec) || !(c == '!' || c == '.' || c == ':' || c == '?')) return false;
  if (starts_word(*rec)) return true;
  // Inside a word the record has a predecessor, and one two back when the
  // predecessor does not start the word.
  if (c == '.' && (starts_word(*at(-1)) || at(-2)->code == '.')) return false;
  if (rec->line_flags & kLineEnd) return true;
  const CharRecord* next = at(1);
  return !(next->code < kCodeReject && (code_class(next->code) & kClassLower));
}

void clear_minor_italic(CharRecord* first, CharRecord* last) {
  for (CharRecord* r = first; r < last; ++r)
    if (r->line_flags & kLineEnd) {
      last = r;
      break;
    }
  for (CharRecord* w = first; w <= last;) {
    CharRecord* e = word_end_of(w, last);
    const int f = flagged_records(w, e);
    if (f > 0 && f < static_cast<int>(e - w) + 1)
      for (CharRecord* r = w; r <= e; ++r) r->line_flags &= static_cast<uint16_t>(~kStyleFlag);
    w = e + 1;
  }
}

int word_style_vote(int line_start, int count, int carry, CharRecord* chars, int region_ended) {
  if (count <= 0) return 0;
  CharRecord* first = chars + line_start;
  // 1. The line's last record.
  CharRecord* p = first;
  for (CharRecord* r = first + count - 1; r >= first; --r)
    if (r->line_flags & kLineEnd) {
      p = r;
      break;
    }
  // 2. A vote again over the previous line needs one font on both sides.
  if ((carry & 2) && style_state.first_font && p->font_class &&
      style_state.first_font != p->font_class)
    return 0;
  // 3. The previous line's style carries over only within a region and a font.
  if ((carry & 4) && (region_ended || (style_state.last_font && first->font_class &&
                                       style_state.last_font != first->font_class)))
    carry &= ~4;
  const bool revote = carry & 2;

  // 4. Seed.
  int result = 0;
  CharRecord* seed = nullptr;
  if (!(carry & 6)) {
    const int k = first_styled_word(first, p);
    if (k < 0) return 0;
    result |= 1;
    if (k > 0 && (word_is_styled(first + k, first) || styled_words_near(first + k, first, p, true)))
      seed = first + k;
  } else {
    CharRecord* r = revote ? p : first;
    if (styled_words_near(r, first, p, false)) {
      seed = r;
      result |= 1;
    } else if (tally_of(first, p).flags) {
      result |= 1;
    }
  }

  // 5. Runs.
  int in_flags = 0, in_records = 0, out_flags = 0, out_records = 0;
  CharRecord* prev_end = nullptr;
  const bool any_run = seed != nullptr;
  while (seed) {
    CharRecord *s = nullptr, *e = nullptr;
    in_flags += extend_styled_run(seed, first, p, &s, &e);
    in_records += static_cast<int>(e - s) + 1;
    if (!revote) {
      CharRecord* a = prev_end ? prev_end + 1 : first;
      if (a <= s - 1) {
        bool joined = false;
        if (prev_end && sentence_end_from(prev_end, first) && sentence_end_from(s - 1, first)) {
          CharRecord *js = nullptr, *je = nullptr;
          const int f = extend_styled_run(a, a, s - 1, &js, &je, false);
          if (js == a && je == s - 1 && f > 0) {
            extend_styled_run(a, a, s - 1, &js, &je);
            in_flags += f;
            in_records += static_cast<int>(je - js) + 1;
            joined = true;
          }
        }
        if (!joined) {
          out_records += static_cast<int>(s - a);
          out_flags += style_flags_count_trim(a, s - 1);
        }
      }
    }
    prev_end = e;
    if (e >= p) break;
    const int k = first_styled_word(e + 1, p);
    seed = k > 0 ? e + 1 + k : nullptr;
  }
  // 6. The rest of the line.
  if (!revote) {
    CharRecord* a = prev_end ? prev_end + 1 : first;
    if (a <= p) {
      out_records += static_cast<int>(p - a) + 1;
      out_flags += style_flags_count_trim(a, p);
    }
  }
  // 7. A weak contrast between inside and outside: trim the whole line.
  if (any_run && out_records > 0) {
    const int h = percent_of(out_flags, out_records);
    const int d = percent_of(in_flags, in_records) - h;
    if (h < 50 && d >= 1 && d <= 39) style_flags_count_trim(first, p);
  }
  // 8. The line's styled edges.
  if (revote) return result;
  if (flagged(*first) && !region_ended) {
    result |= 2;
    style_state.first_font = first->font_class;
  }
  if (flagged(*p)) {
    result |= 4;
    style_state.last_font = p->font_class;
  }
  return result;
}
