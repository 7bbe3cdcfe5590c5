#pragma once
// What this process may use of the machine. How many processors it may keep busy: the ones its CPU affinity
// allows, fewer when a cgroup CPU quota (a container's or a service's limit)
// grants less time than that. Worker pools are sized from it, not from the
// number of processors in the machine.
#include <cstdint>
#include <string>

// At least 1. Read afresh at every call (the affinity of the calling thread).
int AvailableProcessorCount();

// The processors a CPU quota of `quota` microseconds per `period` grants,
// rounded up; 0 when it sets no limit (a negative or zero quota or period).
int ProcessorsOfQuota(std::int64_t quota, std::int64_t period);

// The processors the cgroup CPU quotas of a process allow, the tightest of
// its cgroup and every cgroup above it (cgroup v2's cpu.max, or v1's
// cpu.cfs_quota_us and cpu.cfs_period_us); 0 when none sets a limit or the
// files cannot be read. cgroupFile and mountInfoFile are the process's
// /proc/PID/cgroup and /proc/PID/mountinfo; fsRoot is put before every mount
// point read from mountInfoFile ("" for the real system).
int CgroupProcessorLimit(const std::string& cgroupFile, const std::string& mountInfoFile, const std::string& fsRoot);

// The memory the cgroup limits of a process allow, in bytes: the tightest of
// its cgroup and every cgroup above it (cgroup v2's memory.max, or v1's
// memory.limit_in_bytes); 0 when none sets a limit or the files cannot be
// read. The files as for CgroupProcessorLimit.
std::int64_t CgroupMemoryLimit(const std::string& cgroupFile, const std::string& mountInfoFile, const std::string& fsRoot);
// The memory limit of this process's cgroups (0 for none; always 0 off Linux).
std::int64_t ProcessMemoryLimit();
