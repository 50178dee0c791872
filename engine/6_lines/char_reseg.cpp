// Re-segmentation of doubtful glyphs: a reject or an undecided record is
// grouped with its neighbours, the group cut out of the page as one glyph
// and classified again; a result that fits the line's heights replaces the
// group.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/progress.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/glyph_holder.h"
#include "3_geometry/glyph_ops.h"
#include "5_glyphs/classify.h"
#include "6_lines/char_joining.h"
#include "6_lines/line_context.h"

namespace {

constexpr int kGroupMax = 6;
constexpr int kHistorySize = 10;
constexpr int kCodeRejectRec = 255;
constexpr uint32_t kCharRefusedSign = 0x00800000;
constexpr uint32_t kCharReclassified = 0x10000000;
constexpr uint32_t kCharTemplateResult = 0x20000000;
constexpr uint32_t kCharKeepsFlags = 0x40000000;
constexpr uint32_t kCharSizeExempt = 0x1800;
constexpr uint32_t kCharFromTemplates = 0x80000000;
constexpr int kTemplateConfidenceMin = 50;
// A stem and the arch it broke from read with a gap between them: the arch
// letters they make are taken at a lower template confidence.
constexpr int kStemJoinConfidenceMin = 15;

// Pieces with these codes on a side are whole glyphs: never pulled in.
constexpr const char* kRightJoinSet = "ABCDEFGHKMPRSWYabdefghmpqswy58";
constexpr const char* kLeftJoinSet = "ABEHKMPRSWabdeghmpqswy58";

struct Group {
  LineCharRecord* rec[kGroupMax] = {};
  int count = 0;
};

bool same_group(const Group& a, const Group& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i)
    if (std::find(b.rec, b.rec + b.count, a.rec[i]) == b.rec + b.count) return false;
  return true;
}

bool in_join_set(const CharRecord& r, const char* set) {
  return !(r.line_flags & kLinePending) && code_in_list(r.code, set);
}

int right_of(const CharRecord& r) { return r.left + r.width; }
int bottom_of(const CharRecord& r) { return r.top + r.height; }

// The state of one line's re-segmentation.
struct Reseg {
  LineContext* ctx = nullptr;
  LineCharRecord* line = nullptr;
  int end = 0;  // index of the line-end record
  int X = 0, C = 0, tol = 0;
  bool store_miss = false;
  Group group;
  Group* history = nullptr;  // kHistorySize entries
  int history_pos = 0;
  int history_used = 0;
  Group pending;
  int pending_distance = 0;
  bool has_pending = false;
  Group winner;
  LineCharRecord* rec = nullptr;  // the record the attempts are for
  bool stem_pieces = false;       // rec is a stem too short for its letter
  GlyphHolder* holder = nullptr;
};

bool small_or_undecided(const Reseg& s, const CharRecord& r) {
  return noise_small(r, s.ctx->dpi) || (r.line_flags & kLinePending);
}

void group_reset(Reseg& s) {
  s.group = Group{};
  s.group.rec[0] = s.rec;
  s.group.count = 1;
}

// Adds r when the group stays compact: never wider than twice its height,
// never taller than a capital and twice the tolerance.
bool group_add(Reseg& s, LineCharRecord* r) {
  Group& g = s.group;
  if (g.count >= kGroupMax || (r->base.flags & kCharJoinedPiece)) return false;
  if (std::find(g.rec, g.rec + g.count, r) != g.rec + g.count) return false;
  int top = r->base.top, bottom = bottom_of(r->base);
  int left = r->base.left, right = right_of(r->base);
  for (int i = 0; i < g.count; ++i) {
    const CharRecord& q = g.rec[i]->base;
    top = std::min<int>(top, q.top);
    bottom = std::max(bottom, bottom_of(q));
    left = std::min<int>(left, q.left);
    right = std::max(right, right_of(q));
  }
  const int hspan = bottom - top, wspan = right - left;
  if (2 * hspan < wspan || hspan > s.C + 2 * s.tol) return false;
  g.rec[g.count++] = r;
  return true;
}

