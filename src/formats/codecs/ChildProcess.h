#pragma once
// Running a library's work on a damaged file in a child process of its own
// (POSIX): a crash, a hang or a runaway allocation there ends the child, and
// the file is refused, instead of ending the program.
#include <functional>

#ifndef _WIN32
#include <sys/resource.h>

// The address space a child may take: all the program holds now (the child
// inherits every mapping: its pictures, its libraries, a sanitizer's shadow
// memory) and 2 GiB more, plenty for any real file. Measured before the fork.
rlim_t ChildAddressSpaceCap();
#endif

// Runs work in a forked child within ChildAddressSpaceCap() and
// timeoutSeconds, and says whether it ran to its end (work returned or threw:
// its outcome is not passed back; what it says on standard error is
// dropped). False when the child did not end as
// work does (died of a signal: a crash, the cap or the time; or the library
// ended the process). Where no child can be made (no fork on this
// system, or the fork failed), nothing runs and the answer is true.
bool SurvivesInChild(const std::function<void()>& work, unsigned timeoutSeconds);
