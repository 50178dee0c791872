// The I/l/1 deciders: what a plain vertical stroke is, from the shape of its
// ends. The table entries shape_rule_l and shape_rule_slash are declared
// with the other tests (shape_rules.h); these two are called directly by
// the confusion verifier and the mode classifier.
#pragma once

// 47 '/', 49 '1', 73 'I', 105 'i', 108 'l', 124 '|', or the sets 272
// "<l-1>", 273 "<I-1-l>", 278 "<Z-l>", 281 "<7-1>", 284 "<I-1-l-/>", 292
// "<l-1-]>", 293 "<l-1-[>"; 0 when undecided. Sets test_style and
// test_slant to 0 first, and may tighten the current stored glyph.
int decide_il1_confusion();

// 73 'I', 49 '1', or the sets 272 "<l-1>", 302 "<i-1>", 308 "<I-l>"; it
// always decides.
int decide_il1_confusion_b();
