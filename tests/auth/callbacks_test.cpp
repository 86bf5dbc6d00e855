/*
 * Tests how sign-in callback addresses are parsed, matched to the attempt that opened them, queued
 * and handed over. `parse_auth_code` is checked on its own against a table of addresses. The
 * `PendingSignIn` fixture then drives one `DesktopAuthState` through `open_auth_sign_in`,
 * `queue_auth_callback_url`, `take_auth_callback_urls` or `drain_auth_results`, and
 * `end_pending_sign_in`, while a `FakePlatform` records the addresses it opened and each window
 * focus. Each opening sends a random state in its address; only a callback that returns the latest
 * state, within ten minutes and before the wait ends, is queued. Launch arguments reach the same
 * path through `handle_deep_link_args` and `setup_deep_links`.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "auth/callbacks.hpp"
#include "auth/deep_links.hpp"
#include "auth_test_support.hpp"
#include "support/fake_app.hpp"

namespace velmora::auth {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using testing::ScopedEnv;
using velmora::testing::FakePlatform;

// A callback with a code but no state, so no attempt's state can ever match it; the tests deliver
// it to show it is refused.
constexpr char const* callback = "nimbra://auth/callback?auth_code=code-1";

// The scheme is passed with its colon. The cases show several rules: the scheme and host must
// match in case, the code comes back without percent-decoding ("a%2Fb"), only the first '=' splits
// a pair ("c=d"), and the query ends at the first '#'.
TEST(AuthCallbacks, AcceptsOnlyTheRedirectUrlWithANonEmptyCode)
{
    // A code of `nullopt` means the address is not taken as a callback at all.
    struct Case {
        char const* url;
        std::optional<std::string> code;
    };
    Case const cases[] {
        { "nimbra://auth/callback?state=s&auth_code=first&auth_code=second", "first" },
        { "nimbra://auth/callback?auth_code=a%2Fb", "a%2Fb" },
        { "nimbra://auth/callback?x=1&auth_code=c=d", "c=d" },
        // The first pair that carries a value wins, so an empty decoy does not hide the code.
        { "nimbra://auth/callback?auth_code=&auth_code=later", "later" },
        { "nimbra://auth/callback?auth_code=", std::nullopt },
        { "nimbra://auth/callback?auth_code", std::nullopt },
        { "nimbra://auth/callback", std::nullopt },
        { "nimbra://auth/callback?auth_codes=x", std::nullopt },
        { "Nimbra://auth/callback?auth_code=x", std::nullopt },
        { "nimbra://AUTH/callback?auth_code=x", std::nullopt },
        { "nimbra://auth/other?auth_code=x", std::nullopt },
        { "https://auth/callback?auth_code=x", std::nullopt },
        { "/usr/bin/velmora-desktop", std::nullopt },
        // A fragment is not part of the query, wherever it stands.
        { "nimbra://auth/callback?auth_code=x#y", "x" },
        { "nimbra://auth/callback?state=s#&auth_code=x", std::nullopt },
        { "nimbra://auth/callback#?auth_code=x", std::nullopt },
        { "nimbra://auth/callback?auth_code=#x", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        // `SCOPED_TRACE` names the URL of any case that fails.
        EXPECT_EQ(parse_auth_code(c.url, "nimbra:"), c.code);
    }
}

// Members are built in declaration order, so `ScopedEnv` clears the sign-in variables before the
// platform and state exist. Each test gets its own empty fake keychain.
class PendingSignIn : public ::testing::Test {
protected:
    ScopedEnv env;
    FakePlatform platform;
    DesktopAuthState state { testing::fake_keychain(std::make_shared<testing::FakeKeychainData>()) };
    // A fixed base time; tests add exact offsets to it, so the expiry boundary can be hit to the
    // second.
    Clock::time_point t0 = Clock::now();

    // Opens a sign-in and returns the state its address carries.
    std::string open_at(Clock::time_point when)
    {
        EXPECT_TRUE(open_auth_sign_in(state, platform, when));
        auto opened = platform.opened_urls();
        // The state is read from the last address the platform opened. If nothing was opened, the
        // `EXPECT` records the failure and an empty string is returned, so later checks fail
        // instead of crashing.
        auto sent = opened.empty() ? std::nullopt : first_query_value(opened.back(), "state");
        EXPECT_TRUE(sent);
        return sent.value_or("");
    }
    std::vector<std::string> take()
    {
        // On an error the failure is recorded and an empty list is returned, so the test can go
        // on.
        auto urls = take_auth_callback_urls(state);
        EXPECT_TRUE(urls);
        return urls ? *urls : std::vector<std::string> {};
    }
    CallbackOutcome queue_quietly(std::string const& url, Clock::time_point when)
    {
        ::testing::internal::CaptureStderr();
        auto outcome = queue_auth_callback_url(state, platform, url, when);
        diagnostics += ::testing::internal::GetCapturedStderr();
        return outcome;
    }
    std::string diagnostics;
};

std::string callback_with(std::string const& code, std::string const& attempt_state)
{
    // Puts the code first and the state second; tests that need the other order write the address
    // by hand.
    return "nimbra://auth/callback?auth_code=" + code + "&state=" + attempt_state;
}

std::string upper_case(std::string text)
{
    // Each char is cast to `unsigned char` before `toupper`, because passing a negative char is
    // undefined.
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(PendingSignIn, TheAddressCarriesAFreshRandomStateForEachAttempt)
{
    env.set("VL_SIGN_IN_URL", "https://accounts.example/sign-in");
    // Both openings happen at the same instant, yet their states must differ. Each state is 32
    // lowercase hex characters, and the redirect URL is percent-encoded before the state.
    auto first = open_at(t0);
    auto second = open_at(t0);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_NE(first, second);
    EXPECT_EQ(platform.opened_urls().back(), "https://accounts.example/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback&state=" + second);
}

TEST_F(PendingSignIn, OnlyCallbacksThatReturnTheStateAreQueued)
{
    auto sent = open_at(t0);
    struct Case {
        char const* name;
        std::string url;
    };
    // Each refused address differs from the accepted one in a single way: the state is missing,
    // different, empty, cut short, lengthened, upper-cased, under another key, or after a '#'.
    Case const refused[] {
        { "no state (a link someone else made with their own code)", "nimbra://auth/callback?auth_code=foreign" },
        { "another state", callback_with("foreign", "0123456789abcdef0123456789abcdef") },
        { "an empty state", callback_with("junk", "") },
        { "the state cut short", callback_with("junk", sent.substr(0, sent.size() - 1)) },
        { "the state with more after it", callback_with("junk", sent + "0") },
        { "the state in upper case", callback_with("junk", upper_case(sent)) },
        { "the state under another key", "nimbra://auth/callback?auth_code=junk&State=" + sent },
        { "the state after a '#'", "nimbra://auth/callback?auth_code=junk#&state=" + sent },
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queue_quietly(c.url, t0 + seconds(1)), CallbackOutcome::NotExpected);
    }
    // A refused callback never focuses the window; the two accepted ones below raise the count to
    // 2.
    EXPECT_EQ(platform.focus_count(), 0);
    EXPECT_EQ(diagnostics.find("foreign"), std::string::npos);
    EXPECT_EQ(diagnostics.find("junk"), std::string::npos);
    EXPECT_EQ(diagnostics.find(sent), std::string::npos);

    // Refused callbacks leave the wait open: the user's own callback still comes in, in either
    // order of its pairs.
    auto own = callback_with("code-1", sent);
    auto own_reordered = "nimbra://auth/callback?state=" + sent + "&auth_code=code-2";
    // A second callback for the same attempt is queued as well: queuing does not close the wait.
    EXPECT_EQ(queue_auth_callback_url(state, platform, own, t0 + seconds(2)), CallbackOutcome::Queued);
    EXPECT_EQ(queue_auth_callback_url(state, platform, own_reordered, t0 + seconds(3)), CallbackOutcome::Queued);
    EXPECT_EQ(platform.focus_count(), 2);
    // Callbacks come back in arrival order, and taking empties the queue.
    EXPECT_EQ(take(), (std::vector<std::string> { own, own_reordered }));
    EXPECT_TRUE(take().empty());
}

// With no attempt open, a callback is refused. A diagnostic line with the auth prefix is still
// written, but it leaves out the code.
TEST_F(PendingSignIn, WithoutASignInACallbackIsDroppedQuietlyAboutItsCode)
{
    EXPECT_EQ(queue_quietly(callback_with("code-1", "any"), t0), CallbackOutcome::NotExpected);
    EXPECT_NE(diagnostics.find("[desktop auth] "), std::string::npos);
    EXPECT_EQ(diagnostics.find("code-1"), std::string::npos);
    EXPECT_TRUE(take().empty());
}

// Only the latest opening's state is accepted; a second opening replaces the first.
TEST_F(PendingSignIn, OpeningAgainRefusesTheEarlierAttemptsCallback)
{
    auto earlier = open_at(t0);
    auto later = open_at(t0 + seconds(1));
    EXPECT_EQ(queue_quietly(callback_with("code-1", earlier), t0 + seconds(2)), CallbackOutcome::NotExpected);
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback_with("code-2", later), t0 + seconds(3)), CallbackOutcome::Queued);
    EXPECT_EQ(take(), std::vector<std::string> { callback_with("code-2", later) });
}

// The window is half-open: at 10 minutes minus 1 second the callback is queued, and at exactly 10
// minutes it is refused.
TEST_F(PendingSignIn, ExpiresTenMinutesAfterOpening)
{
    auto sent = open_at(t0);
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback_with("code-1", sent), t0 + minutes(10) - seconds(1)), CallbackOutcome::Queued);
    EXPECT_EQ(queue_quietly(callback_with("code-2", sent), t0 + minutes(10)), CallbackOutcome::NotExpected);
    EXPECT_EQ(diagnostics.find("code-2"), std::string::npos);
    EXPECT_EQ(take(), std::vector<std::string> { callback_with("code-1", sent) });
}

// Taking callbacks leaves the attempt open; only `end_pending_sign_in` closes it.
TEST_F(PendingSignIn, TakingKeepsTheWaitAndEndingItRefusesEvenTheRightState)
{
    auto sent = open_at(t0);
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_TRUE(take().empty());
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback_with("junk", sent), t0 + seconds(5)), CallbackOutcome::Queued);
    EXPECT_EQ(take().size(), 1u);
    // The code it took may fail to exchange; the browser's own callback may still come.
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback_with("code-1", sent), t0 + seconds(6)), CallbackOutcome::Queued);
    EXPECT_EQ(take().size(), 1u);

    end_pending_sign_in(state);
    EXPECT_EQ(queue_quietly(callback_with("code-2", sent), t0 + seconds(7)), CallbackOutcome::NotExpected);
    EXPECT_TRUE(take().empty());
}

// Each drained result carries the full callback URL and its parsed code, in queue order. This
// holds even when the state comes before `auth_code`.
TEST_F(PendingSignIn, DrainReturnsCodesInQueueOrder)
{
    auto sent = open_at(t0);
    auto first = "nimbra://auth/callback?state=" + sent + "&auth_code=code-2";
    auto second = callback_with("code-1", sent);
    ASSERT_EQ(queue_auth_callback_url(state, platform, first, t0), CallbackOutcome::Queued);
    ASSERT_EQ(queue_auth_callback_url(state, platform, second, t0), CallbackOutcome::Queued);
    auto results = drain_auth_results(state);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].callback_url, first);
    EXPECT_EQ((*results)[0].auth_code, "code-2");
    EXPECT_EQ((*results)[1].auth_code, "code-1");
}

// The setting is changed after the attempt opened. A scheme starting with a digit makes every
// later call fail: queuing reports `NotACallback` rather than `NotExpected`, draining fails, and
// so does opening again.
TEST_F(PendingSignIn, AnInvalidSchemeSettingDropsEveryCallback)
{
    auto sent = open_at(t0);
    env.set("VL_DESKTOP_APP_PROTOCOL", "1bad");
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback_with("code-1", sent), t0), CallbackOutcome::NotACallback);
    EXPECT_FALSE(drain_auth_results(state));
    EXPECT_FALSE(open_auth_sign_in(state, platform, t0));
}

// Every call to `handle_deep_link_args` focuses the window once, whether its arguments hold no
// URL, a refused callback or the attempt's own.
TEST_F(PendingSignIn, ALaterLaunchQueuesItsCallbackOrJustFocusesTheWindow)
{
    std::vector<std::string> const only_program { "/usr/bin/velmora-desktop" };
    handle_deep_link_args(state, platform, only_program);
    EXPECT_EQ(platform.focus_count(), 1);

    std::vector<std::string> const foreign { "/usr/bin/velmora-desktop", callback };
    ::testing::internal::CaptureStderr();
    handle_deep_link_args(state, platform, foreign);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform.focus_count(), 2);
    EXPECT_TRUE(take().empty());

    // `handle_deep_link_args` takes no time argument, so the attempt is opened at `Clock::now()`
    // rather than `t0`.
    auto sent = open_at(Clock::now());
    ::testing::internal::CaptureStderr();
    handle_deep_link_args(state, platform, foreign);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform.focus_count(), 3);
    EXPECT_TRUE(take().empty());

    std::vector<std::string> const own { "/usr/bin/velmora-desktop", callback_with("code-1", sent) };
    handle_deep_link_args(state, platform, own);
    EXPECT_EQ(platform.focus_count(), 4);
    EXPECT_EQ(take(), std::vector<std::string> { own[1] });
}

// A callback among the launch arguments is neither queued nor logged with its code, yet the window
// is focused. A later plain launch leaves the focus count at 1.
TEST_F(PendingSignIn, LaunchUrlsAreDroppedButStillShowTheWindow)
{
    std::vector<std::string> const launch { "/usr/bin/velmora-desktop", callback };
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(setup_deep_links(state, platform, launch));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("code-1"), std::string::npos);
    EXPECT_EQ(platform.focus_count(), 1);
    EXPECT_TRUE(take().empty());

    std::vector<std::string> const plain_launch { "/usr/bin/velmora-desktop" };
    EXPECT_TRUE(setup_deep_links(state, platform, plain_launch));
    EXPECT_EQ(platform.focus_count(), 1);
}

// A platform whose `open_url` always fails; every other member does nothing.
class RefusingOpener final : public app::Platform {
public:
    void emit_event(std::string_view, OrderedJson, app::EventTarget) override {}
    Result<std::vector<std::filesystem::path>> pick_files(app::FileFilter const&, app::Selection) override { return {}; }
    Result<std::vector<std::filesystem::path>> pick_folders(app::Selection) override { return {}; }
    Status open_url(std::string const&) override { return fail("Failed to open URL: no default browser."); }
    void focus_main_window() override {}
};

// Without a browser the user can still open the address elsewhere, so the reply carries it and the
// sign-in waits for its callback as if the browser had opened.
TEST_F(PendingSignIn, WithoutABrowserTheAddressIsReportedAndTheCallbackStillTaken)
{
    env.set("VL_SIGN_IN_URL", "https://accounts.example/sign-in");
    RefusingOpener opener;
    // Opening fails with the browser's error, but the attempt still stands.
    auto opened = open_auth_sign_in(state, opener, t0);
    ASSERT_FALSE(opened);
    std::string const start = "Failed to open sign in URL: Failed to open URL: no default browser. Open this address in a browser to sign in: "
                              "https://accounts.example/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback&state=";
    // The error text is a fixed prefix followed by the full address, so the state is whatever
    // follows the prefix.
    ASSERT_TRUE(opened.error().starts_with(start)) << opened.error();
    auto sent = opened.error().substr(start.size());
    EXPECT_EQ(sent.size(), 32u);
    // The callback comes through the fixture's other platform object at 3 minutes. The attempt
    // lives in `state`, not in the opener, so it is still queued.
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback_with("code-1", sent), t0 + minutes(3)), CallbackOutcome::Queued);
    EXPECT_EQ(take(), std::vector<std::string> { callback_with("code-1", sent) });
}

} // namespace
} // namespace velmora::auth
