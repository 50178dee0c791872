// Font groups of a batch and their statistics.
#pragma once

struct LineContext;

void font_groups_page(LineContext* ctx);
void bold_by_ink(LineContext* ctx);
void recheck_c_e_by_detail(LineContext* ctx);
