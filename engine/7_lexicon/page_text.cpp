/*
 * Post-processes a batch of recognized character records line by line. A first pass splits each
 * line's words into a node pool, looks them up in the lexicon, and mends case and abbreviation
 * periods. When too few words are found, it retries one gap of the line. A second pass re-reads
 * words and runs dictionary correction. One context carries the counters, word lists, pair list
 * and per-call buffers across a page's batches; a file-level pointer holds it, tagged with the
 * heap generation. replace_word_chars grows or shrinks the record array when a stretch is
 * replaced, keeping line metrics, later words and the batch bounds in step, and the counters feed
 * a give-up rule that stops correction for the rest of the page.
 */
#include "7_lexicon/page_text.h"

#include <algorithm>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "1_base/progress.h"
#include "1_base/resource.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_visible.h"
#include "2_records/code_maps.h"
#include "2_records/pair_model.h"
#include "7_lexicon/align.h"
#include "7_lexicon/doc_words.h"
#include "7_lexicon/font_stats.h"
#include "7_lexicon/lexicon_session.h"
#include "7_lexicon/query_memo.h"
#include "7_lexicon/word_correct.h"
#include "7_lexicon/word_passes.h"
#include "7_lexicon/word_text.h"

namespace {

// The context shared by every batch of a page; only make_context sets it, and live_context and
// postproc_free_all clear it.
PostprocContext* context = nullptr;
long context_heap = -1;  // the heap generation the context lives in

// A context left in a heap that has been made anew since is forgotten,
// never freed.
PostprocContext* live_context() {
  if (context && context_heap != heap_generation()) {
    context = nullptr;
    font_stats_forget();
  }
  return context;
}

// A line's word pool starts at 200 nodes and grows by 200 each time split_words runs out of nodes.
constexpr int kWordPoolStart = 200;
constexpr int kWordPoolStep = 200;
// Words whose text between openers and closers is this long or longer are not looked up but
// classed as other.
constexpr int kLongWord = 20;
// Type and id of the resource holding the letter-pair list, which make_context keeps locked until
// postproc_free_buffers.
constexpr int kPairListType = 3, kPairListId = 128;

int text_len(const uint8_t* t) { return int(strlen(reinterpret_cast<const char*>(t))); }

bool is_newline(const CharRecord* r) { return r->code == kCodeNewline; }

// Frees what each postprocess_page_text call allocates. The candidate strings are freed before the
// array holding them, and the page-long lists stay.
void free_call_buffers(PostprocContext* ctx) {
  engine_free(ctx->text);
  ctx->text = nullptr;
  if (ctx->alternatives) free_candidates(ctx->alternatives, ctx->alternatives_capacity);
  engine_free(ctx->alternatives);
  ctx->alternatives = nullptr;
  engine_free(ctx->work);
  ctx->work = ctx->work_middle = ctx->work_end = nullptr;
}

// The page's lists and the resource lock; the context itself stays until
// postproc_free_all.
void postproc_free_buffers(PostprocContext* ctx) {
  free_call_buffers(ctx);
  doc_list_free(ctx->doc_list);
  ctx->doc_list = nullptr;
  doc_list_free(ctx->tried);
  ctx->tried = nullptr;
  // The pair list is unlocked before its resource is released, and both pointers are cleared, so a
  // second call leaves them alone.
  if (ctx->pair_handle) {
    handle_unlock(ctx->pair_handle);
    resource_release(ctx->pair_handle);
  }
  ctx->pair_handle = nullptr;
  ctx->pair_list = nullptr;
}

PostprocContext* make_context() {
  // Zero-filled, so every counter, give_up and the paragraph end start at zero.
  auto* ctx = static_cast<PostprocContext*>(engine_alloc(1, sizeof(PostprocContext), kAllocZero, nullptr));
  if (!ctx) throw_error(kErrNoMemory);
  // Registered as the live context, with the current heap generation, before anything below can
  // throw.
  context = ctx;
  context_heap = heap_generation();
  query_memo_clear();
  ctx->pair_handle = resource_get(kPairListType, kPairListId);
  ctx->pair_list = ctx->pair_handle ? static_cast<const uint8_t*>(handle_lock(ctx->pair_handle)) : nullptr;
  if (!ctx->pair_list) throw_error(kErrPairListLock);
  ctx->doc_list = doc_list_create(kDocListEntries);
  if (!ctx->doc_list) throw_error(kErrDocListNone);
  ctx->tried = doc_list_create(kTriedListEntries);
  if (!ctx->tried) throw_error(kErrTriedListNone);
  ctx->pass_mask = 63;
  // Without a pair table version the reference is -1, so pair_percent answers -1 and
  // fix_word_case_and_period skips its pair test.
  ctx->pair_reference = pair_table_version() ? int32_t(pair_table_max_value()) : -1;
  ctx->wildcard_text[0] = '^';
  ctx->wildcard_text[1] = 0;
  return ctx;
}

// The record after the next newline that carries the word-end flag (a
// paragraph's end), or end.
CharRecord* next_paragraph_end(CharRecord* from, CharRecord* end) {
  for (CharRecord* p = from; p < end; ++p)
    if (is_newline(p) && (p->line_flags & kLineWordEnd)) return p + 1;
  return end;
}

// The record after the newline that closes the line holding p (or end).
CharRecord* after_newline(CharRecord* p, CharRecord* end) {
  while (p < end && !is_newline(p)) ++p;
  // A line without a newline runs to the batch end.
  return p < end ? p + 1 : end;
}

int visible_count(CharRecord* first, CharRecord* end) {
  int n = 0;
  for (CharRecord* p = first; p < end; ++p) n += char_is_visible(p);
  return n;
}

// The separator of a line: the first of the set that occurs in it; a
// record that starts or ends a word stands for a space.
int line_separator(const PostprocContext* ctx, CharRecord* first, CharRecord* end) {
  // Separators are tried in the set's order, so the first of the set that occurs anywhere in the
  // line wins, not the first in the line. Example: with set ",;" a line holding ';' before ','
  // gets ','.
  const char* set = ctx->separators ? ctx->separators : " ";
  for (const char* c = set; *c; ++c)
    for (CharRecord* p = first; p < end; ++p) {
      if (!char_is_visible(p)) continue;
      if (p->code == uint8_t(*c)) return uint8_t(*c);
      // A space may also show as word-start or word-end flags on a visible record rather than as a
      // record of its own.
      if (*c == ' ' && (p->line_flags & (kLineWordStart | kLineWordEnd))) return ' ';
    }
  // 0 when no separator of the set occurs in the line.
  return 0;
}

// Fits a line through the bottoms of the line's first and last base letters; it stores the row
// that line meets at x = 0 and its rise over the page width, both rounded. Example: bottoms (100,
// 500) and (1100, 510), page width 2000: dx = 1000, row = 510 - (11000 + 500) / 1000 = 499, rise =
// (20000 + 500) / 1000 = 20.
void set_line_baseline(PostprocContext* ctx, CharRecord* first, CharRecord* end) {
  CharRecord* a = span_first_base_letter(first, end);
  CharRecord* b = span_last_base_letter(first, end);
  ctx->reference_row = 0;
  ctx->reference_rise = 0;
  // No base letter: the reference stays zero and the corner fields keep their earlier values.
  if (a >= end || b < first) return;
  const long x1 = a->left, x2 = b->left + b->width;
  const long y1 = a->top + a->height, y2 = b->top + b->height;
  ctx->first_base_left = uint16_t(x1);
  ctx->first_base_bottom = uint16_t(y1);
  ctx->last_base_right = uint16_t(x2);
  ctx->last_base_bottom = uint16_t(y2);
  // Equal or reversed x: the corners are stored but the slope stays zero, so no division by zero
  // or by a negative run happens.
  if (x2 <= x1) return;
  const long dx = x2 - x1;
  const long width = engine_state().page_width;
  ctx->reference_row = int32_t(y2 - (x2 * (y2 - y1) + dx / 2) / dx);
  ctx->reference_rise = int32_t((width * (y2 - y1) + dx / 2) / dx);
}

// The index of the metrics entry of the line that starts at `first`.
int metrics_index_of(const PostprocContext* ctx, const CharRecord* first) {
  // The line's record offset from the batch start. The answer is the last entry, in table order,
  // whose first record is at or before it, or 0 when none is.
  const long at = first - ctx->records_first;
  int found = 0;
  for (int k = 0; k < ctx->line_count; ++k)
    if (ctx->line_metrics[k].first_record <= at) found = k;
  return found;
}

// One line of a batch: its records and the stretch that its words cover
// (up to the end of the first word of the next line after a final hyphen).
struct LineSpan {
  CharRecord* first;
  CharRecord* end;      // after the line-end record
  CharRecord* stretch;  // end of the words' stretch
  int separator;
};

// Leading invisible records are skipped, and the line's end is found from its first visible
// record.
LineSpan line_at(PostprocContext* ctx, CharRecord* first) {
  LineSpan s{};
  CharRecord* const end = ctx->records_end;
  s.first = const_cast<CharRecord*>(char_first_visible(first, end));
  s.end = const_cast<CharRecord*>(char_find_word_end(s.first, end));
  s.stretch = s.end;
  s.separator = line_separator(ctx, s.first, s.end);
  // A final hyphen after a letter joins the first word of the next line.
  CharRecord* last = s.end > s.first ? const_cast<CharRecord*>(char_prev_visible(s.first, s.end)) : nullptr;
  // The hyphen must be the line's last visible record, flagged as at a line end, not a word start,
  // and not the line's only visible record.
  if (last && last->code == '-' && (last->line_flags & kLineEnd) && !(last->line_flags & kLineWordStart) &&
      last > s.first) {
    const CharRecord* before = char_prev_visible(s.first, last);
    // Only a hyphen that follows an upper- or lower-case letter joins the next line's first word.
    if (before < last && (code_class(before->code) & (kClassUpper | kClassLower))) {
      CharRecord* next = after_newline(s.end, end);
      next = const_cast<CharRecord*>(char_first_visible(next, end));
      if (next < end) {
        // The joined run ends at the first separator of the set, or at a space when the set is
        // empty.
        const int sep = ctx->separators && *ctx->separators ? uint8_t(ctx->separators[0]) : ' ';
        // items_run_until_char answers a record count, so the stretch ends after that first word.
        s.stretch = next + items_run_until_char(next, end, sep);
      }
    }
  }
  return s;
}

// The line's words in a pool that grows until they fit.
NodePool* split_line(CharRecord* first, CharRecord* end, int separator, NodePool* pool) {
  // A pool handed in keeps its capacity and is emptied; a fresh one starts at 200 nodes.
  uint32_t size = pool ? node_pool_capacity(pool) : kWordPoolStart;
  if (pool) node_pool_reset(pool);
  while (true) {
    if (!pool) {
      pool = node_pool_create(size, sizeof(WordRecord));
      // The error tells a failed first allocation from a failed larger one.
      if (!pool) throw_error(size == kWordPoolStart ? kErrWordPoolFirst : kErrWordPoolLarger);
    }
    // split_words answers negative when the pool ran out of nodes.
    if (split_words(first, end, pool, node_pool_list_head(pool), separator) >= 0) return pool;
    // A pool too small is freed, even one handed in, and a larger one is made; callers must
    // therefore use the returned pool.
    node_pool_free(pool);
    pool = nullptr;
    size += kWordPoolStep;
  }
}

// Passes the batch's current record count and capacity to the caller; these change whenever
// replace_word_chars grows or shrinks a stretch.
void write_back(const PostprocContext* ctx, int* count, int* capacity) {
  *count = int(ctx->records_end - ctx->records_first);
  *capacity = int(ctx->capacity_end - ctx->records_first);
}

// Progress to the batch end; every paragraph end up to it counts as a finished block.
void report_progress_to_end(PostprocContext* ctx) { postproc_report_progress(ctx, ctx->records_end, ctx->records_end); }

}  // namespace

