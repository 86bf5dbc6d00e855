/*
 * Checks which deep links count as payment returns and how they reach the interface.
 * is_postcard_return accepts only the postcard return address under the given scheme that carries
 * a non-empty order. handle_deep_link_args (a later launch) and setup_deep_links (the program's
 * own start) queue accepted links. The interface drains that queue through the
 * take_payment_returns call, and the queue is kept apart from the sign-in callback queue. Each
 * fixture points XDG_DATA_HOME at a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include "auth/deep_links.hpp"
#include "auth/payment_returns.hpp"
#include "auth_test_support.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace velmora::auth {
namespace {

using testing::ScopedEnv;
using velmora::testing::FakeApp;
using velmora::testing::TempDir;

// A program path rather than a link: it is never taken for a return, as the case table shows.
constexpr char const* program = "/usr/bin/velmora-desktop";
// A complete return with both the order and a checkout session. It serves as an accepted case and
// as the entry expected back from the queue.
constexpr char const* paid = "nimbra://postcard/return?postcard=order-1&session_id=cs_1";

TEST(PaymentReturns, AreTheReturnAddressWithAnOrder)
{
    struct Case {
        char const* url;
        bool accepted;
    };
    // The order of the query parameters does not matter. An empty order, a missing query, another
    // path, another host or another scheme are all refused.
    Case const cases[] {
        { paid, true },
        { "nimbra://postcard/return?session_id=cs_1&postcard=order-1", true },
        // Cancelled at the checkout: no session, the order is still followed.
        { "nimbra://postcard/return?postcard=order-1", true },
        { "nimbra://postcard/return?postcard=", false },
        { "nimbra://postcard/return", false },
        { "nimbra://postcard/returned?postcard=order-1", false },
        { "nimbra://auth/callback?postcard=order-1", false },
        { "https://postcard/return?postcard=order-1", false },
        { program, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        // The scheme is passed with its trailing colon, the form the settings produce.
        EXPECT_EQ(is_postcard_return(c.url, "nimbra:"), c.accepted);
    }
}

class PaymentReturnQueue : public ::testing::Test {
protected:
    PaymentReturnQueue() { env.set("XDG_DATA_HOME", dir.path().string()); }

    // Each call drains the queue, so a second call returns an empty array. A failed call yields a
    // null Json, so comparisons fail instead of reading an error as a value.
    Json take()
    {
        auto reply = app.call("take_payment_returns");
        EXPECT_TRUE(reply) << reply.error();
        return reply ? *reply : Json();
    }

    TempDir dir;
    ScopedEnv env;
    FakeApp app;
};

TEST_F(PaymentReturnQueue, ALaterLaunchQueuesTheReturnWithoutASignInAndBringsTheWindowForward)
{
    // The list starts with the program path, as a real argv does.
    std::vector<std::string> const args { program, paid };
    handle_deep_link_args(app.states.auth, app.platform, args);
    EXPECT_EQ(app.platform.focus_count(), 1);
    EXPECT_EQ(take(), Json::array({ paid }));
    EXPECT_EQ(take(), Json::array());
    // It is no sign-in callback: that queue stays empty.
    auto callbacks = app.call("take_auth_callback_urls");
    ASSERT_TRUE(callbacks) << callbacks.error();
    EXPECT_EQ(*callbacks, Json::array());
}

TEST_F(PaymentReturnQueue, AReturnTheProgramWasLaunchedWithWaitsForTheInterface)
{
    // Here the list holds only the link.
    std::vector<std::string> const args { paid };
    ASSERT_TRUE(setup_deep_links(app.states.auth, app.platform, args));
    EXPECT_EQ(take(), Json::array({ paid }));
}

TEST_F(PaymentReturnQueue, KeepsOnlyTheLatestReturns)
{
    // max_payment_returns + 4 returns are pushed. The expectations below (order-4 first, order-19
    // last) mean 20 are pushed and 16 kept: the four oldest, order-0 to order-3, are dropped and
    // the rest stay in arrival order.
    for (std::size_t i = 0; i < max_payment_returns + 4; ++i) {
        std::vector<std::string> const args { program, "nimbra://postcard/return?postcard=order-" + std::to_string(i) };
        handle_deep_link_args(app.states.auth, app.platform, args);
    }
    auto kept = take();
    ASSERT_EQ(kept.size(), max_payment_returns);
    EXPECT_EQ(kept.front(), "nimbra://postcard/return?postcard=order-4");
    EXPECT_EQ(kept.back(), "nimbra://postcard/return?postcard=order-19");
}

} // namespace
} // namespace velmora::auth
