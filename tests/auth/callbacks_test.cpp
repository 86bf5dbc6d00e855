#include <gtest/gtest.h>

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

constexpr char const* callback = "nimbra://auth/callback?auth_code=code-1";
constexpr char const* later_callback = "nimbra://auth/callback?state=s&auth_code=code-2";

TEST(AuthCallbacks, AcceptsOnlyTheRedirectUrlWithANonEmptyCode)
{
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
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(parse_auth_code(c.url, "nimbra:"), c.code);
    }
}

class PendingSignIn : public ::testing::Test {
protected:
    ScopedEnv env;
    FakePlatform platform;
    DesktopAuthState state { testing::fake_keychain(std::make_shared<testing::FakeKeychainData>()) };
    Clock::time_point t0 = Clock::now();

    void open_at(Clock::time_point when) { ASSERT_TRUE(open_auth_sign_in(state, platform, when)); }
    std::vector<std::string> take()
    {
        auto urls = take_auth_callback_urls(state);
        EXPECT_TRUE(urls);
        return urls ? *urls : std::vector<std::string> {};
    }
};

TEST_F(PendingSignIn, OpeningTheSignInPageLetsItsCallbacksIn)
{
    open_at(t0);
    ASSERT_EQ(platform.opened_urls().size(), 1u);
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback, t0 + seconds(30)), CallbackOutcome::Queued);
    EXPECT_EQ(queue_auth_callback_url(state, platform, later_callback, t0 + seconds(31)), CallbackOutcome::Queued);
    EXPECT_EQ(platform.focus_count(), 2);
    EXPECT_EQ(take(), (std::vector<std::string> { callback, later_callback }));
    EXPECT_TRUE(take().empty());
}

TEST_F(PendingSignIn, WithoutASignInACallbackIsDroppedQuietlyAboutItsCode)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback, t0), CallbackOutcome::NotExpected);
    auto diagnostic = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostic.find("[desktop auth] "), std::string::npos);
    EXPECT_EQ(diagnostic.find("code-1"), std::string::npos);
    EXPECT_TRUE(take().empty());
}

TEST_F(PendingSignIn, ExpiresTenMinutesAfterOpening)
{
    open_at(t0);
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback, t0 + minutes(10) - seconds(1)), CallbackOutcome::Queued);
    open_at(t0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(queue_auth_callback_url(state, platform, later_callback, t0 + minutes(10)), CallbackOutcome::NotExpected);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("code-2"), std::string::npos);
    EXPECT_EQ(take(), std::vector<std::string> { callback });
}

TEST_F(PendingSignIn, EmptyPollsKeepItOpenAndATakeWithUrlsEndsIt)
{
    open_at(t0);
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_TRUE(take().empty());
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback, t0 + seconds(5)), CallbackOutcome::Queued);
    EXPECT_EQ(take().size(), 1u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(queue_auth_callback_url(state, platform, later_callback, t0 + seconds(6)), CallbackOutcome::NotExpected);
    (void)::testing::internal::GetCapturedStderr();
}

TEST_F(PendingSignIn, DrainReturnsCodesInQueueOrderAndEndsTheWait)
{
    open_at(t0);
    ASSERT_EQ(queue_auth_callback_url(state, platform, later_callback, t0), CallbackOutcome::Queued);
    ASSERT_EQ(queue_auth_callback_url(state, platform, callback, t0), CallbackOutcome::Queued);
    auto results = drain_auth_results(state);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].callback_url, later_callback);
    EXPECT_EQ((*results)[0].auth_code, "code-2");
    EXPECT_EQ((*results)[1].auth_code, "code-1");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback, t0), CallbackOutcome::NotExpected);
    (void)::testing::internal::GetCapturedStderr();
}

TEST_F(PendingSignIn, AnInvalidSchemeSettingDropsEveryCallback)
{
    open_at(t0);
    env.set("VL_DESKTOP_APP_PROTOCOL", "1bad");
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback, t0), CallbackOutcome::NotACallback);
    EXPECT_FALSE(drain_auth_results(state));
    EXPECT_FALSE(open_auth_sign_in(state, platform, t0));
}

TEST_F(PendingSignIn, ALaterLaunchQueuesItsCallbackOrJustFocusesTheWindow)
{
    std::vector<std::string> const only_program { "/usr/bin/velmora-desktop" };
    handle_deep_link_args(state, platform, only_program);
    EXPECT_EQ(platform.focus_count(), 1);

    std::vector<std::string> const with_callback { "/usr/bin/velmora-desktop", callback };
    ::testing::internal::CaptureStderr();
    handle_deep_link_args(state, platform, with_callback);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform.focus_count(), 2);
    EXPECT_TRUE(take().empty());

    ASSERT_TRUE(open_auth_sign_in(state, platform, Clock::now()));
    handle_deep_link_args(state, platform, with_callback);
    EXPECT_EQ(platform.focus_count(), 3);
    EXPECT_EQ(take(), std::vector<std::string> { callback });
}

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
    auto opened = open_auth_sign_in(state, opener, t0);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
        "Failed to open sign in URL: Failed to open URL: no default browser. Open this address in a browser to sign in: "
        "https://accounts.example/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback");
    EXPECT_EQ(queue_auth_callback_url(state, platform, callback, t0 + minutes(3)), CallbackOutcome::Queued);
    EXPECT_EQ(take(), std::vector<std::string> { callback });
}

} // namespace
} // namespace velmora::auth