// Null when no context exists or the heap has been made anew since it was.
PostprocContext* postproc_context() { return live_context(); }

// Answers 1 when option bit 0x40 is set. Otherwise it answers 1 only when all of these hold: bit
// 0x10 is set, `force` is set or a session exists, the page is under 250 dpi, and `enable` is
// nonzero.
int second_pass_wanted(int force, int enable) {
  const EngineState& e = engine_state();
  const uint32_t mode = e.option_word;
  if (mode & 0x40) return 1;
  if ((mode & 0x10) && (force || e.lexicon_session) && e.page_dpi < 250 && enable) return 1;
  return 0;
}

// With every_counter false only the found share is judged; with true the well-read and corrected
// shares are judged too. Example at 300 dpi: 30 words tried, 80 checked and 40 found is 50
// percent, under 55, so the page gives up.
bool give_up_due(const PostprocContext* ctx, int dpi, bool every_counter) {
  const int checked = ctx->checked_words, found = ctx->found_words;
  const int well = ctx->well_read_words, good = ctx->good_words;
  const int tried = ctx->attempted_words, fixed = ctx->corrected_words;
  // Words that fail before any correction may be misread words of the
  // page's own language, which the correction is there to mend: the found
  // share is judged once the correction has been tried on as many words as
  // its own success rule needs.
  if (dpi >= 250) {
    if (tried >= 30 && checked >= 70 && percent_of_signed(found, checked) < 55) return true;
    if (!every_counter) return false;
    return (well >= 40 && percent_of_signed(good, well) < 67) ||
           (tried >= 30 && percent_of_signed(fixed, tried) < 7);
  }
  // Under 250 dpi, 60 tries and 50 checked words are needed before a found share under 50 percent
  // gives up; the good and corrected shares give up under 50 and 25 percent.
  if (tried >= 60 && checked >= 50 && percent_of_signed(found, checked) < 50) return true;
  if (!every_counter) return false;
  return (well >= 50 && percent_of_signed(good, well) < 50) ||
         (tried >= 60 && percent_of_signed(fixed, tried) < 25);
}

