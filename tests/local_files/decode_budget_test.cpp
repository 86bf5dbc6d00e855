// The decode budget every decode of the process shares: a share that does not fit waits, in the
// order it asked, until others give theirs back; a wait can be called off; a share larger than the
// whole budget is refused at once. Each waiting thread is declared before the shares it waits
// for, so a failed check gives those back before the thread is joined, and nothing hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "local_files/decode_budget.hpp"

namespace velmora::local_files {
namespace {

std::optional<DecodeShare> taken(DecodeBudget& budget, std::uint64_t bytes)
{
    auto share = budget.take(bytes);
    if (!share)
        return std::nullopt;
    return std::move(*share);
}

// Whether `waiters` shares come to wait. A wait is seen through the budget, never guessed by
// time; the minute only keeps a budget that never makes anyone wait from hanging the test.
[[nodiscard]] bool come_to_wait(DecodeBudget& budget, std::size_t waiters)
{
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (budget.waiting() != waiters) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(DecodeBudget, ASharePastWhatIsFreeWaitsForItAndGivingBackLetsItIn)
{
    DecodeBudget budget(100);
    std::optional<std::jthread> third;
    std::atomic<bool> third_taken { false };
    auto first = taken(budget, 60);
    ASSERT_TRUE(first);
    auto second = taken(budget, 40);
    ASSERT_TRUE(second) << "what is free is taken at once";

    third.emplace([&] {
        auto share = budget.take(50);
        EXPECT_TRUE(share);
        third_taken = true;
    });
    ASSERT_TRUE(come_to_wait(budget, 1));
    EXPECT_FALSE(third_taken);
    first.reset(); // the 60 go back
    ASSERT_TRUE(come_to_wait(budget, 0));
    third.reset();
    EXPECT_TRUE(third_taken);
    EXPECT_EQ(budget.waiting(), 0u);
}

// A large share first in line is not overtaken by smaller ones that would fit beside what is
// taken: they wait behind it, so it gets its share once the budget is free instead of never.
TEST(DecodeBudget, WaitersAreServedInTheOrderTheyAsked)
{
    DecodeBudget budget(100);
    std::vector<std::jthread> waiters;
    std::atomic<int> served { 0 };
    auto held = taken(budget, 60);
    ASSERT_TRUE(held);
    waiters.emplace_back([&] {
        EXPECT_TRUE(budget.take(90));
        ++served;
    });
    ASSERT_TRUE(come_to_wait(budget, 1));
    for (std::size_t small = 1; small <= 3; ++small) {
        waiters.emplace_back([&] {
            EXPECT_TRUE(budget.take(10));
            ++served;
        });
        ASSERT_TRUE(come_to_wait(budget, 1 + small));
    }
    EXPECT_EQ(served, 0) << "the 40 free would have held each small share";
    held.reset();
    ASSERT_TRUE(come_to_wait(budget, 0));
    waiters.clear();
    EXPECT_EQ(served, 4);
}

TEST(DecodeBudget, AWaitCalledOffGivesUpAndLetsTheNextInLine)
{
    DecodeBudget budget(100);
    std::optional<std::jthread> stopped;
    std::optional<std::jthread> next;
    std::atomic<bool> next_taken { false };
    std::stop_source quit;
    auto held = taken(budget, 80);
    ASSERT_TRUE(held);
    stopped.emplace([&] {
        auto share = budget.take(50, quit.get_token());
        ASSERT_FALSE(share);
        EXPECT_EQ(share.error(), DecodeRefusal::Stopped);
    });
    ASSERT_TRUE(come_to_wait(budget, 1));
    next.emplace([&] {
        EXPECT_TRUE(budget.take(20));
        next_taken = true;
    });
    ASSERT_TRUE(come_to_wait(budget, 2));
    EXPECT_FALSE(next_taken) << "it waits behind the first in line";
    quit.request_stop();
    ASSERT_TRUE(come_to_wait(budget, 0)) << "the 20 free are its own once the first gave up";
    stopped.reset();
    next.reset();
    EXPECT_TRUE(next_taken);
}

TEST(DecodeBudget, MoreThanTheWholeBudgetIsRefusedAtOnce)
{
    DecodeBudget budget(100);
    auto held = taken(budget, 100);
    ASSERT_TRUE(held) << "the whole budget is one share";
    auto refused = budget.take(101);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DecodeRefusal::TooLarge);
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_EQ(process_decode_budget().capacity(), decode_budget_bytes);
}

} // namespace
} // namespace velmora::local_files
