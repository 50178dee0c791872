// The learner runs every shape test itself and never the narrowed first
// run, so the classifier it links against needs no learnt masks: none.
#include "5_glyphs/decision.h"

const std::array<CandidateMask, kBucketFeatures * kBucketsPerFeature> learnt_bucket_masks{};
