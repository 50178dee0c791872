// Stand-ins for passes that later work fills in. Each answers as the
// finished pass does on a line it has nothing to change; the owning work
// deletes its entry here.
#include "lexicon/word_passes.h"
#include "lines/char_joining.h"

// ---- joining and re-segmentation: nothing to join ------------------------------------
void refit_line_words(LineContext*) {}
