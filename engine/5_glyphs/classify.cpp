// Classification control (see classify.h): the page glyph store, the accent
// splits, the retry families, the similar-glyph search and the stroke-cut
// split, the result checks and the filing of the glyph in the store.
#include "5_glyphs/classify.h"

#include <cstring>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_glyph_store.h"
#include "2_records/page_stats.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/glyph_reshape.h"
#include "4_shapes/shape_inputs.h"
#include "5_glyphs/decision.h"
#include "5_glyphs/mode_classifier.h"
#include "5_glyphs/retry.h"
#include "5_glyphs/templates.h"

namespace {

constexpr uint32_t kFromStore = 0x10000;
constexpr uint32_t kFromSimilar = 0x20000000;
constexpr uint32_t kFromReclassified = 0x04000000;
constexpr uint32_t kNotchFilled = 0x4;

uint16_t class_of(int code) {
  if (code < -1 || code + 1 >= kCharClassEntries) return 0;
  return char_class_table[static_cast<size_t>(code + 1)];
}
bool allowed(int code) { return code != 0 && !(class_of(code) & kClassNotAllowed); }

bool has_member(int code, int wanted) {
  if (code == wanted) return true;
  const uint8_t* m = set_member_string(code);
  if (m == nullptr) return false;
  for (; *m; ++m)
    if (*m == wanted) return true;
  return false;
}

// Takes h out of its ring as a ring of its own.
void ring_detach(GlyphHolder* h) {
  h->prev->next = h->next;
  h->next->prev = h->prev;
  h->next = h->prev = h;
}

// Appends ring b behind the last holder of ring a.
void ring_splice(GlyphHolder* a, GlyphHolder* b) {
  GlyphHolder* a_last = a->prev;
  GlyphHolder* b_last = b->prev;
  a_last->next = b;
  b->prev = a_last;
  b_last->next = a;
  a->prev = b_last;
}

void copy_glyph(GlyphHolder* to, const GlyphImage* from) {
  to->glyph_image->header = from->header;
  const long bytes = long{from->header.rows} * from->header.bytes_per_row;
  if (bytes > 0 && bytes <= kGlyphRecordBitmapBytes)
    std::memcpy(to->glyph_image->header.bits(), from->header.bits(), static_cast<size_t>(bytes));
}

// The median ink row and ink percent of the glyph into the record.
void ink_from_glyph(CharRecord* r, GlyphImage* g) {
  r->median_ink_row = static_cast<uint8_t>(glyph_ink_stats(g));
  r->ink_percent = g->header.ink_percent;
}

// The accent a classified piece shows: '.' and sets with '.' count as the
// ring accent; 0 when it is no accent the language allows.
int accent_of_piece(const CharRecord& r) {
  int accent;
  if (has_member(r.code, '.'))
    accent = 133;
  else
    accent = accent_mark_of(r);
  return allowed(accent) ? accent : 0;
}

int accent_piece_flags(const GlyphImage* g) {
  return g->header.rows >= 8 || g->header.width >= 8 ? 0xF6 : 0xF0;
}

GlyphHolder* classify_or_self(GlyphHolder* h, int mode, int flags, PageStats* stats, int extra) {
  GlyphHolder* r = classify_glyph(h, mode, flags, stats, extra);
  return r ? r : h;
}

bool mode_accepts(int mode, int code) {
  if (code == 0) return true;
  switch (mode) {
    case kClassifyLetterOrDigit:
      return (class_of(code) & 0x7) != 0;
    case kClassifyAccentBody:
      return (class_of(code) & (kClassAccentedForms | kClassLStroke)) != 0;
    case kClassifyAccent:
      if (allowed(133) && has_member(code, '.')) return true;
      return (class_of(code) & kClassAccent) != 0;
    default:
      return true;
  }
}

// The letters the pieces of a cut glyph read as, in order, match the
// ligature's letters (a piece may be a ligature itself, or a set that holds
// the letter).
bool pieces_read_as(GlyphHolder* ring, const LigatureEntry& ligature) {
  const int count = static_cast<int>(ligature.count);
  int at = 0;
  GlyphHolder* h = ring;
  do {
    const int code = h->char_record->code;
    if (const LigatureEntry* inner = code_ligature(code)) {
      for (uint32_t k = 0; k < inner->count; ++k, ++at)
        if (at >= count || inner->letters[k] != ligature.letters[at]) return false;
    } else {
      if (at >= count || !has_member(code, static_cast<uint8_t>(ligature.letters[at]))) return false;
      ++at;
    }
    h = h->next;
  } while (h != ring);
  return at == count;
}

// Ink in rows [r0, r1) and columns [c0, c1) of a glyph.
bool ink_in(const GlyphImage* g, int r0, int r1, int c0, int c1) {
  const int bytes = g->header.bytes_per_row;
  for (int r = r0; r < r1 && r < g->header.rows; ++r)
    for (int c = c0; c < c1 && c < g->header.width; ++c)
      if (g->bitmap[r * bytes + c / 8] & (0x80 >> (c % 8))) return true;
  return false;
}

// A ligature's glyph is as wide as its letters and shows them: with the
// f's full height as the measure, fi, fl and ff stay narrower than 0.9 of
// it, ffi and ffl are at least 0.75 of it wide; its first letter, an f,
// has ink in the top fifth of its left quarter, and its last letter (the
// i's dot, the l's stem, the f's hook) ink above the x-height in its right
// quarter. Two letters touching (f and o, t and h, w and i) fail one of
// these.
bool ligature_shape_fits(const GlyphImage* glyph, const LigatureEntry& ligature) {
  const int rows = glyph->header.rows;
  const int width = glyph->header.width;
  const bool wide_enough =
      ligature.count >= 3 ? 4 * width >= 3 * rows : 10 * width < 9 * rows;
  return wide_enough && ink_in(glyph, 0, (rows + 4) / 5, 0, (width + 3) / 4) &&
         ink_in(glyph, 0, (rows * 3 + 9) / 10, width - (width + 3) / 4, width);
}

// Whether two readings (codes or sets) have a character in common; the
// second shapes of a and g count as a and g.
bool readings_agree(int a, int b) {
  auto plain = [](int c) { return c == kCodeSecondA ? 'a' : c == kCodeSecondG ? 'g' : c; };
  auto members = [&](int code, int* out) {
    const uint8_t* m = set_member_string(code);
    if (m == nullptr) {
      out[0] = plain(code);
      return 1;
    }
    int n = 0;
    for (; *m && n < 8; ++m) out[n++] = plain(*m);
    return n;
  };
  int ma[8], mb[8];
  const int na = members(a, ma), nb = members(b, mb);
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j)
      if (ma[i] == mb[j]) return true;
  return false;
}