// Deleted strays behind the line end that overlap rec's extent (widened by
// a third of its height on the sides asked): 1 when the group grew.
int add_overlaps(Reseg& s, bool widen_right, bool widen_left) {
  const CharRecord& r = s.rec->base;
  const int third = r.height / 3;
  const int left = r.left - (widen_left ? third : 0);
  const int right = right_of(r) + (widen_right ? third : 0);
  int grew = 0;
  for (int i = s.end + 1; i < s.ctx->line_count; ++i) {
    LineCharRecord* d = &s.line[i];
    const CharRecord& q = d->base;
    if (q.code == 0 || q.code == '_' || (q.flags & kCharJoinedPiece)) continue;
    if (!(q.line_flags & kLineDeleted)) continue;
    if (q.left >= right || right_of(q) <= left) continue;
    if (group_add(s, d)) grew = 1;
  }
  return grew;
}

int index_of(const Reseg& s, const LineCharRecord* r) { return static_cast<int>(r - s.line); }

bool add_prev(Reseg& s) {
  const int i = index_of(s, s.rec);
  if (i <= 0) return false;
  if (s.stem_pieces && (s.rec->base.line_flags & kLineWordStart)) return false;
  LineCharRecord* p = &s.line[i - 1];
  return !in_join_set(p->base, kLeftJoinSet) && group_add(s, p);
}

bool add_next(Reseg& s) {
  const int i = index_of(s, s.rec);
  if (i >= s.end) return false;
  if (s.stem_pieces && (s.rec->base.line_flags & (kLineWordEnd | kLineEnd))) return false;
  LineCharRecord* p = &s.line[i + 1];
  return !in_join_set(p->base, kRightJoinSet) && group_add(s, p);
}

// Walks from the group's furthest record on one side over small or
// undecided records (the first one taken free of that test when asked):
// the records taken.
int walk(Reseg& s, int dir, bool first_free, int stop_code = 0) {
  int at = index_of(s, s.rec);
  for (int k = 0; k < s.group.count; ++k) {
    const int j = index_of(s, s.group.rec[k]);
    if (j > s.end) continue;
    at = dir < 0 ? std::min(at, j) : std::max(at, j);
  }
  const char* set = dir < 0 ? kLeftJoinSet : kRightJoinSet;
  int taken = 0;
  for (int j = at + dir; j >= 0 && j <= s.end && s.group.count < kGroupMax; j += dir) {
    LineCharRecord* p = &s.line[j];
    const CharRecord& q = p->base;
    if (in_join_set(q, set) || (q.flags & kCharJoinedPiece)) break;
    const bool wanted = stop_code && q.code == stop_code;
    if (!wanted && !(first_free && taken == 0) && !small_or_undecided(s, q)) break;
    if (!group_add(s, p)) break;
    ++taken;
    if (wanted) break;
  }
  return taken;
}

bool code_fits(const Reseg& s, int code, int top, int bottom, int baseline) {
  if (!(code_class(code) & (kClassUpper | kClassLower | kClassDigit))) return false;
  const uint32_t p = code_shape_props(code);
  const int xline = baseline - s.X;
  if ((p & kShapeOnBaseline) && std::abs(bottom - baseline) > s.tol) return false;
  if ((p & kShapeXTop) && std::abs(top - xline) > s.tol) return false;
  if ((p & 0x119) && xline - top < s.tol) return false;
  if ((p & kShapeDescender) && bottom - baseline <= s.tol) return false;
  return true;
}

// The result's code (each live member allowed, for a set) has the
// heights of the group's glyph on this line.
bool result_fits_line(const Reseg& s, const CharRecord& result, const GlyphImage* glyph) {
  const BitImage& g = glyph->header;
  const int h = g.rows << g.scale_shift;
  const int top = g.top, bottom = g.top + h;
  const LineCharRecord& r = *s.rec;
  const int baseline = r.ref[kRefBaseline] ? r.ref[kRefBaseline] : r.fit_baseline;
  if (!baseline || h + s.tol < s.X) return false;
  if (!code_is_set(result.code)) return code_fits(s, result.code, top, bottom, baseline);
  int live = 0;
  for (int k = 0; k < set_member_count(result.code); ++k) {
    const int m = set_member_at(result, k);
    if (m <= 0 || !code_allowed(m)) continue;
    if (!code_fits(s, m, top, bottom, baseline)) return false;
    ++live;
  }
  return live > 0;
}

void write_result(const Group& g, GlyphHolder* result) {
  LineCharRecord* first = g.rec[0];
  const uint16_t keep = first->base.line_flags;
  char_copy_from_result(&first->base, result);
  first->base.line_flags = keep;
  set_refs_from_shape(first);
  progress_preview_box(&result->glyph_image->header, 2);
}

