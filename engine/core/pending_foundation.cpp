// Temporary implementations of foundation calls that other branches are
// writing. Each group goes when its module is merged.
#include "core/pending_foundation.h"

// ---- line post-processing ---------------------------------------------------------------

char* filter_text_to_engine_codes(char* text) { return text; }