// What the page says of its stored glyphs: for each entry, how many of its
// matches the template pass read, and how many of those it read otherwise.
struct StoreVotes {
  uint16_t id = 0;
  int16_t code = 0;
  uint16_t read = 0;
  uint16_t against = 0;
};
// One slot per id modulo the table size: a page files hundreds of glyphs,
// and two live glyphs sharing a slot would keep clearing each other's votes.
StoreVotes store_votes[1024];
int store_votes_last_id = 0;  // ids grow until the store starts afresh

// The votes kept for a stored glyph; they start afresh when the slot held
// another glyph or the store started afresh.
StoreVotes& votes_for(const StoredGlyph* entry) {
  const int last_id = glyph_store_current_id();
  if (last_id < store_votes_last_id)
    for (StoreVotes& old : store_votes) old = StoreVotes{};
  store_votes_last_id = last_id;
  StoreVotes& v = store_votes[entry->id % 1024];
  if (v.id != entry->id || v.code != entry->code) v = StoreVotes{entry->id, entry->code, 0, 0};
  return v;
}

bool outvoted(const StoreVotes& v) { return v.read >= 3 && 2 * v.against > v.read; }

bool small_letter_to_tighten(int code) {
  static const char kShapes[] = "aceos48";
  for (const char* p = kShapes; *p; ++p)
    if (has_member(code, *p)) return true;
  return false;
}

// The shape tests work in scratch images that the recognition set-up
// provides; a classification that finds none (a test, a caller outside a
// recognition pass) gives them this module's own.
void classify_ensure_shape_buffers() {
  static GlyphImage scratch[3];
  static CrossingBlock crossings;
  ShapeTestInputs& in = shape_test_inputs();
  if (in.scratch_glyph_a == nullptr) in.scratch_glyph_a = &scratch[0];
  if (in.scratch_glyph_b == nullptr) in.scratch_glyph_b = &scratch[1];
  if (in.scratch_glyph_c == nullptr) in.scratch_glyph_c = &scratch[2];
  if (in.scratch_crossings == nullptr) in.scratch_crossings = &crossings;
}

}  // namespace

