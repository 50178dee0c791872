// PENDING: the shape tests that have not been written yet.
//
// Each answers "does not apply" (a negative value), which the test
// contract allows: the decision classifier passes over it and records
// nothing. A test's definition is deleted from this file when its own
// source file lands; the file goes when it is empty.
#include "shapes/shape_rules.h"
#include "shapes/shape_table.h"

int shape_rule_cap_t() { return kRuleNotApplicable; }  // entry 39
int shape_rule_cap_a() { return kRuleNotApplicable; }  // entry 40
int shape_rule_cap_e() { return kRuleNotApplicable; }  // entry 41
int shape_rule_cap_n() { return kRuleNotApplicable; }  // entry 42
int shape_rule_cap_r() { return kRuleNotApplicable; }  // entry 43
int shape_rule_cap_h() { return kRuleNotApplicable; }  // entry 44
int shape_rule_cap_l() { return kRuleNotApplicable; }  // entry 45
int shape_rule_cap_d() { return kRuleNotApplicable; }  // entry 46
int shape_rule_cap_m() { return kRuleNotApplicable; }  // entry 47
int shape_rule_cap_f() { return kRuleNotApplicable; }  // entry 48
int shape_rule_cap_b() { return kRuleNotApplicable; }  // entry 49
int shape_rule_cap_g() { return kRuleNotApplicable; }  // entry 50
int shape_rule_cap_k() { return kRuleNotApplicable; }  // entry 51
int shape_rule_cap_q() { return kRuleNotApplicable; }  // entry 52
int shape_rule_cap_j() { return kRuleNotApplicable; }  // entry 53
int shape_rule_exclam() { return kRuleNotApplicable; }  // entry 54
int shape_rule_paren_open() { return kRuleNotApplicable; }  // entry 56
int shape_rule_paren_close() { return kRuleNotApplicable; }  // entry 57
int shape_rule_colon() { return kRuleNotApplicable; }  // entry 59
int shape_rule_question() { return kRuleNotApplicable; }  // entry 60
int shape_rule_equals() { return kRuleNotApplicable; }  // entry 62
int shape_rule_brace_open() { return kRuleNotApplicable; }  // entry 68
int shape_rule_brace_close() { return kRuleNotApplicable; }  // entry 69
int shape_rule_bracket_open() { return kRuleNotApplicable; }  // entry 70
int shape_rule_bracket_close() { return kRuleNotApplicable; }  // entry 71
