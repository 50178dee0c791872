/*
 * Post-processes the line records of one batch of a page in several passes over its lines, all
 * driven by postprocess_lines. Each pass steps line by line with line_extent and next_line_start,
 * loads the line's records from char_records into the working buffer ctx->current, settles sets,
 * alternatives, reference rows and case there, writes them back with put_char_records, then swaps
 * current and previous so the last line stays at hand. Pass 1 settles words and measures heights;
 * font groups and page classes are then built; pass 2 assigns classes and splits glyphs; pass 3
 * resegments lines left open; pass 4 runs only with template sets; the closing pass votes word
 * styles and composes accents. The LineContext holds the shared state: line_start, line_count,
 * line_index, tolerance, pass and case_flag are rewritten for every line and read by the routines
 * here.
 */
#include "6_lines/postprocess.h"

#include <algorithm>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "1_base/progress.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "2_records/glyph_image.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/work_glyph.h"
#include "5_glyphs/cut_lattice.h"
#include "5_glyphs/glyph_queue.h"
#include "6_lines/allowed_chars.h"
#include "6_lines/char_joining.h"
#include "6_lines/char_recheck.h"
#include "6_lines/fixed_pitch.h"
#include "6_lines/font_groups.h"
#include "6_lines/line_context.h"
#include "6_lines/page_font_classes.h"
#include "6_lines/ref_lines.h"
#include "6_lines/resolvers.h"
#include "6_lines/sign_passes.h"
#include "6_lines/word_gaps.h"

namespace {

// Page-wide cap on stacked-character reorders in line_setup_pass1. Each reorder makes pass1 run
// the same line again, so this cap bounds those repeats. The counter is reset only by the first
// batch of a page outside the second pass.
constexpr int kMaxStackedReorders = 20;
// Entry count of both font_groups and group_codes.
constexpr int kFontGroups = 500;
// Set in a record's flags when digit_shapes_to_letters rewrites a digit shape as 'g' or 's'.
constexpr uint32_t kCharCaseChanged = 0x800000;
// Set in the flags of every record that comes out of a lattice split in split_line_glyphs.
constexpr uint32_t kCharSplitPiece = 0x1000;

// Stores the percentage in the shared progress record before reporting it.
void report(int percent) {
  progress_record().percent = percent;
  progress_report();
}

// The line's end record: the first one flagged kLineEnd, else the last record. With line_count 0
// it returns the buffer start, so loops written as p <= last still visit one record. Example: 6
// records with kLineEnd on index 3 give cur + 3, and records 4 and 5 are left out by every loop
// bounded this way.
LineCharRecord* line_end_rec(LineContext* ctx) {
  LineCharRecord* cur = ctx->current;
  for (int i = 0; i < ctx->line_count; ++i)
    if (cur[i].base.line_flags & kLineEnd) return cur + i;
  return ctx->line_count ? cur + ctx->line_count - 1 : cur;
}

// Copies the working records of the current line back into char_records, starting at line_start.
void write_back(LineContext* ctx) {
  put_char_records(ctx->current, ctx->line_start, ctx->line_count, 0, ctx->char_records);
}
// prev_count is 0 after begin_pass, so the first line of a pass writes nothing back here.
void write_back_previous(LineContext* ctx) {
  if (ctx->prev_count > 0)
    put_char_records(ctx->previous, ctx->prev_start, ctx->prev_count, 0, ctx->char_records);
}

// A record is still open when its code is a set or it carries an alternative code.
bool is_set_or_alt(const CharRecord& r) { return code_is_set(r.code) || r.alt_code != 0; }

// Only records flagged kLineSmallCapsFirst are touched, up to the line's end record. Pass 3 and
// pass 4 turn their pending flag off while other steps look for pending records and back on before
// the word passes run.
void set_pending_on_settled(LineContext* ctx, bool on) {
  for (LineCharRecord* r = ctx->current; r <= line_end_rec(ctx); ++r) {
    if (!(r->base.line_flags & kLineSmallCapsFirst)) continue;
    if (on)
      r->base.line_flags |= kLinePending;
    else
      r->base.line_flags &= static_cast<uint16_t>(~kLinePending);
  }
}

// Null for a missing table, for class 0 (unclassed) and for any index outside the slot table, so
// callers treat those three cases alike.
const FontClass* class_of(const LineContext* ctx, int font_class) {
  if (!ctx->font_table || font_class <= 0 || font_class >= kFontClassSlots) return nullptr;
  return &ctx->font_table[font_class];
}

// The finished line becomes the previous one, together with its start and count; the next line is
// then loaded into the other buffer.
void swap_buffers(LineContext* ctx) {
  std::swap(ctx->current, ctx->previous);
  ctx->prev_start = ctx->line_start;
  ctx->prev_count = ctx->line_count;
}

// Live records of every line of the batch lose the "settle again" flag:
// only records behind their line's end are deleted ones.
void clear_settle_flags(LineContext* ctx) {
  CharRecord* r = ctx->char_records;
  bool behind_end = false;
  // Example: records A, B(end), C, D, newline, E: A and B lose kLineDeleted, C and D keep it, and
  // the newline makes E a live record of the next line.
  for (int i = 0; i < ctx->batch_count; ++i) {
    if (r[i].code == kCodeNewline) {
      behind_end = false;
      continue;
    }
    if (!behind_end) r[i].line_flags &= static_cast<uint16_t>(~kLineDeleted);
    if (r[i].line_flags & kLineEnd) behind_end = true;
  }
}

}  // namespace

// ---- line stepping --------------------------------------------------------------------

int line_extent(int start, int join, LineContext* ctx) {
  CharRecord* buf = ctx->char_records;
  CharRecord* end = buf + ctx->batch_count;
  int count = 0;
  int i = start;
  // Counts the records up to the next newline. With join set, an underline rule line that follows
  // the newline can be taken into this line, after which counting goes on.
  for (;;) {
    while (i < ctx->batch_count && buf[i].code != kCodeNewline) {
      // A line longer than kLineRecordsMax records throws rather than overrun the line buffers.
      if (++count > kLineRecordsMax) throw_error(kErrLineTooLong);
      ++i;
    }
    if (i >= ctx->batch_count || !join) break;
    const int n = count_trailing_rules(buf + i, end);
    if (n == 0) break;
    // When joining would overflow the line or the newline ends a region (kLineWordEnd, as
    // next_line_start reads it), the rule tail is voided without joining.
    if (count + n > kLineRecordsMax || (buf[i].line_flags & kLineWordEnd)) {
      void_line_tail(buf + i, end, false);
      break;
    }
    // The underline line joins this one as deleted records.
    void_line_tail(buf + i, end, true);
    // The newline and the n rule records now count as part of this line; i moves past them so the
    // scan resumes behind them.
    count += 1 + n;
    i += 1 + n;
  }
  // The line becomes the current one and tolerance goes back to 3 for every line. A result of 0
  // means start sits on a newline; callers then skip on with next_line_start.
  ctx->line_count = count;
  ctx->line_start = start;
  ctx->tolerance = 3;
  return count;
}

// Returns the distance from start to the first record of the next line, always at least 1 while
// start is inside the batch.
int next_line_start(LineContext* ctx, int start) {
  CharRecord* buf = ctx->char_records;
  const int end = ctx->batch_count;
  ctx->region_ended = 0;
  int p = start;
  while (p < end && buf[p].code != kCodeNewline) ++p;
  // Consumes a run of newlines, but stops just behind one that ends a region, so a region's end is
  // reported by region_ended and never merged into the next run.
  while (p < end && buf[p].code == kCodeNewline) {
    const bool region_end = buf[p].line_flags & kLineWordEnd;
    if (region_end) {
      ctx->region_ended = 1;
      // Only pass 1 voids rule records that sit alone between a region-ending newline and another
      // newline.
      if (ctx->pass == 1) {
        const int n = count_trailing_rules(buf + p, buf + end);
        if (n > 0 && p + 1 + n < end && buf[p + 1 + n].code == kCodeNewline)
          void_line_tail(buf + p, buf + end, false);
      }
    }
    ++p;
    if (region_end) break;
  }
  // line_index advances once per call, so empty lines take a metrics entry too. When pass1 re-runs
  // a reordered line it does not call here, so the index stays put.
  ++ctx->line_index;
  // The table has an entry for every line a batch may hold; only a line
  // beyond its last entry is an error.
  if (ctx->line_index >= line_metrics_capacity() && p < end) throw_error(kErrTooManyLines);
  return p - start;
}