bool store_entry_contradicted(const StoredGlyph* hit, const GlyphImage* glyph) {
  if (engine_state().template_sets == 0 || hit->id == 0) return false;
  template_classify(glyph, 1, 2, 4);
  const int reading = template_set_state().template_results[0].result_code;
  if (reading == 0) return false;
  StoreVotes& v = votes_for(hit);
  ++v.read;
  if (!readings_agree(reading, hit->code)) ++v.against;
  return outvoted(v);
}

bool store_entry_outvoted(const StoredGlyph* entry) {
  return entry->id != 0 && outvoted(votes_for(entry));
}

// An accent split off a letter's body rides with that letter.
bool pieces_are_letters(GlyphHolder* ring) {
  GlyphHolder* h = ring;
  do {
    const int code = h->char_record->code;
    if (!(class_of(code) & 0x7) && !code_ligature(code) &&
        !(h != ring && (class_of(code) & kClassAccent)))
      return false;
    h = h->next;
  } while (h != ring);
  return true;
}

bool ligature_fits(const GlyphImage* glyph, int code) {
  const LigatureEntry* ligature = code_ligature(code);
  return ligature && ligature_shape_fits(glyph, *ligature);
}

GlyphHolder* classify_glyph(GlyphHolder* holder, int mode, int flags, PageStats* stats, int extra) {
  classify_ensure_shape_buffers();
  BlockHeader* mark = page_heap_top();
  CharRecord* caller_record = holder->char_record;
  const int16_t preset = caller_record->code;
  *caller_record = CharRecord{};
  caller_record->code = preset;
  const CharBufferModule& buffer = char_buffer_state();
  const EngineState& engine = engine_state();

  // A large glyph is halved into a work block.
  GlyphHolder* work = holder;
  {
    const BitImage& g = holder->glyph_image->header;
    if (g.rows >= 64 || g.width >= 64) {
      GlyphHolder* copy = heap_alloc_blocks(1);
      if (copy == nullptr || glyph_reduce_to_64(copy->glyph_image, holder->glyph_image) == 0) {
        page_heap_pop_to(mark);
        caller_record->code = 0;
        return nullptr;
      }
      copy->char_record->code = preset;
      caller_record->code = 0;
      work = copy;
    }
  }
  GlyphImage* glyph = work->glyph_image;
  const int rows = glyph->header.rows;
  const int width = glyph->header.width;

  GlyphHolder* result = nullptr;
  bool stroke_done = false;
  StoredGlyph* entry = nullptr;
  bool store_it = false;
  uint16_t verify_id = 0;

  if (rows < 2 || width < 2 || (rows == 2 && width == 2)) {
    work->char_record->code = kCodeSpeck;
    result = work;
  } else {
    if (flags & (kClassifySimilar | kClassifyStoreFile | kClassifyStoreLookup)) {
      entry = glyph_store_new_entry(&glyph->header);
      store_it = (flags & kClassifyStoreFile) != 0;
    }
    if (flags & kClassifyStoreLookup) {
      ++stats->store_lookups;
      StoredGlyph* hit = glyph_store_lookup(entry);
      if (hit && (hit->hits >= 2 || (flags & kClassifyFirstReuse)) &&
          store_entry_contradicted(hit, glyph)) {
        glyph_store_unlink(hit);
        glyph_store_free_entry(hit);
        hit = nullptr;
      }
      if (hit && (hit->hits >= 2 || (flags & kClassifyFirstReuse))) {
        CharRecord* r = work->char_record;
        r->flags = kFromStore;
        char_init_from_glyph(r, hit);
        ink_from_glyph(r, glyph);
        store_it = false;
        result = work;
      } else {
        if (hit && (flags & kClassifyRepairs)) verify_id = hit->id;
        ++stats->store_refusals;
      }
    }
    if (!result && verify_id == 0 && (engine.language_bits & ~0x3) &&
        (flags & kClassifyAccentSplit)) {
      result = classify_accent_split(work, stats);
      if (!result && (flags & kClassifyStoreLookup) && entry)
        result = classify_accent_by_store(entry, work, flags, stats);
    }
    if (!result && (flags & (kClassifyModeBits | kClassifyRepairs)) != 0) {
      work->stored_glyph = entry;
      const bool templates = engine.template_sets != 0;
      if (templates && glyph_size_allows_kind(rows, width, 0)) {
        result = retry_glyph_modes(work, mode, stats, flags | 0x10000);
      } else {
        result = retry_glyph_decision(work, mode, flags, stats);
        if (result) {
          result->char_record->confidence = 84;
        } else if (templates && glyph_size_allows_kind(rows, width, 2)) {
          result = retry_glyph_modes(work, mode, stats, 0x10010);
        }
      }
      if (result && result->char_record->median_ink_row == 0) {
        GlyphImage twin;
        glyph_transpose(&twin, glyph);
        CurrentGlyphState& cg = current_glyph_state();
        cg.current_glyph = cg.base_glyph = glyph;
        cg.current_glyph_t = cg.base_glyph_t = &twin;
        set_current_glyph();
        result->char_record->median_ink_row = glyph->header.median_ink_row;
        cg = CurrentGlyphState{};
      }
    }
    if (!result && (flags & kClassifySimilar) && entry) {
      entry->id = static_cast<uint16_t>(extra);
      int distance = 0;
      StoredGlyph* s = glyph_store_find_similar(entry, &distance);
      if (s) {
        ++stats->similar_store_hits;
        CharRecord* r = work->char_record;
        r->flags = kFromSimilar;
        r->font_class = static_cast<int16_t>(distance);
        char_init_from_glyph(r, s);
        ink_from_glyph(r, glyph);
        result = work;
      }
      entry->id = 0;
    }
    if (!result && (flags & kClassifyStrokeCut)) {
      if (work != holder) {
        // The reduced copy goes; the split works on the caller's glyph.
        work->char_record->code = 0;
        work = holder;
      }
      const int depth = (flags & kClassifyRecursion) ? extra : 0;
      result = classify_stroke_cut_split(flags, holder, mode, depth, stats);
      stroke_done = true;
    }
  }

  // Result checks.
  if (result) {
    CharRecord* r = result->char_record;
    if ((r->flags & (kRecordFromTemplates | kFromReclassified)) && !stroke_done &&
        (r->code == 'd' || r->code == '9' || r->code == '4' || r->code == 'F' || r->code == 'k')) {
      const int depth = (flags & kClassifyRecursion) ? extra : 0;
      GlyphHolder* split = classify_stroke_cut_split(flags, work, mode, depth, stats);
      if (split && split->char_record->code != '(' && split->char_record->code != 'C') {
        result = split;
        r = result->char_record;
      }
    }
    // A ligature reading stands only for a ligature: the glyph has its
    // width, and cut along its strokes its pieces read as its letters.
    // Otherwise it is two touching letters (f and o, t and h): the cut
    // pieces are taken when they read as letters, else the glyph goes to
    // the queue's cut passes as a reject.
    const LigatureEntry* ligature = code_ligature(r->code);
    if (ligature && (r->flags & (kRecordFromTemplates | kFromReclassified)) && !stroke_done) {
      BlockHeader* before = page_heap_top();
      const int depth = (flags & kClassifyRecursion) ? extra : 0;
      GlyphHolder* split = classify_stroke_cut_split(flags, work, mode, depth, stats);
      const bool fits = ligature_shape_fits(glyph, *ligature);
      if (split && !pieces_read_as(split, *ligature) && pieces_are_letters(split)) {
        result = split;
        r = result->char_record;
      } else {
        if (split) page_heap_pop_to(before);
        if (!fits) result = nullptr;
      }
    }
    // An accent piece: the templates read only plain signs here (an acute
    // accent as an apostrophe), and the marks test's answer, kept as the
    // second code, names the accent.
    if (result && mode == kClassifyAccent && !mode_accepts(mode, r->code) && r->alt_code != 0 &&
        (class_of(r->alt_code) & kClassAccent)) {
      r->code = r->alt_code;
      r->alt_code = 0;
      r->member_mask = static_cast<uint8_t>(set_full_mask(r->code));
      r->flags = (r->flags & ~kRecordFromTemplates) | kRecordDoubtful;
    }
    if (result && !mode_accepts(mode, r->code)) result = nullptr;
  }
  if (result) {
    const CharRecord* r = result->char_record;
    if (!buffer.first_of_two_passes) {
      if (holder_ring_count(result) > 1 || (r->flags & kNotchFilled)) store_it = false;
    } else if (buffer.second_pass_active) {
      store_it = false;
    }
  } else {
    // Popping frees the reduced copy: from here on only the caller's
    // holder is valid.
    page_heap_pop_to(mark);
    work = holder;
    glyph = holder->glyph_image;
    *caller_record = CharRecord{};
    if (!(buffer.first_of_two_passes && !buffer.second_pass_active)) store_it = false;
  }

  CharRecord* final_record = result ? result->char_record : caller_record;
  if (verify_id != 0) {
    StoredGlyph* v = glyph_store_find_id(verify_id);
    if (v) {
      if ((result && holder_ring_count(result) > 1) || final_record->code != v->code) {
        glyph_store_unlink(v);
        glyph_store_free_entry(v);
      } else {
        final_record->glyph_id = v->id;
        final_record->confidence = v->confidence;
        final_record->flags |= kFromStore;
        store_it = false;
        if (final_record->median_ink_row == 0)
          final_record->median_ink_row = static_cast<uint8_t>(glyph_ink_stats(glyph));
        const int a = final_record->style_slant;
        const int b = v->style_slant;
        if ((a & 0x70) && (b & 0x70) && (a & 0x70) != (b & 0x70)) {
          final_record->style_slant = static_cast<uint8_t>(a & ~0x70);
          v->style_slant = static_cast<uint8_t>(b & ~0x70);
        }
        const int sa = final_record->style_slant & 0xF;
        const int sb = v->style_slant & 0xF;
        if (sa - sb > 3 || sb - sa > 3) {
          final_record->style_slant &= static_cast<uint8_t>(~0xF);
          v->style_slant &= static_cast<uint8_t>(~0xF);
        }
      }
    }
  }

  if (entry) {
    const bool small = entry->rows < 9 && entry->width < 9;
    const int code = final_record->code;
    const bool thin_stroke =
        (code == 'i' || code == kSetL1 || code == kSetLI1) && entry->width < 7 && entry->rows > 20;
    if (!store_it || (small && !(final_record->flags & kRecordDoubtful)) || thin_stroke) {
      glyph_store_free_entry(entry);
    } else {
      if (entry->rows < 15 && entry->width < 15 && small_letter_to_tighten(code)) {
        stored_glyph_rebuild_inner_mask(entry, 0, 0, entry->rows, entry->width);
        stored_glyph_rebuild_outer_mask(entry, 0, 0, entry->rows, entry->width);
      }
      entry->code = final_record->code;
      entry->alt_code = final_record->alt_code;
      entry->style_slant = final_record->style_slant;
      entry->member_mask = final_record->member_mask;
      entry->shape_detail = final_record->shape_detail;
      entry->confidence = (final_record->flags & (kRecordFromTemplates | kFromReclassified))
                              ? final_record->confidence
                              : 84;
      glyph_store_insert(entry, 0);
      if (final_record->glyph_id == 0) final_record->glyph_id = entry->id;
    }
    // The entry may move once it is filed; nobody keeps its address.
    holder->stored_glyph = nullptr;
    work->stored_glyph = nullptr;
  }
  return result;
}