GlyphHolder* classify_once(Reseg& s, int flags) {
  GlyphHolder* h = s.holder;
  GlyphImage saved = *h->glyph_image;
  *h->char_record = CharRecord{};
  GlyphHolder* r = classify_glyph(h, kClassifyAny, flags, &s.ctx->page_stats, 0);
  if (!r || holder_ring_count(r) != 1 || r->char_record->code == 0 ||
      r->char_record->code == kCodeSpeck || r->char_record->code == kCodeRejectRec) {
    *h->glyph_image = saved;  // the next attempt starts from the same glyph
    return nullptr;
  }
  return r;
}

// 1 when the group's result was taken (or made the pending best).
int try_group(Reseg& s) {
  Group& g = s.group;
  for (int i = 0; i < s.history_used; ++i)
    if (same_group(s.history[i], g)) return 0;
  s.history[s.history_pos] = g;
  s.history_pos = (s.history_pos + 1) % kHistorySize;
  s.history_used = std::min(s.history_used + 1, kHistorySize);

  GlyphImage* glyph = s.holder->glyph_image;
  CharRecord* boxes[kGroupMax];
  for (int i = 0; i < g.count; ++i) boxes[i] = &g.rec[i]->base;
  if (!glyph_from_boxes(glyph, boxes, g.count)) return 0;
  const int h = glyph->header.rows << glyph->header.scale_shift;
  const int w = glyph->header.width << glyph->header.scale_shift;
  const CharRecord& rec = s.rec->base;
  const int dpi = s.ctx->dpi;
  if (h < s.X - s.tol || 2 * h < w || w < 0) return 0;
  if (20 * h < dpi && !(rec.flags & kCharSizeExempt)) return 0;
  ++s.ctx->page_stats.reseg_tries;

  GlyphHolder* result = nullptr;
  auto differs_and_fits = [&](GlyphHolder* r) {
    if (!r) return false;
    const CharRecord& out = *r->char_record;
    if (g.count == 1 && out.code == rec.code) return false;
    // A set that still holds the record's own code reads nothing new.
    if (g.count == 1 && code_is_set(out.code) && set_has_member(out, rec.code)) return false;
    // The templates answer every glyph; a weak answer for a cut-out group
    // is mostly two letters read as a third.
    if ((out.flags & kCharFromTemplates) && out.confidence < kTemplateConfidenceMin &&
        !(s.stem_pieces && out.confidence >= kStemJoinConfidenceMin && out.code > 0 &&
          out.code < 256 && std::strchr("nmhu", out.code)))
      return false;
    if (!result_fits_line(s, *r->char_record, glyph)) {
      ++s.ctx->page_stats.reseg_refusals;
      return false;
    }
    return true;
  };
  const bool big = 15 * h > dpi;
  if (g.count > 1) {
    result = classify_once(s, 0x30C2);
    if (!result && s.store_miss && big) result = classify_once(s, 0x100);
    if (!differs_and_fits(result)) result = nullptr;
  } else {
    const bool refused = rec.code == kCodeRejectRec && (rec.flags & kCharRefusedSign);
    const bool undecided = rec.line_flags & kLinePending;
    int tries[5];
    int n = 0;
    if (refused) tries[n++] = 0x20;
    if (!(rec.flags & kCharTemplateResult) &&
        (!undecided || (rec.code > 0 && rec.code < 256 &&
                        std::strchr("1234567890$AFQRSYdglrs", rec.code))))
      tries[n++] = 0x2000;
    if (s.store_miss && big) tries[n++] = 0x100;
    if (undecided || (refused && (rec.flags & 1))) tries[n++] = 0x600;
    tries[n++] = 0x200;
    for (int k = 0; k < n && !result; ++k) {
      GlyphHolder* r = classify_once(s, tries[k]);
      if (differs_and_fits(r)) result = r;
    }
  }
  if (!result) return 0;

  CharRecord& out = *result->char_record;
  int distance = 0;
  if (!(out.flags & (kCharTemplateResult | kCharKeepsFlags))) out.flags |= kCharReclassified;
  if (out.flags & kCharTemplateResult) {
    distance = out.font_class;
    out.font_class = 0;
  }
  if ((out.flags & kCharTemplateResult) && (g.count >= 2 || distance != 0)) {
    const bool better = s.has_pending
                            ? distance < s.pending_distance
                            : (10 * distance < h * w || g.rec[0]->base.code == kCodeRejectRec);
    if (!better) return 0;
    s.pending = g;
    s.pending_distance = distance;
    s.has_pending = true;
    write_result(g, result);
    return 0;  // the attempts go on
  }
  s.has_pending = false;
  write_result(g, result);
  s.winner = g;
  return 1;
}

