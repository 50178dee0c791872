/*
 * Keeps one armed count in a file-level FaultState that every site shares. fault_arm resets it,
 * and while it is armed each fault_should_fail call counts one request and says whether that
 * request is the armed one or, with persist, a later one.
 */
#include "1_base/fault.h"

namespace {
struct FaultState {
  // A negative count also leaves the check disarmed.
  long nth = 0;  // 0: disarmed
  long seen = 0;
  bool persist = false;
  bool fired = false;
};
FaultState fault_state;
}  // namespace

void fault_arm(long nth, bool persist) {
  fault_state = FaultState{nth, 0, persist, false};
}

void fault_disarm() { fault_state = FaultState{}; }

// The site is not consulted; all sites share one count.
bool fault_should_fail(FaultSite) {
  if (fault_state.nth <= 0) return false;
  ++fault_state.seen;
  // Armed with nth 3, requests 1 and 2 pass and request 3 fails; request 4 fails only with
  // persist.
  const bool fail = fault_state.persist ? fault_state.seen >= fault_state.nth
                                        : fault_state.seen == fault_state.nth;
  // fired stays set until the next fault_arm or fault_disarm.
  if (fail) fault_state.fired = true;
  return fail;
}

long fault_requests_seen() { return fault_state.seen; }
bool fault_fired() { return fault_state.fired; }
