// Stand-in for the per-set resolvers until they land: every set stays
// undecided, so it prints as its display name.
#include "lines/resolvers.h"

int resolve_set_code(int, LineCharRecord*, LineContext*) { return -1; }
