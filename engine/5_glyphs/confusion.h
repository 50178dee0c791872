// The confusion verifier: weighs the template classifier's winner against
// its nearest rival of another code, and checks the winner's shape facts.
//
// Both read only the current glyph (3_geometry/current_glyph.h), which the
// caller has installed, and the line under work (1_base/line_geometry.h).
// Every measure is an integer; a rule whose divisor would be zero does not
// fire.
#pragma once

struct TemplateCandidate;

// Called by the class pass with its three best entries; may rewrite entry 0
// (class, distance and variant of the rival, or a substitute result_code).
// 1: accept (entry 0 as it now stands), 0: refuse the template result.
int decide_top_two(TemplateCandidate* results);

// Tests the winner's code against shape facts that the code must show.
// rival_close: the rival's distance is within its own threshold. *out_code
// receives a substitute code or 0. 1 accept, 0 refuse. May set the current
// glyph's style output to 4.
int verify_char_shape(int code, int rival_close, int* out_code);
