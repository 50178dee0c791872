// Stand-in for underline removal until it lands: no underline is found.
#include "glyphs/underline.h"

int erase_underline(BitImage*, int, int, int, int, int32_t*, int) { return 0; }
