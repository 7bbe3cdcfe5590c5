/*
 * Each thread has its own current gate; a scope saves the outer one and restores it on ending, so
 * scopes must end in reverse order.
 */
#include "AllocationGate.h"

namespace {
thread_local TAllocationGate* currentGate = nullptr;
}

TAllocationGateScope::TAllocationGateScope(TAllocationGate* gate) : outer_(currentGate) { currentGate = gate; }
TAllocationGateScope::~TAllocationGateScope() { currentGate = outer_; }
TAllocationGate* TAllocationGateScope::Current() { return currentGate; }

bool GateAllows(std::size_t bytes) {
  TAllocationGate* gate = TAllocationGateScope::Current();
  return !gate || gate->BeforeAllocate(bytes);
}
