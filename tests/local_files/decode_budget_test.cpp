// The decode budget every decode of the process shares: a share that does not fit waits until
// others give theirs back; one that fits goes ahead of earlier waiters only while shares asked
// before them keep them out, so none is starved; waits can be called off; a share larger than the
// whole budget is refused at once. A waiting thread is declared before the shares it waits for,
// or ends its wait when it goes, so a failed check never hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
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

// The share when the budget gives it at once; nothing when the request comes to wait instead (it
// is then called off). Told through the budget, never by time; the minute only keeps a budget
// that neither answers nor queues from hanging the test.
std::optional<DecodeShare> given_at_once(DecodeBudget& budget, std::uint64_t bytes)
{
    auto const waiting_before = budget.waiting();
    std::stop_source call_off;
    std::atomic<bool> answered { false };
    std::optional<DecodeShare> share;
    bool waited = false;
    {
        std::jthread asking([&] {
            if (auto taken = budget.take(bytes, call_off.get_token()))
                share = std::move(*taken);
            answered = true;
        });
        auto const give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!answered && budget.waiting() == waiting_before && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
        waited = !answered;
        call_off.request_stop();
    }
    if (waited)
        return std::nullopt;
    return share;
}

// A thread that asks for a share and keeps it until the test gives it back or ends. Its wait
// ends when `stop` is requested, which the waiter does when it goes, so a failed check never
// hangs; waiters given one source share it, as every decode of the app shares its quit.
class Waiter {
public:
    Waiter(DecodeBudget& budget, std::uint64_t bytes, std::stop_source stop = {})
        : m_stop(std::move(stop))
        , m_thread([this, &budget, bytes] {
            auto share = budget.take(bytes, m_stop.get_token());
            std::scoped_lock lock(m_mutex);
            if (share)
                m_share = std::move(*share);
            else
                m_refusal = share.error();
        })
    {
    }
    Waiter(Waiter const&) = delete;
    Waiter& operator=(Waiter const&) = delete;
    ~Waiter() { m_stop.request_stop(); }

    [[nodiscard]] bool served()
    {
        std::scoped_lock lock(m_mutex);
        return m_share.has_value();
    }
    [[nodiscard]] std::optional<DecodeRefusal> refusal()
    {
        std::scoped_lock lock(m_mutex);
        return m_refusal;
    }
    void give_back()
    {
        std::scoped_lock lock(m_mutex);
        m_share.reset();
    }

private:
    std::mutex m_mutex;
    std::optional<DecodeShare> m_share;
    std::optional<DecodeRefusal> m_refusal;
    std::stop_source m_stop;
    std::jthread m_thread; // last: joined before the share above goes
};

// Whether the waiter is served, or given an answer at all; the minute only keeps a budget that
// never answers from hanging the test.
[[nodiscard]] bool within_a_minute(auto const& done)
{
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::yield();
    }
    return true;
}
[[nodiscard]] bool served_in_time(Waiter& waiter) { return within_a_minute([&] { return waiter.served(); }); }
[[nodiscard]] bool answered_in_time(Waiter& waiter) { return within_a_minute([&] { return waiter.served() || waiter.refusal(); }); }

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