void postproc_report_progress(PostprocContext* ctx, CharRecord* at, CharRecord* end) {
  ProgressRecord& pr = progress_record();
  // Each paragraph end the position has reached adds one block done, never beyond the block count;
  // the walk stops at the last paragraph end before `end`.
  while (ctx->paragraph_end && ctx->paragraph_end <= at && ctx->paragraph_end < end) {
    if (pr.blocks_done < pr.block_count) ++pr.blocks_done;
    ctx->paragraph_end = next_paragraph_end(ctx->paragraph_end, end);
  }
  const CharRecord* start = ctx->batch_first;
  // The percentage is taken over the span from the batch start to the current paragraph end, or to
  // `end` past the last one.
  const long total = (ctx->paragraph_end ? ctx->paragraph_end : end) - start;
  int percent = total > 0 ? int(100 * (at - start) / total) : 100;
  // Before the batch end at most 99 is shown, so 100 means done. Example: `at` 995 records into a
  // 1000-record span gives 99.
  if (at < end && percent > 99) percent = 99;
  pr.percent = std::clamp(percent, 0, 100);
  progress_line_done();
}

// Replaces [old_first, old_end) by a copy of [new_first, new_end) in the batch's record array, and
// answers the length change d; every record after the old stretch moves by d. Example: 3 old
// records and 4 new give d = 1.
int replace_word_chars(PostprocContext* ctx, CharRecord* old_first, CharRecord* old_end,
                       const CharRecord* new_first, const CharRecord* new_end, NodePool* pool,
                       ListNode* word) {
  const long d = (new_end - new_first) - (old_end - old_first);
  // Growth past capacity_end throws instead of writing beyond the caller's array.
  if (d > 0 && ctx->capacity_end - ctx->records_end < d) throw_error(kErrReplaceOverflow);
  // The tail moves before the new records are copied in, and memmove allows the overlapping move.
  std::memmove(old_end + d, old_end, sizeof(CharRecord) * size_t(ctx->records_end - old_end));
  if (d != 0) {
    // Only lines after the current one start elsewhere; the current line's entry keeps its start.
    for (int k = ctx->metrics_index + 1; k < ctx->line_count; ++k)
      ctx->line_metrics[k].first_record = int16_t(ctx->line_metrics[k].first_record + d);
    if (word) {
      ListNode* head = node_pool_list_head(pool);
      WordRecord* self = word_of(word);
      // The replaced word only has its end moved; words ahead of it in the list are left as they
      // are.
      if (self->end >= old_end) self->end += d;
      for (ListNode* n = word->next; n != head; n = n->next) {
        WordRecord* w = word_of(n);
        if (w->first >= old_end) w->first += d;
        if (w->end >= old_end) w->end += d;
        w->item_count = uint16_t(word_item_count(w));
      }
    }
    ctx->records_end += d;
    if (ctx->paragraph_end && ctx->paragraph_end >= old_end) ctx->paragraph_end += d;
    // line_shift sums every length change since postprocess_page_text zeroed it.
    ctx->line_shift = int16_t(ctx->line_shift + d);
  }
  std::memmove(old_first, new_first, sizeof(CharRecord) * size_t(new_end - new_first));
  if (word) {
    WordRecord* self = word_of(word);
    self->item_count = uint16_t(word_item_count(self));
    // A word left with no items or no records leaves the list and its node goes back to the pool;
    // callers learn of it through node_pool_is_free.
    if (self->item_count == 0 || self->end <= self->first) {
      list_unlink(word);
      node_pool_release(pool, word);
    }
  }
  return int(d);
}