// Tries the group when it grew and, when that fails, with the strays
// around it added.
int try_then_overlaps(Reseg& s, bool grew, bool right, bool left) {
  if (!grew) return 0;
  if (try_group(s)) return 1;
  return add_overlaps(s, right, left) && try_group(s);
}

int try_record(Reseg& s) {
  s.has_pending = false;
  s.winner = Group{};
  const CharRecord& rec = s.rec->base;
  // 0: a reject the small-sign rule refused, alone.
  group_reset(s);
  if (rec.code == kCodeRejectRec && (rec.flags & kCharRefusedSign) && try_group(s)) return 1;
  // 1-3: with the strays over it, then a third of its height further out.
  const bool sides[3][2] = {{false, false}, {true, false}, {false, true}};
  for (const auto& side : sides) {
    group_reset(s);
    if (add_overlaps(s, side[0], side[1]) && try_group(s)) return 1;
  }
  // 4, 5: with the record before, with the record after.
  group_reset(s);
  if (try_then_overlaps(s, add_prev(s), true, false)) return 1;
  group_reset(s);
  if (try_then_overlaps(s, add_next(s), false, true)) return 1;
  // 6: the signs up to a bracket on each side.
  group_reset(s);
  {
    bool grew = false;
    if (rec.code != '(') {
      const int before = s.group.count;
      const int taken = walk(s, -1, false, '(');
      if (taken && s.group.rec[s.group.count - 1]->base.code != '(') s.group.count = before;
    }
    if (rec.code != ')') {
      const int before = s.group.count;
      const int taken = walk(s, +1, false, ')');
      if (taken && s.group.rec[s.group.count - 1]->base.code != ')') s.group.count = before;
    }
    grew = s.group.count > 1;
    if (grew && try_group(s)) return 1;
    if (add_overlaps(s, true, true) && try_group(s)) return 1;
  }
  // 7, 8: the next record and the small signs before; the signs before.
  group_reset(s);
  {
    const bool with_next = add_next(s);
    const int taken = walk(s, -1, false);
    if (try_then_overlaps(s, with_next || taken, true, false)) return 1;
  }
  group_reset(s);
  if (try_then_overlaps(s, walk(s, -1, true) > 0, true, false)) return 1;
  // 9, 10: the record before and the small signs after; the signs after.
  group_reset(s);
  {
    const bool with_prev = add_prev(s);
    const int taken = walk(s, +1, false);
    if (try_then_overlaps(s, with_prev || taken, false, true)) return 1;
  }
  group_reset(s);
  if (try_then_overlaps(s, walk(s, +1, true) > 0, false, true)) return 1;
  // 11: the record alone; 12: the best of the template results.
  if (!s.has_pending) {
    group_reset(s);
    if (try_group(s)) return 1;
  }
  if (s.has_pending) {
    s.winner = s.pending;
    s.has_pending = false;
    return 1;
  }
  return 0;
}

// A stem read as l, I or 1 that stands only as tall as the x-height on a
// line whose capitals stand clearly higher cannot be that letter: it is
// mostly a piece of an n, m, h or u whose thin arch the binarising broke.
bool short_stem(const Reseg& s, const LineCharRecord& lr) {
  const CharRecord& r = lr.base;
  if (r.flags & kCharJoinedPiece) return false;
  if (s.C - s.X <= s.tol || s.tol < 1) return false;
  if (code_is_set(r.code)) {
    int live = 0;
    for (int k = 0; k < set_member_count(r.code); ++k) {
      const int m = set_member_at(r, k);
      if (m <= 0) continue;
      if (m > 255 || !std::strchr("lI1|", m)) return false;
      ++live;
    }
    if (live == 0) return false;
  } else if (r.code <= 0 || r.code > 255 || !std::strchr("lI1|", r.code)) {
    return false;
  }
  const int baseline = lr.ref[kRefBaseline] ? lr.ref[kRefBaseline] : lr.fit_baseline;
  if (!baseline) return false;
  const int xline = baseline - s.X;
  return std::abs(bottom_of(r) - baseline) <= s.tol && std::abs(r.top - xline) <= s.tol &&
         r.top - (baseline - s.C) > s.tol;
}

