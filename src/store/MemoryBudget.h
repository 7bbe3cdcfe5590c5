#pragma once
// How much memory the picture store may hold: decoded pictures, the bytes of
// files read, and the working copies lent out. Past it, pictures that can be
// decoded again are dropped and everything else goes to the spool folder.
#include <cstddef>
#include <cstdint>
#include <string>

// The variable that overrides the default budget ("1500M", "2G", bytes).
inline constexpr const char* kMemoryBudgetVariable = "CT_MEMORY_BUDGET";

// The smallest of 2 GiB, a quarter of the physical memory and a quarter of
// the memory limit of the process's cgroup (a container's or a service's),
// found up the cgroup tree as the processor quota is; at least 64 MiB.
std::size_t DefaultMemoryBudget();
// The same for a given physical memory and cgroup limit (0: none).
std::size_t DefaultMemoryBudgetFor(std::size_t physicalMemory, std::int64_t cgroupLimit);

// A size such as "1500M", "2G", "512k" or a plain number of bytes; the
// suffixes K, M, G and T count in powers of 1024 and may end in "B" or "iB",
// case does not matter. Throws std::invalid_argument with a message naming
// the text for anything else (empty, zero, negative, a fraction, overflow).
std::size_t ParseMemoryBudget(const std::string& text);

// The budget in force: the one set by SetMemoryBudget, else the value of
// CT_MEMORY_BUDGET, else the default. Throws std::invalid_argument, naming
// the variable, when the variable holds a bad value.
std::size_t MemoryBudget();
// MemoryBudget(), or the default when the variable holds a bad value (a
// warning on standard error says so).
std::size_t BudgetInForce();
// Sets the budget for the models made afterwards (the command-line option);
// 0 goes back to the variable or the default.
void SetMemoryBudget(std::size_t bytes);

// Makes every allocation of 4 MiB or more a mapping of its own, handed back
// to the system as soon as it is freed. The C library otherwise raises that
// threshold to the largest block freed so far (up to 32 MiB), after which the
// bytes of files the store spills (7 to 12 MB for a photo) stay in its heaps
// and the resident memory grows past the budget. The first model calls it;
// calling it again does nothing.
void KeepLargeAllocationsMapped();
