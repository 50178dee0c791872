// Stand-ins for the sign, stray, stacked-line and style passes until they
// land: every line keeps its records as they are.
#include "lines/sign_passes.h"

int attach_accent_marks(LineContext*, LineCharRecord*, int n) { return n; }
int drop_specks_and_strays(LineContext*, LineCharRecord*, int n) { return n; }
int reorder_stacked_chars(LineContext*, LineCharRecord*, int) { return 0; }
void fix_marks_and_underscores(LineContext*) {}
int drop_space_records(LineContext*) { return 0; }
int validate_underlines(LineContext*) { return 0; }
void apply_pending_alternatives(LineContext*) {}
int word_style_vote(LineContext*, int, int, int) { return 0; }
void clear_minor_italic(LineContext*, int, int) {}
