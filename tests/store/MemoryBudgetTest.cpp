// The memory budget: its default, the sizes people write, and what wins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "MemoryBudget.h"

namespace {

// Units are powers of 1024 with or without "iB" or "b", and in either case: "3gb" is 3 x 2^30.
TEST(MemoryBudget, SizesAsPeopleWriteThem) {
  const struct {
    const char* text;
    std::size_t bytes;
  } good[] = {
      {"123", 123},
      {"512k", std::size_t(512) << 10},
      {"1500M", std::size_t(1500) << 20},
      {"2G", std::size_t(2) << 30},
      {"2GiB", std::size_t(2) << 30},
      {"3gb", std::size_t(3) << 30},
      {"1T", std::size_t(1) << 40},
  };
  for (const auto& c : good) EXPECT_EQ(ParseMemoryBudget(c.text), c.bytes) << c.text;
  // The last two overflow in different places: twenty nines are already too large for 64 bits as
  // digits, while 17179869184 is 2^34 and passes 64 bits only once multiplied by 2^30.
  for (const char* bad : {"", "0", "0M", "-1", "1.5G", "12X", "G", "2 G", " 2G", "2GBs", "99999999999999999999",
                          "17179869184G"}) {
    try {
      ParseMemoryBudget(bad);
      ADD_FAILURE() << "accepted \"" << bad << "\"";
    } catch (const std::invalid_argument& e) {
      // The message must quote the refused text, even when it is empty.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos) << e.what();
    }
  }
}

// A cgroup value of 0 means no limit, so it does not pull the result down to the floor. With a
// limit of 100 MiB the quarter is 25 MiB, which is raised to 64 MiB.
TEST(MemoryBudget, TheDefaultIsTheSmallestOfTwoGibAndAQuarterOfMemoryAndOfTheCgroupsLimit) {
  constexpr std::size_t GiB = std::size_t(1) << 30;
  const struct {
    std::size_t physical;
    std::int64_t cgroup;
    std::size_t budget;
  } cases[] = {
      {64 * GiB, 0, 2 * GiB},               // 2 GiB at most
      {4 * GiB, 0, GiB},                    // a quarter of the memory
      {64 * GiB, std::int64_t(2 * GiB), GiB / 2},  // a quarter of a container's limit
      {2 * GiB, std::int64_t(16 * GiB), GiB / 2},  // a limit above the memory changes nothing
      {64 * GiB, std::int64_t(100) << 20, std::size_t(64) << 20},  // never less than 64 MiB
  };
  for (const auto& c : cases)
    EXPECT_EQ(DefaultMemoryBudgetFor(c.physical, c.cgroup), c.budget) << c.physical << " " << c.cgroup;
}

TEST(MemoryBudget, SetterOverVariableOverDefault) {
  const std::size_t fallback = DefaultMemoryBudget();
  EXPECT_GT(fallback, 0u);
  EXPECT_LE(fallback, std::size_t(2) << 30);
  // Setting 0 withdraws an earlier set value, so the variable and then the default can decide.
  SetMemoryBudget(0);
  unsetenv(kMemoryBudgetVariable);
  EXPECT_EQ(MemoryBudget(), fallback);
  setenv(kMemoryBudgetVariable, "1500M", 1);
  EXPECT_EQ(MemoryBudget(), std::size_t(1500) << 20);
  // An unreadable variable is an error that names the variable, not a silent return to the
  // default.
  setenv(kMemoryBudgetVariable, "lots", 1);
  try {
    MemoryBudget();
    ADD_FAILURE() << "a bad value was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(kMemoryBudgetVariable), std::string::npos) << e.what();
  }
  // The variable still holds "lots" here, so this also shows that a set budget wins without the
  // bad value causing an error.
  SetMemoryBudget(std::size_t(64) << 20);
  EXPECT_EQ(MemoryBudget(), std::size_t(64) << 20);
  // Both settings belong to the whole process and would otherwise reach later tests.
  SetMemoryBudget(0);
  unsetenv(kMemoryBudgetVariable);
}

}  // namespace
