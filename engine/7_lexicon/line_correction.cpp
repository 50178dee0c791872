// The dictionary correction of a line: each word the dictionary does not
// accept is compared with its alternative spellings laid over its image,
// and replaced by the best one when that reads better than the word and
// fits the page's fonts at least as well.
#include <algorithm>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_visible.h"
#include "2_records/pair_model.h"
#include "6_lines/allowed_chars.h"
#include "7_lexicon/align.h"
#include "7_lexicon/doc_words.h"
#include "7_lexicon/font_stats.h"
#include "7_lexicon/shape_store.h"
#include "7_lexicon/word_correct.h"
#include "7_lexicon/word_passes.h"
#include "7_lexicon/word_spelling.h"
#include "7_lexicon/word_text.h"

namespace {

constexpr int kLongWord = 20;
constexpr int kMostItems = 20;
constexpr int kResplitItems = 8;
constexpr int kShapeBoxes = 20;
constexpr int kTextOptions = 0x10F;

// Word flags of this pass (the rest are classify_word's).
constexpr uint16_t kWordSkipToTail = 0x2030;
constexpr uint16_t kWordFromDocList = 0x4000;
constexpr uint16_t kWordNoWellRead = 0x2925;
// Spelling kinds.
constexpr uint8_t kSpellingKnown = 1, kSpellingNoImage = 2;
// Record flags.
constexpr uint32_t kCharDoubtful = 0x8000000, kCharDoubtfulCase = 0x400000;
constexpr uint16_t kLineKeepUndoubted = 0x2FEF;
// Line flag of a checked word's first record when the mode asks for it.
constexpr uint16_t kLineCheckedMark = 0x4000;
// Mode bits of which every one must be set for the re-reading of doubtful
// letters to be skipped, with at least one of kModeRereadAny.
constexpr uint32_t kModeRereadAny = 0x10000 | 0x20000;
constexpr uint32_t kModeRereadAll = 0x2000 | 0x8000 | 0x200000 | 0x800000 | 0x2000000 | 0x8000000 |
                                    0x20000000 | 0x80000000u;

// Holds the letter-scoring flag set while letters are read again: each is
// scored against its own code's templates, the scale the shape store
// scores the new letters on. A classifier that reads the glyph otherwise
// would leave the letter unscored, and an unscored letter weighs in the
// font fit as a fair one.
struct LetterScoring {
  LetterScoring() : saved(char_buffer_state().letter_scoring_flag) {
    char_buffer_state().letter_scoring_flag = 1;
  }
  ~LetterScoring() { char_buffer_state().letter_scoring_flag = saved; }
  int saved;
};

int text_len(const uint8_t* t) { return int(strlen(reinterpret_cast<const char*>(t))); }

int write_text(const PostprocContext* ctx, CharRecord* first, CharRecord* end, uint8_t* out, int size) {
  chars_to_text(first, end, kTextOptions, reinterpret_cast<char*>(out), size, ctx->wildcard_text);
  return text_len(out);
}

// The text's letter-pair score as a percentage of the model's reference;
// -1 without a model.
int pair_percent(const PostprocContext* ctx, const uint8_t* text, int n) {
  if (ctx->pair_reference <= 0) return -1;
  return std::max(percent_of_signed(pair_table_score(text, n), ctx->pair_reference), -1);
}

void clear_doubtful(CharRecord* first, CharRecord* end) {
  for (CharRecord* p = first; p < end; ++p) {
    p->line_flags &= kLineKeepUndoubted;
    p->flags &= ~(kCharDoubtful | kCharDoubtfulCase);
  }
}

bool holds_several(const WordRecord* w) {
  for (CharRecord* p = w->first; p < w->end; ++p)
    if (char_is_visible(p) && p->code == kCodeSeveral) return true;
  return false;
}

CharRecord* first_visible(CharRecord* first, CharRecord* end) {
  return const_cast<CharRecord*>(char_first_visible(first, end));
}

// A scoring record of a stretch of records read as a word.
void score_record(const PostprocContext* ctx, WordScoreRecord* rec, CharRecord* first, CharRecord* end,
                  uint16_t word_flags, int known, int pair) {
  WordRecord w{};
  w.first = first;
  w.end = end;
  SpanBox box{};
  span_bounding_box(first, end, &box);
  w.top = int16_t(box.top);
  w.left = int16_t(box.left);
  w.height = int16_t(box.bottom - box.top + 1);
  w.width = int16_t(box.right - box.left + 1);
  w.flags = word_flags;
  w.item_count = uint16_t(word_item_count(&w));
  word_range_copy(rec, w, uint16_t(ctx->pass_mask));
  rec->flags = uint8_t(known);
  rec->recognition_score = int16_t(pair);
}

// A spelling in records over the word in ctx->work: the end of the
// records, or null when the spelling does not fit the work buffer. The
// trial half is cleared before each spelling; *dirty holds how many of its
// records a spelling laid before may have written since the half was last
// cleared whole (-1: unknown), and no more are cleared: laying and scoring
// a spelling write none past its last record.
CharRecord* lay_spelling(PostprocContext* ctx, WordRecord* w, const uint8_t* text, int* mode, int* dirty) {
  const int room = int(ctx->work_middle - ctx->work);
  std::memset(ctx->work, 0, sizeof(CharRecord) * size_t(*dirty < 0 ? room : *dirty));
  CharRecord* end = spelling_to_records(ctx->work, ctx->work_middle, text, mode);
  *dirty = end ? int(end - ctx->work) : room;
  if (!end || end == ctx->work) return nullptr;
  if (!apply_aligned_spelling(ctx, w->first, w->end, ctx->work, end)) throw_error(kErrSpellingAlign);
  return end;
}

// Scores one form of a spelling laid over the word; the form's records
// are in ctx->work up to `end`.
int score_form(PostprocContext* ctx, WordRecord* w, const WordScoreRecord& current, const uint8_t* text,
               uint8_t kind, CharRecord* end, const ShapeStore* store, const SpellingChoice& choice) {
  const int s0 = choice.s0;
  if (kind & kSpellingNoImage) return 254;
  CharRecord* first = ctx->work;
  int known = kind & kSpellingKnown;
  if (set_spelling_word_breaks(first, text) > 0) {
    // A spelling that only parts the word where it already reads parted
    // is no new word.
    uint8_t a[kWordTextBytes], b[kWordTextBytes];
    chars_to_text(first, end, kTextOptions, reinterpret_cast<char*>(a), kWordTextBytes, ctx->wildcard_text);
    chars_to_text(w->first, w->end, kTextOptions, reinterpret_cast<char*>(b), kWordTextBytes,
                  ctx->wildcard_text);
    if (strcmp(reinterpret_cast<char*>(a), reinterpret_cast<char*>(b)) == 0) known = 0;
  }
  const uint16_t flags = uint16_t(known ? (w->flags | kLexWordFound) : (w->flags & ~kLexWordFound));
  for (CharRecord* p = first; p < end; ++p) {
    if (!(p->line_flags & kLineCorrected)) continue;
    const int got = shape_store_lookup(store, &p->top, &p->left, &p->height, &p->width, &p->ink_percent,
                                       &p->median_ink_row, p->code);
    if (got & 0x80) {
      WordRecord one{};
      one.first = p;
      one.end = p + 1;
      LetterScoring scoring;
      rerecognize_word_chars(&one, 1, 0);
    } else {
      p->flags |= kCharRescored;
      p->confidence = uint8_t(got);
    }
  }
  WordScoreRecord reading{};
  score_record(ctx, &reading, first, end, flags, known, pair_percent(ctx, text, text_len(text)));
  const int score = word_score(ctx, &current, &reading);
  return choice.capped(score, score < s0 || new_reading_fits_font(current, reading));
}

// The alternatives of an unknown word, tried over its image: the best
// replaces it when it reads better. Answers true when the word's node
// was replaced by the nodes of a re-split (the loop goes on at *next).
bool correct_word(PostprocContext* ctx, ListNode* node, NodePool* pool, const uint8_t* allowed, int T,
                  bool no_reread, int length, int pair, ListNode** next) {
  WordRecord* w = word_of(node);
  const uint32_t mode = ctx->mode;

  // a. How well the word reads as it stands.
  WordScoreRecord current{};
  score_record(ctx, &current, w->first, w->end, w->flags, 1, pair);
  bool well_read = false;
  if (length > 3 && word_score(ctx, nullptr, &current) >= T) {
    ++ctx->well_read_words;
    well_read = true;
  }

  // b. A long word holding the separator is split there first.
  const uint8_t* seps = reinterpret_cast<const uint8_t*>(ctx->separators ? ctx->separators : " ");
  const uint8_t* sep = text_find_word_char(w, seps);
  if (*sep && w->item_count > kResplitItems) {
    ListNode* before = node->prev;
    ListNode* after = node->next;
    const int made = split_words(w->first, w->end, pool, node, *sep);
    if (made < 0) {
      // The pool ran out: the word stays whole.
      while (node->next != after) {
        ListNode* extra = node->next;
        list_unlink(extra);
        node_pool_release(pool, extra);
      }
    } else if (made > 1) {
      list_unlink(node);
      node_pool_release(pool, node);
      *next = before->next;
      return true;
    }
    if (made == 1) {
      ListNode* extra = node->next;
      list_unlink(extra);
      node_pool_release(pool, extra);
    }
  }

  // c. The doubtful letters read again; the reading scored afresh.
  ++ctx->attempted_words;
  if (!no_reread) {
    LetterScoring scoring;
    rerecognize_word_chars(w, 1, 1);
  }
  score_record(ctx, &current, w->first, w->end, w->flags, 1, pair);
  const int s0 = word_score(ctx, nullptr, &current);

  // d. The alternatives.
  uint8_t** list = ctx->alternatives;
  const int count = suggest_words(ctx, w, list, ctx->alternatives_capacity, allowed);
  const bool lone_reject = w->item_count == 1 && (w->flags & kLexWordHasReject);
  auto usable = [&](int i) {
    return list[i] && list[i][0] && !(lone_reject && text_len(list[i]) < 2);
  };
  auto kind_of = [&](int i) { return list[i][text_len(list[i]) + 1]; };

  // e. Every box a new letter of some spelling stands in, scored once.
  int dirty = -1;
  ShapeStore* store = nullptr;
  if (count >= 2) {
    store = shape_store_create(kShapeBoxes);
    for (int i = 0; i < count && store; ++i) {
      if (!usable(i) || (kind_of(i) & kSpellingNoImage)) continue;
      int form = -1;
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && form <= 0) break;
        CharRecord* end = lay_spelling(ctx, w, list[i], &form, &dirty);
        if (!end) break;
        set_spelling_word_breaks(ctx->work, list[i]);
        for (CharRecord* p = ctx->work; p < end; ++p)
          if (p->line_flags & kLineCorrected)
            shape_store_add(store, p->top, p->left, p->height, p->width, p->code);
      }
    }
    shape_store_score(store);
  }

  // f, g. Each spelling in each of its forms scored; the best kept.
  SpellingChoice choice(s0);
  CharRecord* best_end = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!usable(i)) continue;
    const uint8_t kind = kind_of(i);
    int form = -1;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1 && form <= 0) break;
      CharRecord* end = lay_spelling(ctx, w, list[i], &form, &dirty);
      if (!end) break;
      const int score = score_form(ctx, w, current, list[i], kind, end, store, choice);
      const bool counts = score >= choice.threshold;
      if (counts && (mode & kModeCorrect)) clear_doubtful(ctx->work, end);
      if (counts)
        for (CharRecord* p = ctx->work; p < end; ++p) p->line_flags &= uint16_t(~kLineCorrected);
      if (choice.offer(score)) {
        const long n = end - ctx->work;
        std::memcpy(ctx->work_middle, ctx->work, sizeof(CharRecord) * size_t(n));
        best_end = ctx->work_middle + n;
      }
    }
  }
  shape_store_free(store);
  free_candidates(list, ctx->alternatives_capacity);

  // h. The best replaces the word when it reads better.
  if (!choice.any) return false;
  CharRecord* first = first_visible(w->first, w->end);
  if (!(mode & kModeWriteBack) && first < w->end) first->line_flags |= kLineCorrected;
  if (!choice.replaces()) return false;
  if (well_read || (choice.best >= T && length > 3)) ++ctx->good_words;
  ++ctx->checked_words;
  ++ctx->found_words;
  font_stats_swap_reading(ctx, w->first, int(w->end - w->first), ctx->work_middle,
                          int(best_end - ctx->work_middle));
  ++ctx->corrected_words;
  if (mode & kModeWriteBack) {
    CharRecord* b = ctx->work_middle;
    b->line_flags |= kLineCorrected;
    for (CharRecord* p = b; p < best_end; ++p)
      if (p->line_flags & kLineWordStart) p->line_flags |= kLineCorrected;
    ListNode* after = node->next;
    replace_word_chars(ctx, w->first, w->end, b, best_end, pool, node);
    if (node_pool_is_free(node)) {
      *next = after;
      return true;
    }
  }
  return false;
}

}  // namespace

