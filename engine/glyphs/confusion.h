// The confusion verifier: weighs the template classifier's winner against
// its nearest rival of another code, and checks the winner's shape facts.
#pragma once

struct TemplateCandidate;

// Called by the class pass with its three best entries; may rewrite entry 0.
// 1: accept (entry 0 as it now stands), 0: refuse the template result.
int decide_top_two(TemplateCandidate* results);