// The stem with the record before and with the record after, each cut out
// as one glyph; the nearest template reading that fits the line wins.
int try_short_stem(Reseg& s) {
  s.has_pending = false;
  s.winner = Group{};
  // Two short stems side by side are first read together (the two halves
  // of an n or u; a third stem then joins the n before it as an m).
  const int i = index_of(s, s.rec);
  if (i < s.end && short_stem(s, s.line[i + 1])) {
    group_reset(s);
    if (add_next(s) && try_group(s)) return 1;
    if (s.has_pending) {
      s.winner = s.pending;
      s.has_pending = false;
      return 1;
    }
  }
  group_reset(s);
  if (add_prev(s) && try_group(s)) return 1;
  group_reset(s);
  if (add_next(s) && try_group(s)) return 1;
  if (!s.has_pending) return 0;
  s.winner = s.pending;
  s.has_pending = false;
  return 1;
}

// An 'n' read from a group may be the first half of an 'm': the group with
// the next record (else the previous one) is tried too.
void extend_n(Reseg& s) {
  if (s.winner.count == 0 || s.winner.rec[0]->base.code != 'n') return;
  const Group won = s.winner;
  s.group = won;
  int last = 0, first = s.end;
  for (int i = 0; i < won.count; ++i) {
    const int j = index_of(s, won.rec[i]);
    if (j > s.end) continue;
    last = std::max(last, j);
    first = std::min(first, j);
  }
  bool grew = false;
  if (last < s.end && !in_join_set(s.line[last + 1].base, kRightJoinSet))
    grew = group_add(s, &s.line[last + 1]);
  if (!grew && first > 0 && !in_join_set(s.line[first - 1].base, kLeftJoinSet))
    grew = group_add(s, &s.line[first - 1]);
  if (!grew || !try_group(s)) s.winner = won;
}

// Folds the winning group into its first record; the earliest line index
// touched.
int fold_winner(Reseg& s, int* removed, int* kept_at) {
  Group& g = s.winner;
  LineCharRecord* keep = g.rec[0];
  int earliest = index_of(s, keep);
  for (int i = 1; i < g.count; ++i) g.rec[i]->base.code = 0;
  for (int i = 0; i < g.count; ++i) earliest = std::min(earliest, index_of(s, g.rec[i]));
  // Squeeze the zeroed records out, handing their word and line bits on.
  int w = 0;
  uint16_t carry_start = 0;
  int last_kept_in_line = -1;
  const int n = s.ctx->line_count;
  int new_end = s.end;
  for (int i = 0; i < n; ++i) {
    LineCharRecord& r = s.line[i];
    const bool ours =
        r.base.code == 0 && std::find(g.rec, g.rec + g.count, &r) != g.rec + g.count;
    if (ours) {
      ++*removed;
      if (i <= s.end) {
        --new_end;
        const uint16_t f = r.base.line_flags;
        if (last_kept_in_line >= 0)
          s.line[last_kept_in_line].base.line_flags |= f & (kLineWordEnd | kLineEnd);
        carry_start |= f & kLineWordStart;
      }
      continue;
    }
    if (&r == keep) *kept_at = w;
    if (w != i) s.line[w] = r;
    if (i <= s.end) {
      s.line[w].base.line_flags |= carry_start;
      carry_start = 0;
      last_kept_in_line = w;
    }
    ++w;
  }
  s.ctx->line_count = w;
  s.end = new_end;
  return earliest;
}

// Settles the word holding line[at]; true when a flag changed. A record
// that still holds a second reading keeps its doubt: it was never cut out
// again, and the re-check of the last pass weighs its two readings (a dot
// read as 'o' with '.' second is mended there).
bool clear_word_doubt(Reseg& s, int at) {
  int first = at;
  while (first > 0 && !(s.line[first].base.line_flags & kLineWordStart)) --first;
  bool cleared = false;
  for (int i = first; i <= s.end; ++i) {
    CharRecord& r = s.line[i].base;
    uint16_t drop = kLineDeleted;
    if (r.alt_code == 0) drop |= kLinePending;
    if (r.line_flags & drop) cleared = true;
    r.line_flags &= static_cast<uint16_t>(~drop);
    if (r.line_flags & (kLineWordEnd | kLineEnd)) break;
  }
  return cleared;
}

