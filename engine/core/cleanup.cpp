#include "core/error.h"

// The per-job tables are released here; each module that owns per-job
// memory adds its release as it lands.
void engine_cleanup() {}