// Answers 0 when the word may be corrected, 2 when it holds a several-code record, and 1
// otherwise. Found words and words not classed as text are skipped first.
int word_skip_class(const PostprocContext* ctx, const WordRecord* word) {
  const uint16_t f = word->flags;
  if ((f & kLexWordFound) || !(f & kLexWordClassText)) return 1;
  for (CharRecord* p = word->first; p < word->end; ++p)
    if (char_is_visible(p) && p->code == kCodeSeveral) return 2;
  int leading = 0;
  for (CharRecord* p = word->first; p < word->end; ++p) {
    if (!char_is_visible(p)) continue;
    // Counts the visible records before the first one that is neither a reject nor flagged
    // doubtful; a word made only of these is skipped.
    if (p->code != kCodeReject && !(p->flags & 0x8000000)) break;
    ++leading;
  }
  if (leading > 0 && leading >= word->item_count) return 1;
  // Words with a reject or already rechecked are corrected whatever their class.
  if (f & (kLexWordHasReject | kLexWordRechecked)) return 0;
  const uint32_t mode = ctx->mode;
  // Other-class words are always skipped. Abbreviations and capital words are skipped unless their
  // mode bit is set. Capitalised words are skipped unless kModeShape40 or the keep-spacing option
  // is set.
  if ((f & kLexWordClassOther) || ((f & kLexWordShortAbbrev) && !(mode & kModeShape20)) ||
      ((f & (kLexWordCapsAbbrev | kLexWordShortCaps)) && !(mode & kModeShape10)) ||
      ((f & kLexWordCapitalised) && !(mode & kModeShape40) && !(ctx->word_options & kWordOptionKeepSpacing)))
    return 1;
  return 0;
}

namespace {

// The capital `rec`, read at text[at], becomes `lower` when the text then
// passes `known`; the font statistics follow the record. 1 when it did.
template <class Known>
int lower_if_known(PostprocContext* ctx, CharRecord* rec, uint8_t* text, int at, int lower,
                   Known known) {
  // The text is changed in place so the lookup sees the lower-case form. It is restored when the
  // lookup fails; otherwise the record takes the new code.
  const uint8_t capital = text[at];
  text[at] = uint8_t(lower);
  if (!known(ctx, text)) {
    text[at] = capital;
    return 0;
  }
  // The record leaves the font statistics under its old code and comes back under the new one, so
  // the counts stay in step.
  font_stats_add(ctx, rec, rec + 1, 1, -1);
  rec->code = int16_t(lower);
  font_stats_add(ctx, rec, rec + 1, 1, 1);
  return 1;
}

}  // namespace

int word_sentence_case(PostprocContext* ctx, WordRecord* word, uint8_t* text) {
  // Applies only under 250 dpi.
  if (engine_state().page_dpi >= 250) return 0;
  const uint16_t f = word->flags;
  // Only a word that starts with a capital, is not all capitals and is not flagged as a sentence
  // start.
  if (!(f & kLexWordCapitalStart) || (f & (kLexWordAllCaps | kLexWordSentenceStart))) return 0;
  CharRecord* first = word->first;
  while (first < word->end && !char_is_visible(first)) ++first;
  if (first >= word->end || !(first->flags & kCharIsSet)) return 0;
  const int c = first->code;
  // text[0] must be the capital itself, so a word led by an opening mark is left.
  if (!(code_class(c) & kClassUpper) || text[0] != c) return 0;
  // ASCII capitals lie 32 below their lower case, and higher codes go through high_code_to_lower.
  // A code with no other form, or one beyond a byte, is left.
  const int lower = c < 128 ? c + 32 : high_code_to_lower(c);
  if (lower == c || lower > 255) return 0;
  // A lower-case form with a dot or an accent of its own (i, and the
  // accented vowels) would show it: a capital read without one stays.
  if (code_extent(lower) & kExtentSignOverLower) return 0;
  if (!(code_shape_props(c) & kShapeOnBaseline) || !(code_shape_props(lower) & kShapeOnBaseline)) return 0;
  CharRecord probe = *first;
  probe.code = int16_t(lower);
  int tol = 0;
  // A lower-case form expected to be shorter than the capital would have shown in the glyph's
  // height, so the capital stays.
  if (font_expected_height(probe, &tol) < font_expected_height(*first, &tol)) return 0;
  return lower_if_known(ctx, first, text, 0, lower, word_in_lexicon);
}

