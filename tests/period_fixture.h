// A logger's directory of periods under a clock set at noon on 10 December 2026, with no
// fault of the seam left behind.
#ifndef LOGTRACE_TESTS_PERIOD_FIXTURE_H
#define LOGTRACE_TESTS_PERIOD_FIXTURE_H

#include <gtest/gtest.h>

#include "platform/os_testing.h"
#include "test_util.h"

namespace logtrace_test {

class PeriodDirectoryTest : public ::testing::Test {
  protected:
    PeriodDirectoryTest() : clock(2026, 12, 10, 12, 0, 0) {}
    ~PeriodDirectoryTest() override { logtrace::os::testing::ClearFaults(); }

    TempDir dir;
    ManualClock clock;
};

}  // namespace logtrace_test

#endif  // LOGTRACE_TESTS_PERIOD_FIXTURE_H