// ---- per-line routines -----------------------------------------------------------------

void apply_allowed_to_line(CharRecord* records, int n) {
  for (int i = 0; i < n; ++i) {
    CharRecord& r = records[i];
    // Members the allowed string forbids are dropped from member_mask; only the first 8 members
    // can have a bit.
    if (code_is_set(r.code)) {
      const uint8_t* m = set_member_string(r.code);
      for (int k = 0; m && m[k] && k < 8; ++k)
        if (!code_allowed(m[k])) r.member_mask = static_cast<uint8_t>(r.member_mask & ~(1u << k));
      int live = 0, last = 0;
      for (int k = 0; m && m[k] && k < 8; ++k)
        if (r.member_mask & (1u << k)) {
          ++live;
          last = m[k];
        }
      // One member left turns the record into that plain code with an empty mask; none left makes
      // it a reject. Example: a three-member set of which only the second is allowed keeps bit 1,
      // live is 1, and the code becomes that member.
      if (live == 1) {
        r.code = static_cast<int16_t>(last);
        r.member_mask = 0;
      } else if (live == 0) {
        r.code = kCodeReject;
      }
    } else if (r.code != '_' && r.code != kCodeVerticalRule && !code_allowed(r.code)) {
      r.code = kCodeReject;
    }
  }
}

// Set records that have 'l' among their members and bit 0x200 of flags set are held back as
// pending for the word passes.
void flag_l_members_pending(LineCharRecord* records, int n) {
  for (int i = 0; i < n; ++i) {
    CharRecord& r = records[i].base;
    if (code_is_set(r.code) && set_has_member(r, 'l') && (r.flags & 0x200))
      r.line_flags |= kLinePending;
  }
}

void raised_n_to_quote(LineContext* ctx) {
  const LineMetrics& m = ctx->metrics[ctx->line_index];
  const int H = m.cap_height ? m.cap_height : 3 * m.x_height / 2;
  if (!H) return;
  const int e = H / 6;
  LineCharRecord* cur = ctx->current;
  LineCharRecord* last = line_end_rec(ctx);
  for (LineCharRecord* p = cur; p <= last; ++p) {
    CharRecord& r = p->base;
    // Only records with bit 5 of style_slant set and a fitted baseline are candidates.
    if (r.code != 'n' || !((r.style_slant >> 4) & 0x2) || !p->fit_baseline) continue;
    const int fb = p->fit_baseline;
    // Example: H 30 gives e 5; with baseline 100 the record must end above 90 and start above 75,
    // or it is left alone.
    if (r.top + r.height >= fb - 2 * e || r.top >= fb + e - H) continue;
    const bool starts = r.line_flags & kLineWordStart;
    const bool ends = r.line_flags & kLineWordEnd;
    // Exactly one of word start and word end must be set, so one-record words and records inside a
    // word are skipped.
    if (starts == ends) continue;
    const auto reaches = [&](const LineCharRecord& q) {
      return q.base.top + q.base.height > fb - e;
    };
    // Any neighbour inside the line must reach down past baseline - e (95 in the example above),
    // so that it sits on the line.
    if (p > cur && !reaches(p[-1])) continue;
    if (p < last && !reaches(p[1])) continue;
    r.code = '"';
    // Shape properties follow the new code, as the reference-row passes read them.
    p->shape_props = static_cast<int16_t>(code_shape_props('"') & 0xFFFFu);
  }
}

// Returns 1 when the line was reordered; pass1 then runs the same line again from the same
// position, without advancing or swapping buffers.
int line_setup_pass1(LineContext* ctx) {
  LineCharRecord* cur = ctx->current;
  const int n = ctx->line_count;
  CharRecord* src = ctx->char_records + ctx->line_start;
  setup_line_records(cur, src, n, false, ctx);
  flag_l_members_pending(cur, n);
  LineMetrics& m = ctx->metrics[ctx->line_index];
  int x = 0, cap = 0;
  LineHeightTables t(ctx);
  estimate_heights_of(cur, n, &x, &cap, t.cap, t.x);
  m.x_height = static_cast<int16_t>(x);
  m.cap_height = static_cast<int16_t>(cap);
  int count = n;
  // Accent marks are attached only for language values above 3.
  if (ctx->language & ~3)
    count = attach_accent_marks(cur, count, ctx->metrics, ctx->line_index, &ctx->tolerance);
  const int c = drop_specks_and_strays(ctx, count);
  LinePassState& ps = line_pass_state();
  // A reorder is tried only below the page-wide cap, for a line short of kLineRecordsMax, and when
  // the count drop_specks_and_strays returned differs from ctx->line_count.
  if (ps.stacked_reorders < kMaxStackedReorders && n != kLineRecordsMax && c != ctx->line_count) {
    const int nc = reorder_stacked_chars(ctx, cur);
    if (nc > 0 && nc != n) {
      ++ps.stacked_reorders;
      const int diff = nc - n;
      // Room in the buffer is made or taken at the end of the line, n records past its start.
      const int at = ctx->line_start + (diff > 0 ? n : n);
      // When records grow, the buffer must have made room; a shrinking line needs none. In both
      // cases records_end and line_count follow the new size before the write-back.
      if (char_buffer_make_room(at, diff, &ctx->char_count, &ctx->batch_count) || diff < 0) {
        ctx->records_end += diff;
        ctx->line_count = nc;
        write_back(ctx);
      }
      // The line is re-read even when no room could be made.
      return 1;
    }
  }
  find_word_spaces(ctx, cur, c);
  raised_n_to_quote(ctx);
  // With no_write_back set, the word-space and quote changes stay in the working buffer only.
  if (!ctx->no_write_back) write_back(ctx);
  return 0;
}

// Used for words already flagged kLineSmallCaps: every record of the word gets that flag and loses
// its lowercase members. The scan stops at the word or line end, or when it reaches
// kLineRecordsMax from the line start.
void check_word_case_by_class(LineCharRecord* word, LineContext* ctx) {
  const FontClass* fc = class_of(ctx, word[0].base.font_class);
  for (LineCharRecord* p = word; p - ctx->current < kLineRecordsMax; ++p) {
    CharRecord& r = p->base;
    r.line_flags |= kLineSmallCaps;
    if (code_is_set(r.code) && lower_member_of(r)) {
      // At most 8 removals, one per possible member, and only while the code is still a set.
      for (int guard = 0; guard < 8 && code_is_set(r.code); ++guard) {
        const int lower = lower_member_of(r);
        if (!lower) break;
        set_remove_member(p, lower, ctx->tolerance, ctx->current, ctx->line_count);
      }
    }
    // A record whose height is nearest the class's cap height (which_ref_near gives 1) starts as a
    // capital; a plain uppercase one is also held pending.
    if (fc && which_ref_near(r.height, fc->cap_height, fc->x_height, ctx->tolerance) == 1) {
      r.line_flags |= kLineSmallCapsFirst;
      if (!code_is_set(r.code) && (code_class(r.code) & kClassUpper))
        r.line_flags |= kLinePending;
    }
    if (r.line_flags & (kLineWordEnd | kLineEnd)) break;
  }
}

// True when no record up to the word's end is a set or has an alternative, so the word needs no
// further settling.
bool word_rest_settled(const LineCharRecord* rec) {
  for (int i = 0; i < kLineRecordsMax; ++i) {
    if (is_set_or_alt(rec[i].base)) return false;
    if (rec[i].base.line_flags & (kLineWordEnd | kLineEnd)) break;
  }
  return true;
}

// Counts the uppercase records that start lower than the word's first capital. The limit is that
// capital's top plus about a tenth of its height: top 40, height 30 gives 40 + (390 + 64) >> 7 =
// 43, so a later capital at top 45 counts and one at top 42 makes the result 0.
int small_caps_count(const LineCharRecord* rec) {
  const LineCharRecord* w = rec;
  int limit = -1, later = 0;
  for (int i = 0; i < kLineRecordsMax; ++i) {
    const CharRecord& r = w[i].base;
    const uint16_t cls = code_class(r.code);
    // Any record that is neither uppercase nor punctuation, or a plain lowercase one, rules the
    // word out with 0.
    if (!(cls & (kClassUpper | kClassPunct))) return 0;
    if (!code_is_set(r.code) && (cls & kClassLower)) return 0;
    if (cls & kClassUpper) {
      if (limit < 0)
        limit = r.top + ((13 * r.height + 64) >> 7);
      else if (r.top < limit)
        return 0;
      else
        ++later;
    }
    if (r.line_flags & (kLineWordEnd | kLineEnd)) break;
  }
  return later;
}

