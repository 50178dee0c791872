/*
 * Filters character records for buffer walks and steps to the next visible one; the const overload
 * reuses the mutable loop, which only reads records.
 */
#include "2_records/char_visible.h"

#include "2_records/char_tables.h"

bool char_is_visible(const CharRecord* r) {
  return r->code != 0 && r->code != kCodeLineEnd && r->code != kCodeVerticalRule &&
         !(r->line_flags & kLineDeleted);
}

CharRecord* char_next_visible(CharRecord* p, CharRecord* end) {
  for (++p; p < end; ++p)
    if (char_is_visible(p)) return p;
  return end;
}

const CharRecord* char_next_visible(const CharRecord* p, const CharRecord* end) {
  return char_next_visible(const_cast<CharRecord*>(p), const_cast<CharRecord*>(end));
}
