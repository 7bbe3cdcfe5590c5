#include "AllocationGate.h"

namespace {
thread_local TAllocationGate* currentGate = nullptr;
}

TAllocationGateScope::TAllocationGateScope(TAllocationGate* gate) : outer_(currentGate) { currentGate = gate; }
TAllocationGateScope::~TAllocationGateScope() { currentGate = outer_; }
TAllocationGate* TAllocationGateScope::Current() { return currentGate; }