void word_dict_correct(PostprocContext* ctx, ListNode* words, NodePool* pool) {
  const EngineState& e = engine_state();
  // The engine keeps no allowed-character string per block: the job's
  // string in force stands for every block.
  const uint8_t* allowed = allowed_string();
  const int T = e.page_dpi < 250 ? 60 : 100;
  const uint32_t mode = ctx->mode;
  const bool no_reread = (mode & kModeRereadAny) && (mode & kModeRereadAll) == kModeRereadAll;
  uint8_t* text = ctx->text;

  for (ListNode* node = words->next; node != words;) {
    ListNode* next = node->next;
    WordRecord* w = word_of(node);
    // 1. The word's text.
    const int length = write_text(ctx, w->first, w->end, text, ctx->text_capacity);
    const int pair = pair_percent(ctx, text, length);
    bool from_doc = false;

    if (!(w->flags & kWordSkipToTail)) {
      // 2. Checked.
      CharRecord* first = first_visible(w->first, w->end);
      if (first < w->end) {
        first->line_flags |= kLineNotInDictionary;
        if (mode & kModeMarkChecked) first->line_flags |= kLineCheckedMark;
      }
      // 3. Accepted by the document word list or the dictionary.
      const uint8_t* end = text + length;
      const uint8_t* s = text_skip_openers(text, end);
      const uint8_t* t = text_back_over_closers(s, end);
      bool accepted = false, looked_up = false;
      if (doc_list_lookup(ctx->doc_list, text) > 0) {
        accepted = from_doc = true;
      } else if (t - s >= kLongWord) {
        w->flags |= kLexWordClassOther;
      } else {
        looked_up = true;
        accepted = word_in_lexicon(ctx, text) ||
                   ((s != text || t != end) && word_in_lexicon_trimmed(ctx, text));
      }
      // 4. A capital inside a sentence read from a case set.
      if (accepted && looked_up && node != words->next) word_sentence_case(ctx, w, text);

      if (accepted) {
        // 5. Accepted: found, no longer doubtful.
        w->flags = uint16_t((w->flags & ~kLexWordClassText) | kLexWordFound);
        if (from_doc) w->flags |= kWordFromDocList;
        if ((mode & kModeCorrect) && first < w->end) {
          first->line_flags &= uint16_t(~kLineNotInDictionary);
          clear_doubtful(w->first, w->end);
        }
      } else if (mode & kModeDictionary) {
        CharRecord* lead = first_visible(w->first, w->end);
        const bool odd_start =
            lead < w->end && (lead->code == kCodeReject || (lead->line_flags & kLineUncertain));
        if ((w->item_count >= 2 || odd_start) && word_skip_class(ctx, w) == 0 &&
            w->item_count <= kMostItems && !(w->flags & (kLexWordFinalHyphen | kLexWordDigits))) {
          ListNode* resume = next;
          if (correct_word(ctx, node, pool, allowed, T, no_reread, length, pair, &resume)) {
            node = resume;
            continue;
          }
          next = node->next;
        }
      }
    }

    // 6. A found word that reads well counts as well read and good.
    if ((w->flags & kLexWordFound) && !(w->flags & kWordNoWellRead) && length > 3) {
      WordScoreRecord rec{};
      score_record(ctx, &rec, w->first, w->end, w->flags, 1, pair);
      if (holds_several(w) || word_score(ctx, nullptr, &rec) >= T) {
        ++ctx->well_read_words;
        ++ctx->good_words;
        if (mode & kModeCorrect) clear_doubtful(w->first, w->end);
        CharRecord* first = first_visible(w->first, w->end);
        if ((w->flags & kWordFromDocList) && (mode & kModeMarkChecked) && first < w->end)
          first->line_flags |= kLineCheckedMark;
      }
    }
    node = next;
  }
}