// Whether a newcomer is given its share at once beside shares held and requests waiting: only
// when it fits in what is free and every earlier waiter is kept out by the shares asked before it
// alone. Otherwise it waits, and once the shares are back each waiter is served in turn.
TEST(DecodeBudget, ANewcomerThatFitsGoesAheadOnlyOfWaitersThatEarlierSharesKeepOut)
{
    struct Case {
        char const* name;
        std::vector<std::uint64_t> held;    // taken first, in this order
        std::vector<std::uint64_t> waiting; // then come to wait, in this order
        std::vector<std::uint64_t> ahead;   // then taken at once, ahead of the waiters
        bool held_given_back;               // the first shares go back before the newcomer asks
        std::uint64_t newcomer;
        bool given_at_once;
    };
    Case const cases[] = {
        { "nobody waits and it fits", { 60 }, {}, {}, false, 40, true },
        { "it fits beside the share that keeps a large waiter out", { 60 }, { 90 }, {}, false, 10, true },
        { "it fits beside the shares that keep two waiters out", { 30, 30 }, { 90, 50 }, { 20 }, false, 20, true },
        { "it does not fit in what is free", { 60 }, { 90 }, {}, false, 50, false },
        { "the waiter would fit but for a share that went ahead of it", { 60 }, { 90 }, { 30 }, true, 10, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeBudget budget(100);
        std::vector<std::unique_ptr<Waiter>> waiters;
        std::vector<DecodeShare> held;
        std::vector<DecodeShare> ahead;
        for (auto bytes : c.held) {
            auto share = given_at_once(budget, bytes);
            ASSERT_TRUE(share);
            held.push_back(std::move(*share));
        }
        for (auto bytes : c.waiting) {
            waiters.push_back(std::make_unique<Waiter>(budget, bytes));
            ASSERT_TRUE(come_to_wait(budget, waiters.size()));
        }
        for (auto bytes : c.ahead) {
            auto share = given_at_once(budget, bytes);
            ASSERT_TRUE(share) << "it fits beside the shares that keep the waiters out";
            ahead.push_back(std::move(*share));
        }
        if (c.held_given_back)
            held.clear();
        auto newcomer = given_at_once(budget, c.newcomer);
        EXPECT_EQ(newcomer.has_value(), c.given_at_once);
        newcomer.reset();
        held.clear();
        ahead.clear();
        // A later waiter may be served first, while an earlier one is kept out by shares asked
        // before it: each gives its share back once it has it.
        std::vector<bool> had_share(waiters.size());
        EXPECT_TRUE(within_a_minute([&] {
            for (std::size_t i = 0; i < waiters.size(); ++i) {
                if (!had_share[i] && waiters[i]->served()) {
                    had_share[i] = true;
                    waiters[i]->give_back();
                }
            }
            return std::ranges::all_of(had_share, [](bool had) { return had; });
        })) << "once the shares are back, every waiter gets its own";
    }
}

// Small decodes that keep coming while a large one waits: they go ahead while the share asked
// before it keeps it out; from the moment that share is back the next small one waits behind it,
// and it is served as soon as the small ones already going give theirs back.
TEST(DecodeBudget, ALargeWaiterIsNotStarvedByAStreamOfSmallOnes)
{
    DecodeBudget budget(100);
    auto earlier = given_at_once(budget, 60);
    ASSERT_TRUE(earlier);
    Waiter large(budget, 95);
    ASSERT_TRUE(come_to_wait(budget, 1));
    std::deque<DecodeShare> going; // two small ones at a time, one replacing the other
    for (int small = 0; small < 6; ++small) {
        auto share = given_at_once(budget, 10);
        ASSERT_TRUE(share) << "small one " << small << " fits beside the share that keeps the large one out";
        going.push_back(std::move(*share));
        if (going.size() > 2)
            going.pop_front();
    }
    earlier.reset();
    Waiter next(budget, 10);
    ASSERT_TRUE(come_to_wait(budget, 2)) << "80 are free, but the large one would fit but for the small ones going";
    going.pop_front();
    EXPECT_EQ(budget.waiting(), 2u);
    going.pop_front();
    ASSERT_TRUE(served_in_time(large));
    EXPECT_EQ(budget.waiting(), 1u) << "the small one waits for the 10 the large one leaves";
    large.give_back();
    EXPECT_TRUE(served_in_time(next));
}

TEST(DecodeBudget, AWaitCalledOffGivesUpAndLetsTheNextInLine)
{
    DecodeBudget budget(100);
    std::stop_source call_off;
    auto earlier = given_at_once(budget, 60);
    ASSERT_TRUE(earlier);
    Waiter large(budget, 90, call_off);
    ASSERT_TRUE(come_to_wait(budget, 1));
    auto ahead = given_at_once(budget, 30);
    ASSERT_TRUE(ahead);
    earlier.reset();
    Waiter next(budget, 20);
    ASSERT_TRUE(come_to_wait(budget, 2)) << "it waits behind the large one, which would fit but for the share that went ahead";
    call_off.request_stop();
    EXPECT_TRUE(served_in_time(next)) << "the 70 free are its own once the large one gave up";
    EXPECT_TRUE(answered_in_time(large));
    EXPECT_EQ(large.refusal(), DecodeRefusal::Stopped);
}

// Quitting ends every wait, whatever keeps it waiting: shares asked before it, a waiter it may
// not pass, or too little room.
TEST(DecodeBudget, QuittingEndsEveryWait)
{
    DecodeBudget budget(100);
    std::stop_source quit;
    auto earlier = given_at_once(budget, 60);
    ASSERT_TRUE(earlier);
    Waiter large(budget, 90, quit);
    ASSERT_TRUE(come_to_wait(budget, 1));
    auto ahead = given_at_once(budget, 30);
    ASSERT_TRUE(ahead);
    earlier.reset();
    Waiter behind_the_large_one(budget, 20, quit);
    Waiter too_large_for_now(budget, 80, quit);
    ASSERT_TRUE(come_to_wait(budget, 3));
    quit.request_stop();
    for (auto* waiter : { &large, &behind_the_large_one, &too_large_for_now }) {
        EXPECT_TRUE(answered_in_time(*waiter));
        EXPECT_EQ(waiter->refusal(), DecodeRefusal::Stopped);
    }
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_TRUE(given_at_once(budget, 70)) << "only the share that went ahead is still held";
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
