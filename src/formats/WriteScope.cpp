/*
 * Links each thread's live write scopes into a stack through outer_.
 */
#include "WriteScope.h"

namespace {
thread_local TWriteScope* innermostScope = nullptr;
}

TWriteScope::TWriteScope(TExistingFilePolicy policy) : policy_(policy), outer_(innermostScope) {
  innermostScope = this;
}

// Scopes must end in reverse order, or innermostScope is left dangling.
TWriteScope::~TWriteScope() { innermostScope = outer_; }

TWriteScope* TWriteScope::Current() { return innermostScope; }
