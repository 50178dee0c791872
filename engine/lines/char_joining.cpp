// Symbol fixes over the current line: the walk that settles each record
// before the line leaves the line passes.
#include "lines/char_joining.h"

#include "lines/ambiguity.h"
#include "lines/char_codes.h"
#include "lines/line_context.h"
#include "lines/resolvers.h"

namespace {

constexpr int kCharJoiningReject = 255;

// A set still open here would reach the text as its display name: it takes
// one member now and keeps the set as its pending alternative, so a later
// word pass can still choose another member.
void char_joining_settle_set(LineCharRecord* rec, LineContext* ctx) {
  CharRecord& r = rec->base;
  if (!code_is_set(r.code)) return;
  int code = pick_set_member(rec, ctx->tolerance, ctx->current, ctx->line_count);
  if (code <= 0) {
    // No live member left: the set's first member is still better than
    // dropping the record or printing the set.
    const uint8_t* members = set_member_string(r.code);
    code = members && members[0] ? members[0] : kCharJoiningReject;
  }
  const int set = r.code;
  r.code = static_cast<int16_t>(code);
  r.member_mask = static_cast<uint8_t>(255 - (set & 0xFF));
  r.line_flags |= kLinePending;
}

}  // namespace

int fix_line_symbols(LineContext* ctx, int /*mode*/) {
  LineCharRecord* line = ctx->current;
  for (int i = 0; i < ctx->line_count && i < kLineRecordsMax; ++i) {
    char_joining_settle_set(&line[i], ctx);
    if (line[i].base.line_flags & kLineEnd) break;
  }
  return 0;
}
