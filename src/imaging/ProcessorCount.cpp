#include "ProcessorCount.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

// Where the cgroup of one hierarchy lies: its folder, and the mount point
// above which the walk up the hierarchy stops.
struct CgroupFolder {
  std::string folder;
  std::string mountPoint;
};

bool HasToken(const std::string& list, const std::string& token) {
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ','))
    if (item == token) return true;
  return false;
}

// The cgroup paths of the process: cgroup v2's ("0::PATH") and that of the
// v1 hierarchy holding the controller ("N:cpu,cpuacct:PATH").
void ReadCgroupPaths(const std::string& cgroupFile, const std::string& controller, std::string& v2Path,
                     std::string& v1Path) {
  std::ifstream in(cgroupFile);
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) v2Path = path;
    else if (HasToken(controllers, controller)) v1Path = path;
  }
}

// The folder of a cgroup path under a mount whose root is mountRoot; a path
// outside that root (another cgroup namespace) is the mount point itself.
std::string FolderUnder(const std::string& mountPoint, const std::string& mountRoot, const std::string& path) {
  if (mountRoot == "/") return mountPoint + (path == "/" ? "" : path);
  if (path.compare(0, mountRoot.size(), mountRoot) == 0) return mountPoint + path.substr(mountRoot.size());
  return mountPoint;
}

// Finds the cgroup2 mount and the v1 mount with the controller in
// mountinfo's lines: "ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS] - TYPE SOURCE SUPEROPTIONS".
void FindMounts(const std::string& mountInfoFile, const std::string& fsRoot, const std::string& controller,
                const std::string& v2Path, const std::string& v1Path, CgroupFolder& v2, CgroupFolder& v1) {
  std::ifstream in(mountInfoFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> field && field != "-") {
    }
    std::string type, source, superOptions;
    fields >> type >> source >> superOptions;
    const std::string mountPoint = fsRoot + point;
    if (type == "cgroup2" && !v2Path.empty() && v2.folder.empty())
      v2 = {FolderUnder(mountPoint, root, v2Path), mountPoint};
    else if (type == "cgroup" && HasToken(superOptions, controller) && !v1Path.empty() && v1.folder.empty())
      v1 = {FolderUnder(mountPoint, root, v1Path), mountPoint};
  }
}

// The tightest limit of the folder and every folder above it up to the mount
// point, each read by limitIn (0 = none).
template <typename Limit, typename LimitIn>
Limit TightestUpwards(const CgroupFolder& cgroup, const LimitIn& limitIn) {
  if (cgroup.folder.empty()) return 0;
  Limit tightest = 0;
  std::string folder = cgroup.folder;
  for (;;) {
    const Limit limit = limitIn(folder);
    if (limit > 0) tightest = tightest == 0 ? limit : std::min(tightest, limit);
    if (folder.size() <= cgroup.mountPoint.size()) return tightest;
    folder.erase(folder.find_last_of('/'));
  }
}

// The tightest limit of both hierarchies (0 = none), each read by its own reader.
template <typename Limit, typename V2LimitIn, typename V1LimitIn>
Limit CgroupLimit(const std::string& cgroupFile, const std::string& mountInfoFile, const std::string& fsRoot,
                  const std::string& v1Controller, const V2LimitIn& v2LimitIn, const V1LimitIn& v1LimitIn) {
  std::string v2Path, v1Path;
  ReadCgroupPaths(cgroupFile, v1Controller, v2Path, v1Path);
  CgroupFolder v2, v1;
  FindMounts(mountInfoFile, fsRoot, v1Controller, v2Path, v1Path, v2, v1);
  const Limit v2Limit = TightestUpwards<Limit>(v2, v2LimitIn);
  const Limit v1Limit = TightestUpwards<Limit>(v1, v1LimitIn);
  if (v2Limit == 0 || v1Limit == 0) return std::max(v2Limit, v1Limit);
  return std::min(v2Limit, v1Limit);
}

// cgroup v2: memory.max holds a number of bytes, or "max" for no limit.
std::int64_t MemoryMaxLimit(const std::string& folder) {
  std::ifstream in(folder + "/memory.max");
  std::string text;
  if (!(in >> text) || text == "max") return 0;
  try {
    return std::max<std::int64_t>(std::stoll(text), 0);
  } catch (const std::exception&) {
    return 0;
  }
}

// cgroup v1: memory.limit_in_bytes, where no limit reads as a huge number
// (the largest page-aligned 64-bit value).
std::int64_t MemoryLimitInBytes(const std::string& folder) {
  constexpr std::int64_t kNoLimitFrom = std::int64_t(1) << 60;
  std::ifstream in(folder + "/memory.limit_in_bytes");
  std::int64_t limit = 0;
  if (!(in >> limit) || limit <= 0 || limit >= kNoLimitFrom) return 0;
  return limit;
}

// cgroup v2: cpu.max holds "QUOTA PERIOD", QUOTA being "max" for no limit.
int CpuMaxLimit(const std::string& folder) {
  std::ifstream in(folder + "/cpu.max");
  std::string quota;
  std::int64_t period = 0;
  if (!(in >> quota >> period) || quota == "max") return 0;
  try {
    return ProcessorsOfQuota(std::stoll(quota), period);
  } catch (const std::exception&) {
    return 0;
  }
}

// cgroup v1: the quota (-1 for no limit) and the period, in their own files.
int CfsLimit(const std::string& folder) {
  std::ifstream quotaIn(folder + "/cpu.cfs_quota_us"), periodIn(folder + "/cpu.cfs_period_us");
  std::int64_t quota = 0, period = 0;
  if (!(quotaIn >> quota) || !(periodIn >> period)) return 0;
  return ProcessorsOfQuota(quota, period);
}

int AffinityProcessorCount() {
#ifdef __linux__
  // The set may have to be larger than cpu_set_t on machines of many processors.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(std::size_t(size));
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(std::size_t(size));
    CPU_ZERO_S(bytes, set);
    const bool read = sched_getaffinity(0, bytes, set) == 0;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (read) return count;
    if (errno != EINVAL) break;
  }
#endif
  return int(std::thread::hardware_concurrency());
}

}  // namespace

int ProcessorsOfQuota(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  const std::int64_t processors = (quota + period - 1) / period;
  return int(std::min<std::int64_t>(processors, 1 << 20));
}

int CgroupProcessorLimit(const std::string& cgroupFile, const std::string& mountInfoFile, const std::string& fsRoot) {
  return CgroupLimit<int>(cgroupFile, mountInfoFile, fsRoot, "cpu", CpuMaxLimit, CfsLimit);
}

std::int64_t CgroupMemoryLimit(const std::string& cgroupFile, const std::string& mountInfoFile,
                               const std::string& fsRoot) {
  return CgroupLimit<std::int64_t>(cgroupFile, mountInfoFile, fsRoot, "memory", MemoryMaxLimit, MemoryLimitInBytes);
}

std::int64_t ProcessMemoryLimit() {
#ifdef __linux__
  return CgroupMemoryLimit("/proc/self/cgroup", "/proc/self/mountinfo", "");
#else
  return 0;
#endif
}

int AvailableProcessorCount() {
  int count = std::max(AffinityProcessorCount(), 1);
#ifdef __linux__
  const int quota = CgroupProcessorLimit("/proc/self/cgroup", "/proc/self/mountinfo", "");
  if (quota > 0) count = std::min(count, quota);
#endif
  return count;
}