int line_end_of(const LineCharRecord* line, int n) {
  for (int i = 0; i < n; ++i)
    if (line[i].base.line_flags & kLineEnd) return i;
  return n - 1;
}

}  // namespace

int reseg_line_glyphs(LineContext* ctx, bool* settled) {
  if (settled) *settled = false;
  LineCharRecord* line = ctx->current;
  if (!line || !ctx->metrics || ctx->line_count <= 0) return -1;
  const LineMetrics& m = ctx->metrics[ctx->line_index];
  const int end = line_end_of(line, ctx->line_count);
  const int mid = end / 2;
  if (line[mid].base.code != '_') progress_preview_glyph(&line[mid].base, 0);

  int doubtful = 0, letters = 0;
  for (int i = 0; i <= end; ++i) {
    const CharRecord& r = line[i].base;
    if (r.code > 254 || (r.line_flags & kLinePending))
      ++doubtful;
    else if (!code_is_set(r.code) && (code_class(r.code) & (kClassUpper | kClassLower | kClassDigit)))
      ++letters;
  }
  if (end + 1 > 11 && 3 * doubtful > 2 * (doubtful + letters)) return -1;
  if (m.x_height <= 0 && m.cap_height <= 0) return -1;

  Reseg s;
  s.ctx = ctx;
  s.line = line;
  s.end = end;
  s.X = m.x_height > 0 ? m.x_height : 2 * m.cap_height / 3;
  s.C = m.cap_height > 0 ? m.cap_height : 3 * s.X / 2;
  s.tol = s.X / 4;
  s.store_miss = percent_of(ctx->page_stats.store_refusals, ctx->page_stats.store_lookups) > 60;
  auto* history = static_cast<Group*>(
      engine_alloc(kHistorySize, sizeof(Group), kAllocZero, page_list()));
  if (!history) return -1;
  s.history = history;

  bool changed = false;
  bool settled_any = false;
  int removed = 0;
  int steps = 0;
  for (int i = 0; i <= s.end && steps < 4 * kLineRecordsMax; ++i, ++steps) {
    LineCharRecord* rec = &line[i];
    const CharRecord& r = rec->base;
    const bool stem = short_stem(s, *rec);
    if (!(r.code == kCodeRejectRec || (r.line_flags & kLinePending) || stem)) continue;
    if (r.flags & kCharJoinedPiece) continue;
    // Only rejects and short stems are cut out again: an undecided record
    // cut out with its neighbours reads as some other letter too easily (kl
    // as H, ou as oe). Its word is settled as it stands, as after attempts
    // that found nothing; no glyph changed.
    if (r.code != kCodeRejectRec && !stem) {
      if (clear_word_doubt(s, i)) settled_any = true;
      continue;
    }
    BlockHeader* mark = page_heap_top();
    s.holder = heap_alloc_blocks(1);
    if (!s.holder) continue;  // no work block: this record stays as it is
    s.rec = rec;
    s.stem_pieces = stem;
    const int won = stem ? try_short_stem(s) : try_record(s);
    // A stem's own attempts weigh the record before: the next stem, when
    // there is one, has its turn.
    if (won && !stem) extend_n(s);
    int touched = i;
    if (won && s.winner.count > 0) {
      changed = true;
      int kept_at = i;
      touched = fold_winner(s, &removed, &kept_at);
      // The squeeze moved records under the remembered groups' pointers:
      // a group met again is a new one.
      s.history_used = 0;
      s.history_pos = 0;
      clear_word_doubt(s, kept_at);
    }
    if (!won && clear_word_doubt(s, i)) settled_any = true;
    page_heap_pop_to(mark);
    if (won && touched < i) i = touched - 1;
  }
  engine_free(history);
  if (settled) *settled = settled_any;
  if (removed > 0)
    char_buffer_make_room(ctx->line_start + removed, -removed, &ctx->char_count,
                          &ctx->batch_count);
  if (removed > 0) return removed;
  return changed ? 0 : -1;
}