GlyphHolder* classify_accent_split(GlyphHolder* holder, PageStats* stats) {
  BlockHeader* mark = page_heap_top();
  GlyphHolder* body = heap_alloc_blocks(2);
  if (body == nullptr) return nullptr;
  GlyphHolder* accent = body->next;
  ring_detach(accent);
  copy_glyph(body, holder->glyph_image);
  const int rows = holder->glyph_image->header.rows;
  auto fail = [&]() -> GlyphHolder* {
    page_heap_pop_to(mark);
    return nullptr;
  };
  if (!glyph_split_at_blank_row(accent->glyph_image, body->glyph_image)) return fail();
  if (percent_of(body->glyph_image->header.rows, rows) <= 50) return fail();
  body->glyph_image->header.flags |= kBitImageSplitPiece;
  accent->glyph_image->header.flags |= kBitImageSplitPiece;

  GlyphHolder* accent_ring = classify_or_self(accent, kClassifyAccent,
                                              accent_piece_flags(accent->glyph_image), stats, 0);
  const int mark_code = accent_of_piece(*accent_ring->char_record);
  if (mark_code == 0) return fail();
  GlyphHolder* body_ring = classify_glyph(body, kClassifyAccentBody, 0xF6, stats, 0);
  if (body_ring == nullptr) return fail();
  CharRecord* b = body_ring->char_record;
  if (class_of(b->code) & kClassLStroke) b->code = 199;
  if (!allowed(accent_compose_for(*b, mark_code))) return fail();
  ++stats->accent_blank_splits;
  ring_splice(body_ring, accent_ring);
  return body_ring;
}

