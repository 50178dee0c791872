// The page's font classes: assignment of the batch's groups to classes.
#pragma once

struct LineContext;

void font_class_assign(LineContext* ctx);
// 1 when the line's font classes changed.
int font_class_test_page(LineContext* ctx);