namespace {

// Shape-property bit for each reference row, in the order of the kRef indices;
// settle_word_refs_and_case uses it to give a record the rows a newly resolved code gains.
const int kRowShapeBit[kRefCount] = {kShapeOnBaseline, kShapeAscenderTop, kShapeXTop,
                                     kShapeDescender,  kShapeCapTop,      kShapeDigitTop,
                                     kShapeFullHeight, kShapeAboveCap};

// The spread of row k from the given record on; digit and tall rows are aligned to their highest
// instead and report spread 0.
int measure_row(LineCharRecord* first, int k) {
  if (k == kRefHeight) return spread_height_ref(first);
  if (k == kRefDigit || k == kRefTall) {
    align_ref_to_highest(first, k);
    return 0;
  }
  return spread_ref_keep_offset(first, k);
}

int word_tolerance(const LineCharRecord& f) {
  const int b = f.ref[kRefBaseline];
  int d;
  if (b) {
    if (f.ref[kRefCap])
      d = (b - f.ref[kRefCap]) / 6;
    else if (f.ref[kRefAscender])
      d = (b - f.ref[kRefAscender]) / 6;
    else if (f.ref[kRefXLine])
      d = b == f.ref[kRefXLine] ? 3 : (b - f.ref[kRefXLine] + 2) / 5;
    else if (f.ref[kRefDigit])
      d = (b - f.ref[kRefDigit]) / 6;
    else
      return 0;
  } else {
    if (!f.ref[kRefHeight]) return 0;
    d = f.ref[kRefHeight] / 6;
  }
  return std::max(d, 3);
}

// True when the first record's rows are in an impossible order for tolerance d, with h = d / 2.
// Example: d 4, baseline 100, cap 97: 97 + 4 >= 100, so the cap row is too close to the baseline.
bool rows_inconsistent(const LineCharRecord* word, int d) {
  const LineCharRecord& f = word[0];
  const int h = d / 2;
  const int b = f.ref[kRefBaseline], cap = f.ref[kRefCap], asc = f.ref[kRefAscender];
  const int x = f.ref[kRefXLine], desc = f.ref[kRefDescender], tall = f.ref[kRefTall];
  const int dig = f.ref[kRefDigit], hr = f.ref[kRefHeight];
  if (b) {
    if (cap && cap + d >= b) return true;
    if (asc && asc + d >= b) return true;
  }
  if (asc && cap && cap - d - h >= asc) return true;
  if (cap && tall && tall >= cap + d) return true;
  if (desc && b && desc < b + h) return true;
  // The x-line tests need a positive d and a word not in small caps.
  if (d > 0 && x && !(f.base.line_flags & kLineSmallCaps)) {
    if (dig && dig > x) return true;
    if (asc && asc + h >= x) return true;
    // A cap row not at least h above the x-line is accepted only when every record up to the
    // word's end is a set or a reject.
    if (cap && cap + h > x) {
      bool all_sets = true;
      for (int i = 0; i < kLineRecordsMax; ++i) {
        const CharRecord& r = word[i].base;
        if (!code_is_set(r.code) && r.code != kCodeReject) all_sets = false;
        if (r.line_flags & (kLineWordEnd | kLineDeleted | kLineEnd)) break;
      }
      if (!all_sets) return true;
    }
    if (tall && tall + d > x) return true;
    if (hr && b && hr - h < b - x) return true;
  }
  return false;
}

}  // namespace

int settle_word_refs_and_case(LineCharRecord* word, LineContext* ctx) {
  // -1 means pass 1 found a word whose later capitals start lower than its first one; callers take
  // it as not settled.
  if (ctx->pass == 1 && small_caps_count(word) != 0) return -1;
  if (word[0].base.line_flags & kLineSmallCaps) {
    check_word_case_by_class(word, ctx);
    if (word_rest_settled(word)) return 1;
  }
  // rounds is how many extra scans open records may have before case_flag lets pending records be
  // resolved as well. Example: from 2, two scans with open records leave 0 and set case_flag;
  // after that open records end the loop with 0.
  int rounds = 2;
  bool refit = true;
  // At most 64 rounds; the loop returns 1 only once a full scan leaves no open record and changes
  // nothing.
  for (int loop = 0; loop < 64; ++loop) {
    if (refit) {
      int spread[kRefCount] = {};
      for (int k = 0; k < kRefCount; ++k) {
        for (int i = 0; i < kLineRecordsMax; ++i) {
          LineCharRecord& r = word[i];
          if (r.ref[k]) {
            spread[k] = measure_row(&r, k);
            break;
          }
          if (r.base.line_flags & (kLineWordEnd | kLineDeleted | kLineEnd)) break;
        }
      }
      int d = word_tolerance(word[0]);
      if (d == 0) return 0;
      ctx->tolerance = d;
      // With d set to -1 every spread, even 0, exceeds it, so inconsistent rows always flag the
      // word for recheck and return 0.
      if (rows_inconsistent(word, d)) d = -1;
      for (int k = 0; k < kRefCount; ++k) {
        if (spread[k] > d) {
          word_flag_for_recheck(word);
          return 0;
        }
      }
      refit = false;
    }
    bool changed = false;
    int open = 0;
    for (int i = 0; i < kLineRecordsMax; ++i) {
      LineCharRecord& lr = word[i];
      CharRecord& r = lr.base;
      const uint16_t lf = r.line_flags;
      // Pending records are resolved only once case_flag is set.
      if (ctx->case_flag || !(lf & kLinePending)) {
        int result = 0;
        bool have = false;
        // A resolver that removes a member may leave the record its last
        // one: that is still a change from the set.
        const int before = r.code;
        // Any code past the plain ones goes to the resolvers, which refuse
        // (5101) a code that names no set.
        if (r.code > 255) {
          ctx->from_case_size = 0;
          result = resolve_ambiguity(r.code, &lr, ctx);
          // A resolved code outside the allowed characters counts as no result.
          if (result > 0 && !code_allowed(result)) result = 0;
          have = true;
        }
        if (r.alt_code != 0) {
          const int ch = choose_case_by_size(&lr, ctx);
          // A negative choice means the size cannot decide yet: the record counts as open and
          // keeps its alternative.
          if (ch < 0) {
            ++open;
            if (r.line_flags & (kLineWordEnd | kLineDeleted | kLineEnd)) break;
            continue;
          }
          if (ch > 0) {
            result = ch;
            have = true;
            if (code_is_set(ch)) {
              r.flags |= kCharIsSet;
              r.member_mask = set_full_mask(ch);
            } else {
              r.flags &= ~kCharIsSet;
            }
          }
          // The alternative is dropped once a choice is made, whether it chose a code or gave 0.
          r.alt_code = 0;
        }
        // A change is a new code from the resolver or chooser, or a set the resolver already
        // narrowed in place, which shows as before differing from the code.
        if (have && result > 0 && (result != r.code || before != r.code)) {
          const int from = before;
          r.code = static_cast<int16_t>(result);
          if (!code_is_set(result)) {
            // The set it came from stays readable as 255 - (signed) byte,
            // the form every reader of a pending set uses.
            r.member_mask = code_is_set(from) ? static_cast<uint8_t>(255 - (from & 0xFF)) : 0;
            // Once case_flag is set the old set is not kept, and two more rounds are granted for
            // what the change may open.
            if (ctx->case_flag) {
              r.member_mask = 0;
              rounds += 2;
            }
          }
          changed = true;
          const uint16_t props = static_cast<uint16_t>(shape_props_of(r) & 0xFFFFu);
          const uint16_t had = static_cast<uint16_t>(lr.shape_props);
          // When the new code brings shape bits the record lacked, each gained row takes the
          // record's bottom (baseline, descender), its height or its top, and the word's rows are
          // measured again before the scan goes on.
          if (props & ~had) {
            lr.shape_props = static_cast<int16_t>(props | had);
            for (int k = 0; k < kRefCount; ++k) {
              if (!(props & ~had & kRowShapeBit[k])) continue;
              if (k == kRefBaseline || k == kRefDescender)
                lr.ref[k] = static_cast<int16_t>(r.top + r.height);
              else if (k == kRefHeight)
                lr.ref[k] = r.height;
              else
                lr.ref[k] = r.top;
            }
            refit = true;
            break;
          }
        } else if (code_is_set(r.code) && result < 0) {
          ++open;
        }
      }
      // A pending record counts as open even after it was handled this scan.
      if (r.line_flags & kLinePending) ++open;
      if (r.line_flags & (kLineWordEnd | kLineDeleted | kLineEnd)) break;
    }
    if (refit) continue;
    // Open records spend one round; the round that reaches 0 switches case_flag on for the scans
    // that follow.
    if (rounds > 0 && open > 0) {
      --rounds;
      if (rounds == 0) ctx->case_flag = 1;
      continue;
    }
    if (changed) continue;
    return open == 0 ? 1 : 0;
  }
  return 0;
}