// ---- the words of a line: lookups, abbreviation periods and spacing ----------------------------

namespace {

// Per-line counts of fix_word_case_and_period: checked and found words, their letters, and the
// shortest and longest checked text.
struct LineCounts {
  int checked = 0, found = 0, letters = 0, found_letters = 0;
  int shortest = 0, longest = 0;
};

// Looks the text up whole, then without its punctuation.
bool text_known(const PostprocContext* ctx, const uint8_t* text) {
  return word_in_lexicon(ctx, text) || word_in_lexicon_trimmed(ctx, text);
}

// Capitals that differ from their lower case only in size.
bool case_by_size_only(int c) {
  constexpr int kSlashedCapitalO = 147;
  return c == 'C' || c == 'O' || c == 'S' || c == 'V' || c == 'W' || c == 'X' || c == 'Z' ||
         c == kSlashedCapitalO;
}

// An unknown word with one capital after a lower-case letter, the capital
// read from a case set or one that differs from its lower case only in
// size (a typewritten o whose slash rises above the x-height, read as the
// capital): the capital becomes lower case when the word is then known.
// Answers 1 when the word changed.
int word_inner_case(PostprocContext* ctx, WordRecord* word, uint8_t* text) {
  const int len = text_len(text);
  int index = 0;
  CharRecord* inner = nullptr;
  int at = -1;
  // Walks the visible records alongside the text, one text byte per record; any mismatch leaves
  // the word unchanged.
  for (CharRecord* p = word->first; p < word->end; ++p) {
    if (!char_is_visible(p)) continue;
    if (index >= len || text[index] != uint8_t(p->code)) return 0;  // text and records do not match
    const bool doubtful_case = (p->flags & kCharIsSet) || case_by_size_only(p->code);
    // A candidate capital follows a lower-case letter in the text and is read from a case set or
    // is one of the size-only capitals.
    if (index > 0 && doubtful_case && (code_class(p->code) & kClassUpper) &&
        (code_class(text[index - 1]) & kClassLower)) {
      if (inner) return 0;  // one capital only
      inner = p;
      at = index;
    }
    ++index;
  }
  // The records must use up the whole text.
  if (!inner || index != len) return 0;
  const int c = inner->code;
  const int lower = c < 128 ? c + 32 : high_code_to_lower(c);
  if (lower == c || lower > 255) return 0;
  return lower_if_known(ctx, inner, text, at, lower, text_known);
}

// Turns a ',' after an abbreviation into '.', or cuts a '.' joined to its
// last letter: 1 when the word now counts as found.
bool abbreviation_period(PostprocContext* ctx, NodePool* pool, ListNode* node, bool found,
                         const uint8_t* text, int line_first_word) {
  (void)line_first_word;
  // Example: "Mr," with the core "Mr" unknown and "Mr." in the lexicon has its comma turned into a
  // period.
  WordRecord* word = word_of(node);
  const int len = text_len(text);
  const uint8_t* end = text + len;
  const uint8_t* s = text_skip_openers(text, end);
  const uint8_t* e = text_back_over_closers(s, end);
  const int core = int(e - s);
  // Only cores of 1 to 3 characters, and for an all-capitals word only one letter.
  if (core < 1 || core > 3) return false;
  if ((word->flags & kLexWordAllCaps) && core != 1) return false;
  const bool comma = e < end && *e == ',';
  // A found word is changed only when a comma follows its core.
  if (!comma && found) return false;
  // Keeps room for the added period and terminator within a word text buffer.
  if (len + 2 >= kWordTextBytes) return false;
  uint8_t part[8];
  std::memcpy(part, s, size_t(core));
  part[core] = 0;
  const bool part_known = word_in_lexicon(ctx, part);
  // A known core already followed by a period needs nothing.
  if (e < end && *e == '.' && part_known) return false;
  uint8_t candidate[8];
  std::memcpy(candidate, part, size_t(core));
  candidate[core] = '.';
  candidate[core + 1] = 0;
  if (!word_in_lexicon(ctx, candidate)) return false;
  // The records of the core's last letter and of what follows it.
  CharRecord* cf = items_skip_openers(word->first, word->end);
  CharRecord* ce = items_back_over_closers(cf, word->end);
  // No records between openers and closers: nothing changes, yet the word counts as found.
  if (ce <= cf) return true;
  if (comma) {
    // A known core keeps its comma, but the word counts as found.
    if (part_known) return true;
    CharRecord* mark = char_next_visible(ce - 1, word->end);
    if (mark < word->end && mark->code == ',') {
      // The comma's record leaves the font statistics and comes back as a period.
      font_stats_add(ctx, mark, mark + 1, 1, -1);
      mark->code = '.';
      font_stats_add(ctx, mark, mark + 1, 1, 1);
    }
    return true;
  }
  // Without a comma, split_period_from_letter may part the core's last record into a letter and a
  // period; the two replace that one record and grow the line by one.
  CharRecord* letter = const_cast<CharRecord*>(char_prev_visible(cf, ce));
  CharRecord pieces[2];
  if (letter >= cf && split_period_from_letter(ctx, letter, pieces)) {
    replace_word_chars(ctx, letter, letter + 1, pieces, pieces + 2, pool, node);
  }
  return true;
}

}  // namespace

