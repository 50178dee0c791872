// Stand-ins for line passes that later work fills in. Each answers as the
// finished pass does on a line it has nothing to change; the owning work
// deletes its entry here.
#include "lines/fixed_pitch.h"

// ---- fixed pitch: every line is proportional ----------------------------------------

void pitch_word_breaks(LineContext*, LineCharRecord*, int) {}
int detect_fixed_pitch(LineContext*, LineCharRecord*, int) { return 0; }