// ---- word passes ------------------------------------------------------------------------

void line_context_words(LineContext* ctx) {
  // case_flag starts off for each line. From pass 2 on, only words whose first record is still
  // open are settled again.
  ctx->case_flag = 0;
  LineCharRecord* last = line_end_rec(ctx);
  for (LineCharRecord* p = ctx->current; p <= last; ++p) {
    if (!(p->base.line_flags & kLineWordStart)) continue;
    if (ctx->pass >= 2 && !is_set_or_alt(p->base)) continue;
    settle_word_refs_and_case(p, ctx);
  }
  punctuation_gaps(ctx);
  if (!ctx->no_write_back) write_back(ctx);
}

void line_context_pass(LineContext* ctx) {
  LineCharRecord* cur = ctx->current;
  CharRecord* src = ctx->char_records + ctx->line_start;
  // Up to three rounds; the third sets case_flag so pending records are resolved too, and a round
  // with no open word ends the loop early.
  for (int round = 1; round <= 3; ++round) {
    ctx->inner_pass = round;
    if (round == 3) ctx->case_flag = 1;
    int open = 0;
    LineCharRecord* last = line_end_rec(ctx);
    // A: words whose rows must be settled again.
    for (LineCharRecord* p = cur; p <= last; ++p) {
      // Words whose first record carries kLineDeleted, the settle-again flag, have their rows
      // estimated afresh.
      if (!(p->base.line_flags & kLineWordStart) || !(p->base.line_flags & kLineDeleted)) continue;
      int x, cap;
      estimate_line_refs(p, &x, &cap, ctx);
      const int off = static_cast<int>(p - cur);
      // n is the word's record count up to its word end or line end.
      int n = 1;
      while (off + n - 1 < ctx->line_count &&
             !(p[n - 1].base.line_flags & (kLineWordEnd | kLineEnd)))
        ++n;
      for (int attempt = 0; attempt < 2; ++attempt) {
        word_clear_recheck(p);
        char_word_clear_recheck(src + off);
        // Reloads the word's working records from char_records; every step that changes flags is
        // followed by a reload so the next step sees the change.
        auto rewiden = [&] { line_records_from_chars(src + off, p, n, true); };
        rewiden();
        const bool last_round = round == 3;
        if (flag_baseline_outliers(p, ctx->tolerance, last_round, cur, ctx->dpi) ||
            flag_short_descenders(p, ctx->tolerance))
          rewiden();
        if (flag_l_height(p, ctx)) rewiden();
        if (flag_small_caps(p)) rewiden();
        // The second attempt also refits the word's rows and flags lone kinds.
        if (attempt > 0) {
          if (fit_line_refs_word(p, 0, ctx)) rewiden();
          if (flag_lone_kind(p, ctx->inner_pass)) rewiden();
        }
        if (settle_word_refs_and_case(p, ctx) > 0) break;
      }
    }
    // B: words with sets or alternatives.
    for (LineCharRecord* p = cur; p <= last; ++p) {
      if (!(p->base.line_flags & kLineWordStart) || !is_set_or_alt(p->base)) continue;
      // Without case_flag a pending word is left for a later round but keeps the loop going.
      if (!ctx->case_flag && (p->base.line_flags & kLinePending)) {
        ++open;
        continue;
      }
      // A word that does not settle borrows a baseline or gets word rows, then is tried once more;
      // a failure or the settle-again flag counts it open.
      if (settle_word_refs_and_case(p, ctx) <= 0) {
        if (!p->ref[kRefBaseline] && p->fit_baseline) borrow_baseline(p, cur, ctx->dpi, ctx->tolerance);
        if (!p->ref[kRefXLine] || (!p->ref[kRefAscender] && !p->ref[kRefCap])) set_word_refs(p, ctx);
        if (settle_word_refs_and_case(p, ctx) <= 0 || (p->base.line_flags & kLineDeleted)) ++open;
      }
    }
    if (open == 0) break;
  }
  ctx->inner_pass = 0;
}

// ---- more per-line routines ----------------------------------------------------------------

void inherit_word_font_class(LineContext* ctx) {
  // Spreads font classes inside each word and marks small-caps classes. e is the word's end record
  // or the line's end record.
  LineCharRecord* cur = ctx->current;
  LineCharRecord* last = line_end_rec(ctx);
  for (LineCharRecord* w = cur; w <= last;) {
    LineCharRecord* e = w;
    while (e < last && !(e->base.line_flags & kLineWordEnd)) ++e;
    // Example: classes 0,3,0,7: the first walk gives 0,3,3,7 with 7 last seen; the first record
    // takes 7 and the second walk gives 7,7,3,7. The first record gets the last class seen, and
    // the second walk fills only the gap before the next classed record.
    for (int walk = 0; walk < 2; ++walk) {
      int cls = 0;
      for (LineCharRecord* p = w; p <= e; ++p) {
        if (p->base.font_class)
          cls = p->base.font_class;
        else if (cls)
          p->base.font_class = static_cast<int16_t>(cls);
      }
      // A word whose first records are unclassed takes its first class
      // on the second walk.
      if (w->base.font_class || !cls) break;
      w->base.font_class = static_cast<int16_t>(cls);
    }
    // In a class with small_caps equal to 1, capitals near its cap height start as capitals and
    // plain ones are held pending; lowercase records are held pending.
    for (LineCharRecord* p = w; p <= e; ++p) {
      const FontClass* fc = class_of(ctx, p->base.font_class);
      if (!fc || fc->small_caps != 1) continue;
      const uint16_t cls = code_class(p->base.code);
      if ((cls & kClassUpper) &&
          which_ref_near(p->base.height, fc->cap_height, fc->x_height, ctx->tolerance) == 1) {
        p->base.line_flags |= kLineSmallCapsFirst;
        if (!code_is_set(p->base.code)) p->base.line_flags |= kLinePending;
      } else if (cls & kClassLower) {
        p->base.line_flags |= kLinePending;
      }
    }
    w = e + 1;
  }
}

// True when the line holds a reject or a pending record not flagged kLineSmallCapsFirst, up to its
// end record; pass 3 reworks only such lines or flagged ones.
bool line_has_open_chars(const LineContext* ctx) {
  for (int i = 0; i < ctx->line_count; ++i) {
    const CharRecord& r = ctx->current[i].base;
    if (r.code == kCodeReject) return true;
    if ((r.line_flags & kLinePending) && !(r.line_flags & kLineSmallCapsFirst)) return true;
    if (r.line_flags & kLineEnd) break;
  }
  return false;
}

// In every word with at least one pending record, the records not pending lose kLineDeleted.
// Returns whether any flag changed, so callers write back only then.
bool restore_flagged_in_pending_words(LineContext* ctx) {
  bool changed = false;
  LineCharRecord* last = line_end_rec(ctx);
  for (LineCharRecord* w = ctx->current; w <= last;) {
    LineCharRecord* e = w;
    while (e < last && !(e->base.line_flags & kLineWordEnd)) ++e;
    bool any = false;
    for (LineCharRecord* p = w; p <= e; ++p) any |= (p->base.line_flags & kLinePending) != 0;
    if (any)
      for (LineCharRecord* p = w; p <= e; ++p)
        if (!(p->base.line_flags & kLinePending) && (p->base.line_flags & kLineDeleted)) {
          p->base.line_flags &= static_cast<uint16_t>(~kLineDeleted);
          changed = true;
        }
    w = e + 1;
  }
  return changed;
}

