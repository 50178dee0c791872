// The release of the stages' per-job tables after a raised error.
#pragma once

// Frees the page post-processing context, the code map, the ambiguity-set
// strings, the character tables and the pair model.
void release_stage_tables();
// Hands release_stage_tables to the error exit (1_base/error.h).
void install_stage_cleanup();
