// Fault injection for tests: fail the Nth request for memory or a handle.
//
// Every arena, pool, large-block and handle request asks fault_should_fail()
// first; a test arms a count with fault_arm() and the request with that
// number (counting from 1) fails. With persist set, every later request
// fails too. Disarmed, the check costs one compare.
#pragma once

enum class FaultSite { arena, pool, large_block, handle };

void fault_arm(long nth, bool persist = false);
void fault_disarm();
// True when this request must fail. Counts the request.
bool fault_should_fail(FaultSite site);
// Requests counted since the last fault_arm (or fault_disarm).
long fault_requests_seen();
// Whether the armed failure has been delivered at least once.
bool fault_fired();