namespace {
// Letters are plain letter codes, or rejects and sets with a letter class but no digit class;
// digit shapes are pending records of digit class or kCodeSecondG. Both must occur in the word.
bool word_has_letters_and_digit_shapes(LineCharRecord* w, LineCharRecord* e) {
  bool letter = false, digit = false;
  for (LineCharRecord* p = w; p <= e; ++p) {
    const CharRecord& r = p->base;
    const uint16_t cls = code_class(r.code);
    const bool open_kind = r.code == kCodeReject || code_is_set(r.code);
    if ((!open_kind && (cls & (kClassUpper | kClassLower))) ||
        (open_kind && (cls & (kClassUpper | kClassLower)) && !(cls & kClassDigit)))
      letter = true;
    if ((r.line_flags & kLinePending) && ((cls & kClassDigit) || r.code == kCodeSecondG))
      digit = true;
  }
  return letter && digit;
}
}  // namespace

// A word is worked on when it has a pending '5', '8', '9' or kCodeSecondG and mixes letters with
// digit shapes, or has a pending 'B'. Once it is, every pending record with one of these codes is
// a candidate.
bool digit_shapes_to_letters(LineContext* ctx) {
  bool any = false;
  LineCharRecord* last = line_end_rec(ctx);
  for (LineCharRecord* w = ctx->current; w <= last;) {
    LineCharRecord* e = w;
    while (e < last && !(e->base.line_flags & kLineWordEnd)) ++e;
    const bool mixed = word_has_letters_and_digit_shapes(w, e);
    bool candidate = false;
    for (LineCharRecord* p = w; p <= e; ++p) {
      const int c = p->base.code;
      if (!(p->base.line_flags & kLinePending)) continue;
      if ((mixed && (c == '5' || c == '8' || c == '9' || c == kCodeSecondG)) || c == 'B')
        candidate = true;
    }
    if (candidate) {
      set_word_refs(w, ctx);
      for (LineCharRecord* p = w; p <= e; ++p) {
        CharRecord& r = p->base;
        const int c = r.code;
        if (!(r.line_flags & kLinePending)) continue;
        if (c != '5' && c != '8' && c != '9' && c != kCodeSecondG && c != 'B') continue;
        // Only records whose top sits at the x-line become letters: 'g' when descending below the
        // baseline, except a '5', else 's', each only when allowed.
        if (top_at_xline(p, ctx->tolerance) <= 0) continue;
        int to = 0;
        if (c != '5' && descends_below_baseline(p, ctx->tolerance) != 0 && code_allowed('g'))
          to = 'g';
        else if (code_allowed('s'))
          to = 's';
        if (!to) continue;
        r.code = static_cast<int16_t>(to);
        p->shape_props = static_cast<int16_t>(code_shape_props(to) & 0xFFFFu);
        // The new letter is no longer pending and is marked as changed from its digit shape.
        r.line_flags &= static_cast<uint16_t>(~kLinePending);
        r.flags |= kCharCaseChanged;
        any = true;
      }
    }
    w = e + 1;
  }
  return any;
}

void compose_line_accents(LineContext* ctx, int final) {
  // Unless final, lines at or past last_line (the last line pass 1 counted) are left for a later
  // batch.
  if (!final && ctx->line_index >= ctx->last_line) return;
  CharRecord* r = ctx->char_records + ctx->line_start;
  for (int i = 0; i < ctx->line_count; ++i) {
    if (!r[i].accent || !(code_class(r[i].code) & kClassAccentedForms)) continue;
    // A composition of 0 leaves the code as it was.
    const int composed = accent_compose_for(r[i], r[i].accent);
    if (composed) r[i].code = static_cast<int16_t>(composed);
  }
}

void clear_settled_pending(LineContext* ctx, int final) {
  // Same gate as compose_line_accents; records that start as capitals lose their pending flag.
  if (!final && ctx->line_index >= ctx->last_line) return;
  CharRecord* r = ctx->char_records + ctx->line_start;
  for (int i = 0; i < ctx->line_count; ++i)
    if (r[i].line_flags & kLineSmallCapsFirst)
      r[i].line_flags &= static_cast<uint16_t>(~kLinePending);
}

// Resets the line a batch carries over from the page's previous batch: records up to the first
// newline lose their font class. When the batch begins with a newline nothing changes.
void prepare_carried_line(LineContext* ctx) {
  CharRecord* r = ctx->char_records;
  int i = 0;
  bool past_end = false;
  for (; i < ctx->batch_count && r[i].code != kCodeNewline; ++i) {
    r[i].font_class = 0;
    if (past_end) {
      // Records behind the line's end keep only the deleted flag.
      r[i].line_flags = kLineDeleted;
      continue;
    }
    // An underscore that still has members becomes the rule set with all its members.
    if (r[i].code == '_' && r[i].member_mask) {
      r[i].code = kSetRule;
      r[i].member_mask = set_full_mask(kSetRule);
    }
    if (r[i].line_flags & kLineEnd) {
      // The end record keeps only kLineEnd, so earlier settling flags are gone.
      r[i].line_flags = kLineEnd;
      past_end = true;
    }
  }
}

// ---- glyph splits ---------------------------------------------------------------------------

namespace {

// Flags a work image cut from the page box instead of taken from the glyph queue.
constexpr uint32_t kImageSplitPiece = 0x200;

// A queued reject's image, copied into a work image record: the queue may
// hold pieces wider than a GlyphImage, and the cut lattice takes them as
// they are (it reduces them itself). Null when the queue no longer holds
// the glyph or the image does not fit a work image.
GlyphImage* split_image_from_queue(const CharRecord& r) {
  // Only a glyph still pending in the queue is found.
  const BitImage* queued = glyph_queue_find(r.glyph_id, kQueuePending);
  if (!queued || queued->rows <= 0 || queued->width <= 0) return nullptr;
  const long bytes = static_cast<long>(queued->rows) * queued->bytes_per_row;
  // The image must fit the work image: rows within the limit, a row wide enough for the pixel
  // width, and its bytes within the work bitmap.
  if (queued->rows > kGlyphLimitRows || queued->bytes_per_row * 8 < queued->width ||
      bytes > kWorkGlyphBitmapBytes)
    return nullptr;
  auto* image = static_cast<GlyphImage*>(
      engine_alloc(1, static_cast<long>(kWorkGlyphBytes), kAllocZero, page_list()));
  if (!image) return nullptr;
  // The whole header is copied, then size is set to the copied byte count. The caller frees the
  // image.
  image->header = *queued;
  image->header.size = static_cast<uint16_t>(bytes);
  std::memcpy(image->header.bits(), queued->bits(), static_cast<size_t>(bytes));
  return image;
}

// The record's own box cut from the page, flagged as a split piece.
GlyphImage* split_image_from_box(CharRecord* record) {
  auto* image = static_cast<GlyphImage*>(
      engine_alloc(1, sizeof(GlyphImage), kAllocZero, page_list()));
  if (!image) return nullptr;
  CharRecord* boxes[1] = {record};
  if (!glyph_from_boxes(image, boxes, 1)) {
    engine_free(image);
    return nullptr;
  }
  image->header.flags |= kImageSplitPiece;
  return image;
}

// Walks back to the word's first record, never past line_first.
LineCharRecord* word_first(LineCharRecord* rec, LineCharRecord* line_first) {
  while (rec > line_first && !(rec->base.line_flags & kLineWordStart)) --rec;
  return rec;
}

}  // namespace

// With single set the record is cut from its box whatever it holds. Otherwise deleted records are
// skipped, rejects wider than 10 come from the queue, and an 'n' or 'm' whose dot was removed
// comes from its box.
int split_candidate_kind(const CharRecord& r, bool single) {
  if (single) return kSplitFromBox;
  if (r.line_flags & kLineDeleted) return kSplitNone;
  if (r.code == kCodeReject && r.width > 10) return kSplitQueued;
  if ((r.code == 'n' || r.code == 'm') && (r.line_flags & kLineDotRemoved)) return kSplitFromBox;
  return kSplitNone;
}

