// Walking the visible records of the character buffer.
#pragma once

#include "1_base/records.h"

// A record that the buffer walks visit: not empty (code 0), not a newline,
// not a gap record (238) and not deleted.
bool char_is_visible(const CharRecord* record);
// The first visible record after p and before end; end when there is none.
CharRecord* char_next_visible(CharRecord* p, CharRecord* end);
const CharRecord* char_next_visible(const CharRecord* p, const CharRecord* end);
