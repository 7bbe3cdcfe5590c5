// The processors the program may use: its CPU affinity, and the cgroup CPU
// quota of its container or service.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ProcessorCount.h"

namespace {

// The count is read while the thread is pinned but checked only after the old affinity is back, so
// a failed check cannot leave later tests pinned.
TEST(ProcessorCount, FollowsTheAffinityOfTheCallingThread) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  if (CPU_COUNT(&original) < 2) GTEST_SKIP() << "fewer than two processors to choose from";
  // The first two processors allowed, as `taskset -c` would pin the program.
  cpu_set_t two;
  CPU_ZERO(&two);
  // Walks the allowed set instead of taking processors 0 and 1, which may be forbidden: of 3, 5
  // and 6 it picks 3 and 5.
  for (int cpu = 0, chosen = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu)
    if (CPU_ISSET(cpu, &original)) CPU_SET(cpu, &two), ++chosen;
  ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
  const int pinned = AvailableProcessorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
  // The machine running the test may have a quota of its own. The smaller limit wins: a quota of 1
  // makes the pinned count 1, a quota of 4 leaves it at 2.
  const int quota = CgroupProcessorLimit("/proc/self/cgroup", "/proc/self/mountinfo", "");
  EXPECT_EQ(pinned, quota > 0 ? std::min(2, quota) : 2);
  EXPECT_GE(AvailableProcessorCount(), pinned);
}

// 150000 of 100000 is one and a half processors and gives 2; half a processor still gives 1. A
// negative or zero quota, or a zero period, gives 0, which means no limit.
TEST(ProcessorCount, AQuotaGrantsItsProcessorsRoundedUp) {
  struct Case {
    std::int64_t quota, period;
    int processors;
  } cases[] = {{150000, 100000, 2}, {100000, 100000, 1}, {50000, 100000, 1}, {1200000, 100000, 12},
               {-1, 100000, 0},     {0, 100000, 0},      {100000, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(ProcessorsOfQuota(c.quota, c.period), c.processors) << c.quota << "/" << c.period;
}

// A made-up system: /proc/self's two files and the cgroup folders, under a temporary root.
struct FakeSystem {
  const char* name;
  // Lines of hierarchy, controllers and cgroup path, as in /proc/self/cgroup.
  const char* cgroup;
  // In each line the fourth field is the mount's root within the cgroup tree and the fifth is the
  // mount point.
  const char* mountInfo;
  // The keys start with a slash, which the test strips.
  std::map<std::string, std::string> files;  // path under the root -> content
  // Processors expected, 0 for no limit.
  int limit;
  // Bytes expected; 0, for no limit, serves the systems that list no memory files.
  std::int64_t memoryLimit = 0;
};

class CgroupQuota : public ::testing::TestWithParam<FakeSystem> {};

TEST_P(CgroupQuota, IsTheTightestOfTheCgroupAndThoseAboveIt) {
  const FakeSystem& system = GetParam();
  // mkdtemp writes the chosen name over the X's in place, so pattern names the new folder only
  // after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "cgroup-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern;
  // Without substr(1) the path would be absolute and root / path would drop the root, writing to
  // the real system. The stream is a temporary, so the file is closed before anything reads it.
  const auto write = [&](const std::string& path, const std::string& content) {
    std::filesystem::create_directories((root / path.substr(1)).parent_path());
    std::ofstream(root / path.substr(1)) << content;
  };
  write("/proc/cgroup", system.cgroup);
  write("/proc/mountinfo", system.mountInfo);
  for (const auto& [path, content] : system.files) write(path, content);
  const std::string cgroup = (root / "proc/cgroup").string(), mountInfo = (root / "proc/mountinfo").string();
  // EXPECT, not ASSERT, so that a wrong limit still reaches the removal of the folder below.
  EXPECT_EQ(CgroupProcessorLimit(cgroup, mountInfo, root.string()), system.limit);
  EXPECT_EQ(CgroupMemoryLimit(cgroup, mountInfo, root.string()), system.memoryLimit);
  std::filesystem::remove_all(root);
}

// In the first system the processor limit comes from the parent (300000 / 100000 = 3) but the
// memory limit from the job itself, 4 GiB against the parent's 8. The names become test names, so
// they hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Systems, CgroupQuota,
    ::testing::Values(
        FakeSystem{"v2_parent_limits",
                   "0::/app/job\n",
                   "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n",
                   {{"/sys/fs/cgroup/cpu.max", "max 100000\n"},
                    {"/sys/fs/cgroup/app/cpu.max", "300000 100000\n"},
                    {"/sys/fs/cgroup/app/job/cpu.max", "max 100000\n"},
                    {"/sys/fs/cgroup/memory.max", "max\n"},
                    {"/sys/fs/cgroup/app/memory.max", "8589934592\n"},
                    {"/sys/fs/cgroup/app/job/memory.max", "4294967296\n"}},
                   3, std::int64_t(4) << 30},
        FakeSystem{"v2_no_limit", "0::/\n", "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                   {{"/sys/fs/cgroup/cpu.max", "max 100000\n"}}, 0},
        FakeSystem{"v1_own_limit",
                   "4:memory:/x\n3:cpu,cpuacct:/docker/abc\n",
                   "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
                   "36 32 0:32 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
                   {{"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "150000\n"},
                    {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"},
                    {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
                    {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
                    {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "1073741824\n"},
                    {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
                   2, std::int64_t(1) << 30},
        // Inside a container the mount's root is the container's own cgroup.
        FakeSystem{"v1_namespaced",
                   "1:cpu:/\n",
                   "33 32 0:30 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n",
                   {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "400000\n"},
                    {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
                   4},
        FakeSystem{"nothing_mounted", "0::/\n", "", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