GlyphImage* split_candidate_image(CharRecord* record, int kind) {
  if (kind == kSplitQueued) return split_image_from_queue(*record);
  if (kind == kSplitFromBox) return split_image_from_box(record);
  return nullptr;
}

// Splits touching glyphs of the current line, or only the record single. Returns the number of
// records added, and rebuilds the line's working records when any were added.
int split_line_glyphs(LineContext* ctx, LineCharRecord* single) {
  int added = 0;
  LineCharRecord* cur = ctx->current;
  const int lines_records = ctx->line_count;
  // The widened records keep their places during the scan; the buffer
  // records after a split lie `added` places further on.
  for (int i = 0; i < lines_records; ++i) {
    // The scan stops once the line, with its new records, would reach 240 records.
    if (ctx->line_count + added >= 240) break;
    LineCharRecord* p = cur + i;
    if (single && p != single) continue;
    CharRecord& r = p->base;
    const int kind = split_candidate_kind(r, single != nullptr);
    if (kind == kSplitNone) continue;
    // A record without an x-line row has its word's rows set first.
    if (!p->ref[kRefXLine]) set_word_refs(word_first(p, cur), ctx);
    int xrow = p->ref[kRefXLine];
    // Without an x-line a row is estimated: the baseline minus two thirds of the height row, or of
    // the baseline-to-cap distance; baseline 100 and cap 70 give 80. The record's top is the last
    // resort.
    if (!xrow) {
      // In a whole-line scan, a record taller than wide with no x-line ends the scan.
      if (!single && r.height > r.width) break;
      if (p->fit_baseline && p->ref[kRefHeight])
        xrow = p->fit_baseline - 2 * p->ref[kRefHeight] / 3;
      else if (p->fit_baseline && p->ref[kRefCap])
        xrow = p->fit_baseline - 2 * (p->fit_baseline - p->ref[kRefCap]) / 3;
      if (!xrow) xrow = r.top;
    }
    // The record's buffer index lies added places further on than its working index.
    const int index = ctx->line_start + i + added;
    GlyphImage* image = split_candidate_image(ctx->char_records + index, kind);
    if (!image) continue;
    const FontClass* fc = class_of(ctx, r.font_class);
    // The class's style code is doubled for the lattice; no class, or style code 1, passes 0.
    const int style = fc && fc->style_code != 1 ? 2 * fc->style_code : 0;
    const int cap_depth = p->ref[kRefCap] > r.top ? p->ref[kRefCap] - r.top : 0;
    // No chains of refused segments: without the word correction behind
    // it, writing the parts the judge refused turns one unread letter (an
    // 'h' the templates miss) into several confident wrong ones.
    const int emit_refused = 0;
    // Baseline and x-line are given relative to the record's top; a baseline above the top counts
    // as 0.
    const int n = split_touching_forward(image, index, std::max(p->fit_baseline - r.top, 0),
                                         xrow - r.top, style, emit_refused, cap_depth,
                                         ctx->char_records, 0, 0, &ctx->page_stats,
                                         &ctx->char_count, &ctx->batch_count);
    engine_free(image);
    // The split yields n + 1 pieces in place of the record.
    if (n > 0) {
      added += n;
      ctx->page_stats.lattice_splits += added + 1;
      CharRecord* first = ctx->char_records + index;
      // The line-end flag moves from the first piece to the last.
      const uint16_t end_flag = first->line_flags & kLineEnd;
      first->line_flags &= static_cast<uint16_t>(~kLineEnd);
      first[n].line_flags |= end_flag;
      for (int k = 0; k <= n; ++k) {
        first[k].flags |= kCharSplitPiece;
        // A ']' piece becomes the set kSetL1 with its first two members live.
        if (first[k].code == ']') {
          first[k].code = kSetL1;
          first[k].member_mask = 3;
          first[k].flags |= kCharIsSet;
        }
      }
    }
  }
  // The working records are rebuilt from the buffer for the new count, accents are attached again
  // and words are finished.
  if (added) {
    ctx->line_count += added;
    setup_line_records(cur, ctx->char_records + ctx->line_start, ctx->line_count, false, ctx);
    attach_accent_marks(cur, ctx->line_count, ctx->metrics, ctx->line_index, &ctx->tolerance);
    finish_line_words(ctx, cur, ctx->line_count);
  }
  return added;
}

// Splits single records that look like two glyphs read as one, then runs the word passes again
// when any were split.
int split_suspect_glyphs(LineContext* ctx) {
  int added = 0;
  for (int i = 0; i < ctx->line_count; ++i) {
    LineCharRecord* p = ctx->current + i;
    CharRecord& r = p->base;
    if (r.line_flags & kLineDeleted) continue;
    bool suspect = false;
    const FontClass* fc = class_of(ctx, r.font_class);
    // A pending or flagged (bit 2) 'n' in a proportional class is suspect when taller than the cap
    // height, or 1.25 times the x-height, less tolerance. Example: x-height 32 gives (5120 + 64)
    // >> 7 = 40.
    if (r.code == 'n' && ((r.line_flags & kLinePending) || (r.flags & 2)) && fc && fc->pitch <= 0) {
      const int limit = fc->cap_height ? fc->cap_height : (160 * fc->x_height + 64) >> 7;
      suspect = r.height > limit - ctx->tolerance;
    } else if (r.code == 'U' && !(r.line_flags & kLineWordStart) && i > 0) {
      const bool tall = (r.flags & 2) ? 4 * r.height >= 5 * r.width : 2 * r.height >= 3 * r.width;
      const bool next_upper = !(r.line_flags & (kLineWordEnd | kLineEnd)) &&
                              (code_class(p[1].base.code) & kClassUpper);
      suspect = tall && !next_upper && (code_class(p[-1].base.code) & kClassLower);
    } else if (r.code == 'g' && r.confidence != 100 && r.width >= r.height) {
      suspect = true;
    }
    if (!suspect) continue;
    // The split reads the records from char_records, so the working ones are written back first.
    write_back(ctx);
    const int n = split_line_glyphs(ctx, p);
    added += n;
    // The new records are skipped, so split pieces are not tested again.
    i += n;
  }
  if (added) {
    inherit_word_font_class(ctx);
    finish_line_words(ctx, ctx->current, ctx->line_count);
    apply_pending_alternatives(ctx);
    line_context_words(ctx);
    line_context_pass(ctx);
    fix_line_symbols(ctx, 1);
  }
  return added;
}

// ---- the driver --------------------------------------------------------------------------------

namespace {

// Zeroed blocks on the page list, freed in postprocess_buffers_release.
template <class T>
T* page_alloc(long count) {
  return static_cast<T*>(engine_alloc(count, sizeof(T), kAllocZero, page_list()));
}

}  // namespace

// Allocates the per-batch work buffers. Any failed allocation throws; the blocks already made stay
// set in ctx.
void postprocess_buffers_alloc(LineContext* ctx) {
  ctx->buffer_a = page_alloc<LineCharRecord>(kLineRecordsMax);
  ctx->buffer_b = page_alloc<LineCharRecord>(kLineRecordsMax);
  ctx->chain_links = page_alloc<FontSubChain>(kFontSubChains);
  ctx->chain_heads = page_alloc<FontChainHead>(kFontChainHeads);
  for (int k = 0; k < kWorkTableCount; ++k)
    ctx->work_tables[k] = page_alloc<int16_t>(kWorkTableSizes[k]);
  ctx->font_groups = page_alloc<FontClass>(kFontGroups);
  ctx->group_codes = page_alloc<int16_t>(kFontGroups);
  bool ok = ctx->buffer_a && ctx->buffer_b && ctx->chain_links && ctx->chain_heads &&
            ctx->font_groups && ctx->group_codes;
  for (int k = 0; k < kWorkTableCount; ++k) ok = ok && ctx->work_tables[k];
  if (!ok) throw_error(kErrNoMemory);
}

void postprocess_buffers_release(LineContext* ctx) {
  // Released in the reverse order of their allocation.
  void* blocks[] = {ctx->group_codes, ctx->font_groups};
  for (void* b : blocks)
    if (b) engine_free(b);
  for (int k = kWorkTableCount - 1; k >= 0; --k)
    if (ctx->work_tables[k]) engine_free(ctx->work_tables[k]);
  void* rest[] = {ctx->chain_heads, ctx->chain_links, ctx->buffer_b, ctx->buffer_a};
  for (void* b : rest)
    if (b) engine_free(b);
  // The pointers are cleared so a later release frees nothing twice.
  std::fill(std::begin(ctx->work_tables), std::end(ctx->work_tables), nullptr);
  ctx->buffer_a = ctx->buffer_b = nullptr;
  ctx->chain_links = ctx->chain_heads = nullptr;
  // The font tables are published by the store; they live on the page list
  // until the next batch makes new ones.
  ctx->font_groups = nullptr;
  ctx->group_codes = nullptr;
}

