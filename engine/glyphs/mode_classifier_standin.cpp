// STAND-IN for the mode classifier until it lands: it reads no glyph, so
// the modes retry family tries every repair it is allowed and ends without
// a code. The mode classifier's own source replaces this file.
#include "glyphs/mode_classifier.h"

int classify_glyph_mode(CharRecord*, int, PageStats*, int) { return 0; }
