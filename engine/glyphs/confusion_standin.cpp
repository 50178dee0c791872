// Until the confusion verifier lands, the class pass accepts its winner
// unchanged. This file goes when the verifier is built.
#include "glyphs/confusion.h"

int decide_top_two(TemplateCandidate*) { return 1; }