namespace {

// Fits the line's geometry and stores its nine values in the line's metrics in this order. A base
// row of 0 means no fit, and the metrics stay as they are.
void copy_geometry(LineContext* ctx) {
  LineGeometry g{};
  fit_line_geometry(ctx->char_records, ctx->line_start, ctx->line_count, &g);
  if (g.base_row == 0) return;
  LineMetrics& m = ctx->metrics[ctx->line_index];
  const int32_t v[9] = {g.tall_height, g.mid_height, g.main_height, g.slope, g.base_x,
                        g.base_row,    g.descender_depth, g.mean_width, g.robust_height};
  for (int k = 0; k < 9; ++k) m.fit[k] = static_cast<int16_t>(v[k]);
}

// The last record that is not deleted becomes the line's end; when all are deleted, the last
// record is. An empty line is left alone.
void mark_line_end(LineContext* ctx) {
  CharRecord* r = ctx->char_records + ctx->line_start;
  for (int i = ctx->line_count - 1; i >= 0; --i)
    if (!(r[i].line_flags & kLineDeleted)) {
      r[i].line_flags |= kLineEnd;
      return;
    }
  if (ctx->line_count > 0) r[ctx->line_count - 1].line_flags |= kLineEnd;
}

int progress_of(const LineContext* ctx, int pos) { return percent_of(pos, ctx->batch_count); }

// Settles every line of the batch once. Empty positions only advance. A line that line_setup_pass1
// reorders is run again at the same position, without advancing or swapping buffers.
void pass1(LineContext* ctx, bool four) {
  int pos = 0;
  while (pos < ctx->batch_count) {
    if (line_extent(pos, 1, ctx) == 0) {
      pos += next_line_start(ctx, pos);
      continue;
    }
    // The geometry is fitted only outside the page's second pass.
    if (!ctx->in_second_pass) copy_geometry(ctx);
    mark_line_end(ctx);
    if (allowed_string()) apply_allowed_to_line(ctx->char_records + pos, ctx->line_count);
    if (line_setup_pass1(ctx) == 1) continue;
    line_context_words(ctx);
    pos += next_line_start(ctx, pos);
    const int p = progress_of(ctx, pos);
    // Progress after 3%: about 15% of the line pass with four, else about a third. Example: 50
    // gives (950 + 64) >> 7 = 7, or (2100 + 64) >> 7 = 16.
    if (p > 3) report(four ? (p * 19 + 64) >> 7 : (p * 42 + 64) >> 7);
    swap_buffers(ctx);
  }
}

// Resets the stepping state for a new pass over the batch, starting again at buffer a and line
// index 0.
void begin_pass(LineContext* ctx, int pass) {
  ctx->pass = pass;
  ctx->current = ctx->buffer_a;
  ctx->previous = ctx->buffer_b;
  ctx->prev_count = 0;
  ctx->region_ended = 0;
  ctx->line_index = 0;
}

// Gives each line its page classes, splits its glyphs by pitch or by the lattice, settles its
// words, and validates the previous line's underlines.
void pass2(LineContext* ctx, bool four) {
  begin_pass(ctx, 2);
  ctx->underline_now = UnderlineTally{};
  ctx->underline_prev = UnderlineTally{};
  int pos = ctx->first_line;
  while (pos < ctx->batch_count) {
    if (line_extent(pos, 0, ctx) == 0) {
      pos += next_line_start(ctx, pos);
      continue;
    }
    LineCharRecord* cur = ctx->current;
    ctx->line_ready = 0;
    setup_line_records(cur, ctx->char_records + pos, ctx->line_count, false, ctx);
    // The first class test only assigns classes; its result is not used until the words are
    // settled.
    font_class_test_page(ctx);
    finish_line_words(ctx, cur, ctx->line_count);
    ctx->line_ready = 1;
    load_line_metrics(ctx);
    const int pitch = detect_fixed_pitch(ctx, cur, ctx->line_count);
    // A fixed pitch splits by pitch cells; otherwise touching glyphs are split by the lattice.
    const int added = pitch ? split_by_pitch(ctx, pitch) : split_line_glyphs(ctx, nullptr);
    if (added > 0) {
      ctx->records_end += added;
      inherit_word_font_class(ctx);
      write_back(ctx);
    }
    line_context_words(ctx);
    line_context_pass(ctx);
    fix_marks_and_underscores(ctx);
    const int dropped = drop_space_records(ctx);
    // The second class test can demand the word passes again.
    if (font_class_test_page(ctx)) {
      line_context_words(ctx);
      line_context_pass(ctx);
    }
    // fix_line_symbols runs at most twice.
    if (fix_line_symbols(ctx, 1)) fix_line_symbols(ctx, 1);
    refit_line_words(ctx);
    ctx->records_end += split_suspect_glyphs(ctx);
    // The previous line is rewritten only when its underline tally holds a value or spaces were
    // dropped, and validation changed it.
    if ((ctx->underline_prev.matched || ctx->underline_prev.matched_width ||
         ctx->underline_prev.unmatched_width || dropped) &&
        validate_underlines(ctx->previous, ctx->underline_prev))
      write_back_previous(ctx);
    write_back(ctx);
    // A sign moved up into the previous line starts this line one later.
    pos = ctx->line_start;
    pos += next_line_start(ctx, pos);
    const int p = progress_of(ctx, pos);
    // Progress: about a quarter with four, else about a third. Example: 50 gives (52 * 32) >> 7 =
    // 13.
    if (p > 2) report(four ? ((p + 2) * 32) >> 7 : (42 * p + 64) >> 7);
    swap_buffers(ctx);
    // This line's tally becomes the previous one for the next line's validation.
    ctx->underline_prev = ctx->underline_now;
    ctx->underline_now = UnderlineTally{};
  }
}

}  // namespace

// Works only on lines with bit 0x40 of their metrics flags or with open records, turning digit
// shapes into letters and resegmenting glyphs when needed.
void postprocess_pass3(LineContext* ctx, bool four) {
  begin_pass(ctx, 3);
  int pos = ctx->first_line;
  while (pos < ctx->batch_count) {
    if (line_extent(pos, 0, ctx) == 0) {
      pos += next_line_start(ctx, pos);
      continue;
    }
    LineMetrics& m = ctx->metrics[ctx->line_index];
    // The comma expression loads the line's records before line_has_open_chars reads them; a
    // flagged line skips that load.
    if ((m.flags & 0x40) || (setup_line_records(ctx->current, ctx->char_records + pos,
                                                ctx->line_count, false, ctx),
                             line_has_open_chars(ctx))) {
      const bool flagged = m.flags & 0x40;
      setup_line_records(ctx->current, ctx->char_records + pos, ctx->line_count, false, ctx);
      load_line_metrics(ctx);
      // Records that start as capitals are hidden from the digit-shape search by dropping their
      // pending flag.
      set_pending_on_settled(ctx, false);
      const bool changed = digit_shapes_to_letters(ctx);
      if (changed) {
        set_pending_on_settled(ctx, true);
        apply_pending_alternatives(ctx);
        line_context_words(ctx);
        line_context_pass(ctx);
        fix_line_symbols(ctx, 1);
        write_back(ctx);
        set_pending_on_settled(ctx, false);
      }
      // Resegmentation runs when no shape changed, the line is flagged, or records are still open.
      if (!changed || flagged || line_has_open_chars(ctx)) {
        bool settled = false;
        const int r = reseg_line_glyphs(ctx, &settled);
        // A result of 0 or more means glyphs were resegmented; records_end then shrinks by it.
        if (r >= 0) {
          inherit_word_font_class(ctx);
          finish_line_words(ctx, ctx->current, ctx->line_count);
          apply_pending_alternatives(ctx);
          set_pending_on_settled(ctx, true);
          write_back(ctx);
          setup_line_records(ctx->current, ctx->char_records + pos, ctx->line_count, false, ctx);
          line_context_words(ctx);
          line_context_pass(ctx);
          // Without four the stronger symbol mode 3 is used and the line's 0x40 flag is cleared
          // here; with four pass 4 does this.
          if (four) {
            fix_line_symbols(ctx, 1);
          } else {
            fix_line_symbols(ctx, 3);
            m.flags &= static_cast<uint8_t>(~0x40);
          }
          write_back(ctx);
          ctx->records_end -= r;
        } else if (flagged) {
          fix_line_symbols(ctx, four ? 1 : 3);
          write_back(ctx);
        } else if (settled) {
          // No glyph changed, so the word passes need not run again; the
          // settled doubt is kept.
          set_pending_on_settled(ctx, true);
          write_back(ctx);
        }
      }
      if (restore_flagged_in_pending_words(ctx)) write_back(ctx);
      if (!four && line_pitch_fix(ctx)) write_back(ctx);
    }
    pos += next_line_start(ctx, pos);
    const int p = progress_of(ctx, pos);
    // With four progress is about 30%; otherwise a 100 is shown as 99 while records remain.
    report(four ? (38 * p + 64) >> 7 : (p == 100 && pos < ctx->batch_count ? 99 : p));
    swap_buffers(ctx);
  }
}

