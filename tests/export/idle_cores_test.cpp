/*
 * Checks that cpu_times reads the cpu line's idle and total ticks and counts the per-core lines,
 * and that idle_cores_between turns two readings into idle cores, giving nothing when no ticks
 * passed or the text is malformed or has no cpu line.
 */
#include <gtest/gtest.h>

#include "export/idle_cores.hpp"

namespace velmora::exports {
namespace {

TEST(IdleCores, ReadsTheKernelsCountersAndTheIdleShareBetweenTwoReadings)
{
    auto before = cpu_times("cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 50 0 50 350 50 0 0 0 0 0\ncpu1 50 0 50 350 50 0 0 0 0 0\nintr 1\n");
    ASSERT_TRUE(before);
    // 800 is the fourth and fifth counters, 700 + 100; the total 1000 is all ten counters summed.
    EXPECT_EQ(before->idle, 800u);
    EXPECT_EQ(before->total, 1000u);
    EXPECT_EQ(before->cores, 2u);
    // 400 ticks passed, 100 of them idle: a quarter of two cores.
    auto after = cpu_times("cpu  300 0 200 790 110 0 0 0 0 0\ncpu0 1\ncpu1 1\n");
    ASSERT_TRUE(after);
    EXPECT_DOUBLE_EQ(*idle_cores_between(*before, *after), 0.5);
    EXPECT_FALSE(idle_cores_between(*after, *after)) << "no time passed";
    EXPECT_FALSE(cpu_times("cpu  1 2 three\ncpu0 1\n"));
    EXPECT_FALSE(cpu_times("intr 1\n"));
}

} // namespace
} // namespace velmora::exports