// Checks a line's words and counts them. With mode 2 the counts are added to the context; when the
// found share suggests bad spacing, one gap is split or joined and nonzero is answered. With mode
// 1, after the caller re-splits, the new spacing stays only when it finds more and is otherwise
// undone. Between the two calls the out-parameters carry the first run's counts and the trial
// made.
int fix_word_case_and_period(PostprocContext* ctx, ListNode* words, NodePool* pool, int* checked,
                             int* found, int* letters, int* found_letters, int* trial, int mode) {
  LineCounts c;
  CharRecord* line_first = nullptr;
  CharRecord* line_end = nullptr;
  bool first_word = true;
  for (ListNode* node = words->next; node != words;) {
    ListNode* next = node->next;
    WordRecord* w = word_of(node);
    if (!line_first) line_first = w->first;
    uint8_t* text = ctx->text;
    chars_to_text(w->first, w->end, 0x10F, reinterpret_cast<char*>(text), ctx->text_capacity, ctx->wildcard_text);
    const int len = text_len(text);
    // Digit, reject and other-class words are not counted, but they still extend the line's end.
    if (w->flags & (kLexWordDigits | kLexWordHasReject | kLexWordClassOther)) {
      line_end = w->end;
      node = next;
      first_word = false;
      continue;
    }
    ++c.checked;
    c.letters += len;
    c.shortest = c.checked == 1 ? len : std::min(c.shortest, len);
    c.longest = std::max(c.longest, len);
    bool known = w->flags & kLexWordFound;
    if (!known) {
      const uint8_t* end = text + len;
      const uint8_t* s = text_skip_openers(text, end);
      const uint8_t* e = text_back_over_closers(s, end);
      // Too long to look up: classed as other, and it stays unknown.
      if (e - s >= kLongWord)
        w->flags |= kLexWordClassOther;
      else
        known = text_known(ctx, text) || word_inner_case(ctx, w, text);
    }
    if ((ctx->mode & kModeDictionary) && !(w->flags & kLexWordFinalHyphen)) {
      if (abbreviation_period(ctx, pool, node, known, text, first_word)) known = true;
      // The word may have moved or changed: take its text again.
      if (node_pool_is_free(node)) {
        node = next;
        continue;
      }
      chars_to_text(w->first, w->end, 0x10F, reinterpret_cast<char*>(text), ctx->text_capacity, ctx->wildcard_text);
      if (known && !first_word) word_sentence_case(ctx, w, text);
    }
    const int n = text_len(text);
    if (known) {
      w->flags = uint16_t((w->flags | kLexWordFound) & ~kLexWordClassText);
      // One-character words count as checked but not as found.
      if (n > 1) {
        ++c.found;
        c.found_letters += n;
      }
    } else if ((n > 3 || (w->flags & 0x1003)) && !(w->flags & 0x2720)) {
      bool keep = true;
      if (ctx->pair_reference > 0) {
        const uint8_t* end = text + n;
        const uint8_t* s = text_skip_openers(text, end);
        const uint8_t* e = text_back_over_closers(s, end);
        // They go in only when the letter-pair score of their core is at least zero percent of the
        // reference; with no pair model every one goes in.
        keep = percent_of_signed(pair_table_score(s, int(e - s)), ctx->pair_reference) >= 0;
      }
      if (keep) word_list_insert(ctx->doc_list, text);
    }
    line_end = w->end;
    first_word = false;
    node = next;
  }
  if (mode == 2) {
    ctx->checked_words = uint16_t(ctx->checked_words + c.checked);
    ctx->found_words = uint16_t(ctx->found_words + c.found);
    *checked = c.checked;
    *found = c.found;
    *letters = c.letters;
    *found_letters = c.found_letters;
    *trial = 0;
    if (!line_first || c.checked == 0) return 0;
    const int pct = percent_of(c.found, c.checked);
    // Respacing is tried when more than 20 and under 50 percent of checked words are found, or
    // when even the shortest is over 10 characters. It is never tried under the keep-spacing
    // option. Example: 3 of 10 found is 30 percent, so a gap is tried.
    if (!((pct > 20 && pct < 50) || c.shortest > 10) || (ctx->word_options & kWordOptionKeepSpacing))
      return 0;
    CharRecord* first = line_first;
    const int n = int(line_end - first);
    ctx->saved_count = 0;
    // The line is saved for undoing only when it fits the work buffer; otherwise saved_count stays
    // 0 and the trial is undone by its inverse.
    if (n <= kRecordWorkRecords) {
      std::memcpy(ctx->work, first, sizeof(CharRecord) * size_t(n));
      ctx->saved_count = n;
    }
    int changed = 0;
    // With a checked word over 10 characters, a split at the widest gap comes first. A join at the
    // narrowest gap follows when that changes nothing or no word is that long.
    if (c.longest > 10) {
      changed = split_word_at_widest_gap(first, n);
      if (changed) *trial = 1;
    }
    if (c.longest <= 10 || !changed) {
      changed = join_word_at_narrowest_gap(first, n);
      if (changed) *trial = 2;
    }
    return changed;
  }
  // After the re-split: keep the new spacing only when it found more.
  const bool better = percent_of(c.found_letters, c.letters) >= percent_of(*found_letters, *letters) &&
                      percent_of(c.found, c.checked) >= percent_of(*found, *checked) &&
                      c.found - *found > 1;
  if (better) {
    // The first run's counts in the context are swapped for the new ones.
    ctx->checked_words = uint16_t(ctx->checked_words - *checked + c.checked);
    ctx->found_words = uint16_t(ctx->found_words - *found + c.found);
    *checked = c.checked;
    *found = c.found;
    *letters = c.letters;
    *found_letters = c.found_letters;
    return 0;
  }
  if (!line_first) return 0;
  if (ctx->saved_count > 0) {
    // No pool is passed, so no word nodes are adjusted; the caller takes the line again
    // afterwards.
    replace_word_chars(ctx, line_first, line_end, ctx->work, ctx->work + ctx->saved_count, nullptr, nullptr);
  } else if (*trial == 1) {
    // When nothing was saved, a split is undone by joining at the narrowest gap and a join by
    // splitting at the widest.
    join_word_at_narrowest_gap(line_first, int(line_end - line_first));
  } else if (*trial == 2) {
    split_word_at_widest_gap(line_first, int(line_end - line_first));
  }
  return 0;
}