// Runs only with template sets: rechecks each line's characters, joins quote pairs, and finishes
// flagged lines with symbol mode 3.
void postprocess_pass4(LineContext* ctx) {
  begin_pass(ctx, 4);
  report(0);
  int pos = ctx->first_line;
  while (pos < ctx->batch_count) {
    if (line_extent(pos, 0, ctx) == 0) {
      pos += next_line_start(ctx, pos);
      continue;
    }
    LineCharRecord* cur = ctx->current;
    setup_line_records(cur, ctx->char_records + pos, ctx->line_count, false, ctx);
    load_line_metrics(ctx);
    if (recheck_line_chars(ctx)) {
      inherit_word_font_class(ctx);
      finish_line_words(ctx, cur, ctx->line_count);
      set_pending_on_settled(ctx, true);
      write_back(ctx);
      setup_line_records(cur, ctx->char_records + pos, ctx->line_count, false, ctx);
      line_context_words(ctx);
      line_context_pass(ctx);
      write_back(ctx);
    }
    if (join_quote_pairs(ctx)) write_back(ctx);
    LineMetrics& m = ctx->metrics[ctx->line_index];
    if (m.flags & 0x40) {
      fix_line_symbols(ctx, 3);
      m.flags &= static_cast<uint8_t>(~0x40);
      write_back(ctx);
    }
    if (restore_flagged_in_pending_words(ctx)) write_back(ctx);
    if (line_pitch_fix(ctx)) write_back(ctx);
    pos += next_line_start(ctx, pos);
    const int p = progress_of(ctx, pos);
    // 100 is shown as 99 while records remain.
    report(p == 100 && pos < ctx->batch_count ? 99 : p);
    swap_buffers(ctx);
  }
}

// Last walk over all lines, empty ones included: records each line's first record, votes word
// styles against the previous line, composes accents, and clears settled pending flags.
void postprocess_closing_pass(LineContext* ctx, int final) {
  report(100);
  bold_by_ink(ctx);
  ctx->pass = 0;
  ctx->line_index = 0;
  int pos = ctx->first_line;
  int prev_result = 0, prev_start = -1, prev_count = 0;
  while (pos < ctx->batch_count) {
    const int n = line_extent(pos, 0, ctx);
    LineMetrics& m = ctx->metrics[ctx->line_index];
    m.first_record = static_cast<int16_t>(pos);
    // Bit 4 of the previous line's result goes into this vote.
    int result = word_style_vote(pos, n, prev_result & 4, ctx->char_records, ctx->region_ended);
    // Result bit 2 votes the previous line again with mode 2, and the bit is dropped.
    if ((result & 2) && prev_count > 0) {
      word_style_vote(prev_start, prev_count, 2, ctx->char_records, ctx->region_ended);
      result &= ~2;
    }
    if (ctx->language > 3) compose_line_accents(ctx, final);
    clear_settled_pending(ctx, final);
    const int line = ctx->line_index;
    pos += next_line_start(ctx, pos);
    // A region's last line gets exactly 0x80 as its flags; other bits are lost.
    if (ctx->region_ended) ctx->metrics[line].flags = 0x80;
    // Bit 1 of a line's vote clears minor italic in that line, one step late; the line after the
    // loop handles the last line.
    if ((prev_result & 1) && prev_count > 0)
      clear_minor_italic(ctx->char_records + prev_start,
                         ctx->char_records + prev_start + prev_count - 1);
    prev_result = result;
    prev_start = ctx->line_start;
    prev_count = n;
  }
  if ((prev_result & 1) && prev_count > 0)
    clear_minor_italic(ctx->char_records + prev_start,
                       ctx->char_records + prev_start + prev_count - 1);
}

// Runs every pass over the current batch and stores the context. Throws when there is no page
// state or no context can be made.
void postprocess_lines(int final, BatchWordPostfix postfix) {
  LineContext* ctx = engine_page_state() ? line_ctx_alloc() : nullptr;
  if (!ctx) throw_error(kErrNoMemory);
  line_ctx_load(ctx);
  // four is true when template sets are loaded; it enables pass 4 and scales progress.
  const bool four = ctx->template_sets != 0;
  postprocess_buffers_alloc(ctx);
  const int capacity = line_metrics_capacity();
  // Metrics of all lines the batch may hold start at zero.
  std::memset(ctx->metrics, 0, sizeof(LineMetrics) * static_cast<size_t>(capacity));
  ctx->records_end = ctx->char_records + ctx->batch_count;
  ctx->first_line = 0;
  ctx->no_write_back = 0;
  // The limit on stacked-line re-orders is the page's: its first batch
  // starts the count again (the second pass re-reads words of this page).
  if (ctx->records_before == 0 && !ctx->in_second_pass) line_pass_state().stacked_reorders = 0;
  // A batch after the first skips leading newlines and resets the line it carries over.
  if (ctx->records_before >= 1) {
    while (ctx->first_line < ctx->batch_count &&
           ctx->char_records[ctx->first_line].code == kCodeNewline)
      ++ctx->first_line;
    prepare_carried_line(ctx);
  }
  ctx->current = ctx->buffer_a;
  ctx->previous = ctx->buffer_b;
  ctx->prev_count = 0;
  ctx->pass = 1;
  ctx->inner_pass = 0;
  report(0);
  build_allowed_chars(allowed_string(), ctx->language);

  pass1(ctx, four);
  // last_line is the index of the last line pass 1 counted; later passes restart line_index at 0.
  ctx->last_line = ctx->line_index - 1;
  const int lines = ctx->line_index;
  ctx->record_work = static_cast<int16_t*>(
      engine_alloc(ctx->char_capacity, sizeof(int16_t), kAllocZero, page_list()));
  // Without the record work table the class and later passes are skipped; only the settle flags
  // are cleared.
  if (ctx->record_work) {
    font_groups_page(ctx);
    group_pitch_all(ctx);
    font_class_assign(ctx);
    pass2(ctx, four);
    engine_free(ctx->record_work);
    ctx->record_work = nullptr;
    postprocess_pass3(ctx, four);
    if (four) postprocess_pass4(ctx);
    postprocess_closing_pass(ctx, final);
    // Only at more than 249 dpi are 'c' and 'e' rechecked by detail.
    if (ctx->dpi > 249) recheck_c_e_by_detail(ctx);
    clear_settle_flags(ctx);
    // The postfix runs only with a lexicon session and outside the page's second pass.
    if (postfix && ctx->lexicon_session && !ctx->in_second_pass)
      postfix(ctx->char_records, &ctx->char_count, &ctx->batch_count,
                          &ctx->records_end, ctx->char_capacity, ctx->metrics, ctx->line_index,
                          ctx->lexicon_session, ctx->language, ctx->dpi);
  } else {
    clear_settle_flags(ctx);
  }
  // line_index leaves at least the line count of pass 1.
  if (ctx->line_index < lines) ctx->line_index = lines;
  postprocess_buffers_release(ctx);
  ctx->pass = 0;
  line_ctx_store(ctx);
  line_ctx_free(ctx);
}