GlyphHolder* classify_accent_by_store(StoredGlyph* entry, GlyphHolder* holder, int,
                                      PageStats* stats) {
  int offset = 0;
  StoredGlyph* letter = glyph_store_find_body_in(entry, &offset);
  if (letter == nullptr) return nullptr;
  const uint16_t letter_id = letter->id;
  BlockHeader* mark = page_heap_top();
  GlyphHolder* body = heap_alloc_blocks(2);
  if (body == nullptr) return nullptr;
  GlyphHolder* accent = body->next;
  ring_detach(accent);
  auto fail = [&]() -> GlyphHolder* {
    page_heap_pop_to(mark);
    return nullptr;
  };
  copy_glyph(accent, holder->glyph_image);
  stored_glyph_cut_body(&accent->glyph_image->header, offset, letter);
  if (glyph_ink_bounds(accent->glyph_image, accent->glyph_image) == 0) return fail();
  accent->glyph_image->header.flags |= 0x8000;
  GlyphHolder* accent_ring = classify_glyph(accent, kClassifyAccent,
                                            accent_piece_flags(accent->glyph_image), stats, 0);
  if (accent_ring == nullptr) return fail();
  // The accent's classification may have made room in the store.
  letter = glyph_store_find_id(letter_id);
  if (letter == nullptr) return fail();
  const int mark_code = accent_of_piece(*accent_ring->char_record);
  if (mark_code == 0) return fail();
  CharRecord* b = body->char_record;
  char_init_from_glyph(b, letter);
  if (class_of(b->code) & kClassLStroke) b->code = 199;
  if (!allowed(accent_compose_for(*b, mark_code))) return fail();
  if ((has_member(b->code, 'o') || has_member(b->code, 155)) &&
      (mark_code == 130 || mark_code == 131 || mark_code == 133)) {
    GlyphHolder* whole = heap_alloc_blocks(1);
    if (whole) {
      copy_glyph(whole, holder->glyph_image);
      GlyphHolder* r = classify_glyph(whole, kClassifyAny, 0xF4, stats, 0);
      if (r) return r;
    }
  }
  ++stats->accent_store_splits;
  // The body's image: the stored letter's bits at the glyph's place.
  const BitImage& g = holder->glyph_image->header;
  BitImage& h = body->glyph_image->header;
  h = g;
  h.flags |= 0x4000;
  h.top = static_cast<int16_t>(g.top + (offset << g.scale_shift));
  h.rows = letter->rows;
  h.width = letter->width;
  h.bytes_per_row = letter->bytes_per_row;
  h.size = static_cast<uint16_t>(letter->rows * letter->bytes_per_row);
  std::memcpy(h.bits(), stored_glyph_row(letter, 0), h.size);
  ink_from_glyph(b, body->glyph_image);
  ring_splice(body, accent_ring);
  return body;
}

