// The drop capital of a block: not taken until its classification is
// wired in with the recognition driver.
#include "core/line_finding.h"

int take_drop_capital(int, int) { return 0; }