// ---- the page driver -------------------------------------------------------------------------

PostprocContext* postprocess_page_text(uint32_t option_word, CharRecord* first, int* count,
                                       int* capacity, LineMetrics* metrics, int metrics_count,
                                       uint16_t word_options, const char* separators, int,
                                       void* session, int end_of_page) {
  EngineState& e = engine_state();
  uint32_t mode = option_word;
  // Engine option bit 0x40 replaces the caller's mode with kModeCorrect alone.
  if (e.option_word & 0x40) mode = kModeCorrect;
  EngineHandle* s = static_cast<EngineHandle*>(session);
  // Without an open lexicon session every mode bit is dropped.
  if (!s || lexicon_is_open(s) <= 0) mode = 0;
  if ((mode & kModeDictionary) && !(mode & kModeWriteBack)) throw_error(kErrDictionaryWorkNoWrite);
  const int second = second_pass_wanted(0, mode & kModeDictionary);
  // With neither the second pass nor any correction, the give-up rule is turned off.
  if (!second && !(mode & (kModeDictionary | kModeCorrect))) mode |= kModeNoGiveUp;

  // A live context is reused across a page's batches with its counters, lists and give_up flag;
  // otherwise a new one is made.
  PostprocContext* ctx = live_context() ? context : make_context();
  ctx->text = static_cast<uint8_t*>(engine_alloc(1, kWordTextBytes, 0, nullptr));
  if (!ctx->text) throw_error(kErrWordTextNone);
  ctx->text_capacity = kWordTextBytes;
  ctx->alternatives = static_cast<uint8_t**>(engine_alloc(kAlternatives, sizeof(uint8_t*), kAllocZero, nullptr));
  if (!ctx->alternatives) throw_error(kErrAlternativesNone);
  ctx->alternatives_capacity = kAlternatives;
  ctx->work = static_cast<CharRecord*>(engine_alloc(kRecordWorkRecords, sizeof(CharRecord), 0, nullptr));
  if (!ctx->work) throw_error(kErrRecordWorkNone);
  // The work buffer is used in halves: line correction lays trial spellings in the first and
  // copies the best into the second. fix_word_case_and_period saves a whole line into it.
  ctx->work_middle = ctx->work + kRecordWorkRecords / 2;
  ctx->work_end = ctx->work + kRecordWorkRecords;

  ctx->session = s;
  ctx->mode = mode;
  ctx->word_options = word_options;
  ctx->separators = separators && *separators ? separators : " ";
  ctx->batch_first = first;
  ctx->records_first = first;
  ctx->records_end = first + *count;
  // The capacity is never taken below the count.
  ctx->capacity_end = first + std::max(*capacity, *count);
  ctx->line_metrics = metrics;
  ctx->line_count = metrics_count;
  ctx->line_shift = 0;
  // The first paragraph end bounds the progress span of the first block.
  ctx->paragraph_end = next_paragraph_end(first, ctx->records_end);

  const int dpi = e.page_dpi;
  // A page that has already given up runs neither pass; this batch only advances progress.
  if (ctx->give_up) {
    report_progress_to_end(ctx);
  } else {
    // First pass: words split and checked, spacing retried, fonts counted.
    for (CharRecord* p = first; p < ctx->records_end;) {
      LineSpan line = line_at(ctx, p);
      if (line.first >= ctx->records_end) break;
      ctx->metrics_index = metrics_index_of(ctx, line.first);
      set_line_baseline(ctx, line.first, line.end);
      const int visible = visible_count(line.first, line.end);
      // The line's visible records enter the font statistics before any word changes them.
      if (visible > 0) font_stats_add(ctx, line.first, line.end, visible, 1);
      // The stretch, not the line end, bounds the words, so a hyphenated word is split whole.
      NodePool* pool = split_line(line.first, line.stretch, line.separator, nullptr);
      int checked = 0, found = 0, letters = 0, found_letters = 0, trial = 0;
      if (fix_word_case_and_period(ctx, node_pool_list_head(pool), pool, &checked, &found, &letters,
                                   &found_letters, &trial, 2)) {
        const long shift = ctx->line_shift;
        line = line_at(ctx, line.first);
        (void)shift;
        pool = split_line(line.first, line.stretch, line.separator, pool);
        fix_word_case_and_period(ctx, node_pool_list_head(pool), pool, &checked, &found, &letters,
                                 &found_letters, &trial, 1);
        line = line_at(ctx, line.first);
      }
      write_back(ctx, count, capacity);
      node_pool_free(pool);
      CharRecord* next = after_newline(line.end, ctx->records_end);
      // A hyphenated word took the first word of the next line: the rest
      // of that line follows.
      if (line.stretch > next) next = line.stretch;
      p = next;
    }
    // The document list gathered by the first pass is pruned before the dictionary correction
    // looks words up in it.
    doc_list_prune(ctx->doc_list);
    // A batch that starts with a paragraph-end newline reports progress past it.
    if (first < ctx->records_end && is_newline(first) && (first->line_flags & kLineWordEnd))
      postproc_report_progress(ctx, first + 1, ctx->records_end);
    // After the first pass only the found share is judged.
    if (!(mode & kModeNoGiveUp) && give_up_due(ctx, dpi, false)) ctx->give_up = 1;

    // Second pass: re-reading and dictionary correction, line by line.
    for (CharRecord* p = first; p < ctx->records_end && !ctx->give_up;) {
      LineSpan line = line_at(ctx, p);
      if (line.first >= ctx->records_end) break;
      ctx->metrics_index = metrics_index_of(ctx, line.first);
      // A line holding a single reject is neither split nor corrected.
      const bool lone_reject = visible_count(line.first, line.end) == 1 && line.first->code == kCodeReject;
      if (!lone_reject) {
        set_line_baseline(ctx, line.first, line.end);
        NodePool* pool = split_line(line.first, line.stretch, line.separator, nullptr);
        if (second) {
          word_second_pass(ctx, node_pool_list_head(pool), pool);
          line = line_at(ctx, line.first);
          ListNode* head = node_pool_list_head(pool);
          bool resplit = false;
          // After the second word pass, a word that now holds a separator makes the line split
          // anew into the same pool.
          for (ListNode* n = head->next; n != head && !resplit; n = n->next)
            resplit = text_find_word_char(word_of(n), reinterpret_cast<const uint8_t*>(ctx->separators)) <
                      reinterpret_cast<const uint8_t*>(ctx->separators) + strlen(ctx->separators);
          if (resplit) pool = split_line(line.first, line.stretch, line.separator, pool);
        }
        if ((mode & (kModeDictionary | kModeCorrect)) && !ctx->give_up)
          word_dict_correct(ctx, node_pool_list_head(pool), pool);
        write_back(ctx, count, capacity);
        node_pool_free(pool);
        line = line_at(ctx, line.first);
      }
      CharRecord* next = after_newline(line.end, ctx->records_end);
      // A hyphenated word took the first word of the next line: the rest
      // of that line follows.
      if (line.stretch > next) next = line.stretch;
      if (!(mode & kModeNoGiveUp)) {
        // The full give-up rule is checked after each line. Once it holds, the rest of the batch
        // is skipped, and later batches of the page skip both passes.
        if (ctx->give_up || give_up_due(ctx, dpi, true)) {
          ctx->give_up = 1;
          report_progress_to_end(ctx);
          break;
        }
      }
      postproc_report_progress(ctx, next, ctx->records_end);
      p = next;
    }
  }
  write_back(ctx, count, capacity);
  // page_total sums the record counts of every batch.
  ctx->page_total += *count;
  // At the page end the page-long lists and the pair list are freed too; the context stays until
  // postproc_free_all.
  if (end_of_page) {
    report_progress_to_end(ctx);
    font_stats_add(ctx, nullptr, nullptr, 0, 0);
    postproc_free_buffers(ctx);
    // A given-up page keeps no not-in-dictionary marks, and no corrected marks unless the mode
    // writes back.
    if (ctx->give_up) {
      for (CharRecord* p = first; p < ctx->records_end; ++p) {
        if (!char_is_visible(p)) continue;
        p->line_flags &= uint16_t(~kLineNotInDictionary);
        if (!(mode & kModeWriteBack)) p->line_flags &= uint16_t(~kLineCorrected);
      }
    }
  } else {
    // Mid-page only the per-call buffers are freed; the lists and counters carry into the next
    // batch.
    free_call_buffers(ctx);
  }
  return ctx;
}

void postproc_free_all() {
  PostprocContext* ctx = live_context();
  if (!ctx) return;
  // Cleared before freeing, so no later call finds the freed context.
  context = nullptr;
  font_stats_clear();
  query_memo_clear();
  postproc_free_buffers(ctx);
  engine_free(ctx);
}