GlyphHolder* classify_stroke_cut_split(int flags, GlyphHolder* holder, int mode, int depth,
                                       PageStats* stats) {
  if ((flags & kClassifyRecursion) && depth > 12) return nullptr;
  BlockHeader* mark = page_heap_top();
  GlyphHolder* left = heap_alloc_blocks(2);
  if (left == nullptr) return nullptr;
  GlyphHolder* right = left->next;
  ring_detach(right);
  std::memcpy(left->glyph_image, holder->glyph_image, sizeof(GlyphImage));
  if (!glyph_find_stroke_cuts(left->glyph_image, right->glyph_image)) {
    page_heap_pop_to(mark);
    return nullptr;
  }
  ++stats->stroke_cut_splits;
  left->glyph_image->header.flags |= kBitImageCutAlongPath;
  right->glyph_image->header.flags = kBitImageCutAlongPath;
  GlyphHolder* left_ring = classify_or_self(left, mode, flags & ~kClassifyStrokeCut, stats, depth);
  GlyphHolder* right_ring =
      classify_or_self(right, mode, flags | kClassifyRecursion, stats, depth + 1);
  ring_splice(left_ring, right_ring);
  GlyphHolder* h = left_ring;
  do {
    if (h->char_record->code != 0 && h->char_record->code != kCodeSpeck) return left_ring;
    h = h->next;
  } while (h != left_ring);
  page_heap_pop_to(mark);
  return nullptr;
}

int glyph_size_allows_kind(int height, int width, int kind) {
  if (kind < 0 || kind > 3 || height < 0 || width < 0) return 0;
  int row = height / 4;
  int column = width / 4;
  if (row > 15) row = 15;
  if (column > 15) column = 15;
  const uint16_t word = engine_state().metric_tables[kind * 2 + 1][row];
  return (word >> (15 - column)) & 1;
}
