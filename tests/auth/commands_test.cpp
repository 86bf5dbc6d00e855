/*
 * Tests sign-in through the command names the interface calls, each made by `FakeApp::call` with
 * JSON arguments. The fixture points `XDG_DATA_HOME` at a temporary folder and gives the app's
 * auth state a fake keychain, whose shared data the tests read and switch to refusing. The tests
 * cover the configuration and opening commands, callbacks delivered as launch arguments, and
 * storing, reading and clearing a session. They also check the error text for unreadable arguments
 * and for a keychain that will not remove its item.
 */
#include <gtest/gtest.h>

#include "auth/callbacks.hpp"
#include "auth/deep_links.hpp"
#include "auth_test_support.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace velmora::auth {
namespace {

using testing::FakeKeychainData;
using testing::ScopedEnv;
using velmora::testing::FakeApp;
using velmora::testing::TempDir;

class AuthCommands : public ::testing::Test {
protected:
    // The constructor body runs after every member is built, so `XDG_DATA_HOME` is set only after
    // `FakeApp` exists; the keychain is swapped in after that.
    AuthCommands()
    {
        env.set("XDG_DATA_HOME", dir.path().string());
        app.states.auth.use_keychain(testing::fake_keychain(keychain));
    }

    // Calls a command that must succeed. On failure it records the command and error, then returns
    // a null JSON value.
    Json ok(std::string_view name, Json args = Json::object())
    {
        auto reply = app.call(name, std::move(args));
        EXPECT_TRUE(reply) << name << ": " << reply.error();
        return reply ? *reply : Json();
    }

    TempDir dir;
    ScopedEnv env;
    std::shared_ptr<FakeKeychainData> keychain = std::make_shared<FakeKeychainData>();
    FakeApp app;
};

// `get_desktop_auth_config` and `get_auth_config` give the same reply, and so do
// `open_auth_sign_in` and `authorize`. Each opening sends one address with its own state.
TEST_F(AuthCommands, ConfigurationCommandsAgreeAndOpeningRecordsThePage)
{
    env.set("VL_SIGN_IN_URL", "https://auth.example.test/sign-in");
    auto config = ok("get_desktop_auth_config");
    EXPECT_EQ(ok("get_auth_config"), config);
    for (char const* key : { "authUrl", "signInUrl", "protocol", "redirectUrl", "brandName" })
        EXPECT_TRUE(config.contains(key)) << key;
    // The redirect URL is the protocol plus "//auth/callback", so the protocol carries its own
    // colon.
    EXPECT_EQ(config["redirectUrl"], config["protocol"].get<std::string>() + "//auth/callback");

    EXPECT_EQ(ok("open_auth_sign_in"), config);
    EXPECT_EQ(ok("authorize"), config);
    auto opened = app.platform.opened_urls();
    ASSERT_EQ(opened.size(), 2u);
    std::string const page = "https://auth.example.test/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback&state=";
    EXPECT_TRUE(opened[0].starts_with(page)) << opened[0];
    EXPECT_TRUE(opened[1].starts_with(page)) << opened[1];
    EXPECT_NE(opened[0], opened[1]);

    // A protocol starting with a digit makes opening fail with this exact text.
    env.set("VL_DESKTOP_APP_PROTOCOL", "9lives");
    auto refused = app.call("open_auth_sign_in");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "VL_DESKTOP_APP_PROTOCOL must be an app protocol such as velmora:");
}

TEST_F(AuthCommands, CallbacksComeBackAsUrlsOrAsResultsUntilASessionIsStored)
{
    ok("open_auth_sign_in");
    auto sent = first_query_value(app.platform.opened_urls().back(), "state");
    ASSERT_TRUE(sent);
    auto const first = "nimbra://auth/callback?auth_code=one&state=" + *sent;
    auto const second = "nimbra://auth/callback?auth_code=two&state=" + *sent;
    auto deliver = [&](std::string const& url) {
        std::vector<std::string> const args { "/usr/bin/velmora-desktop", url };
        ::testing::internal::CaptureStderr();
        handle_deep_link_args(app.states.auth, app.platform, args);
        (void)::testing::internal::GetCapturedStderr();
    };
    deliver(first);
    deliver(second);
    // Draining returns both callbacks as objects with `callbackUrl` and `authCode`, and empties
    // the queue, so the take that follows finds nothing.
    EXPECT_EQ(ok("drain_auth_results"),
        (Json::array({ { { "callbackUrl", first }, { "authCode", "one" } }, { { "callbackUrl", second }, { "authCode", "two" } } })));
    EXPECT_EQ(ok("take_auth_callback_urls"), Json::array());

    deliver(first);
    EXPECT_EQ(ok("take_auth_callback_urls"), Json::array({ first }));

    // Once the interface has handed over a session, not even the right state is waited for.
    ok("set_auth_jwt", { { "input", { { "jwt", "tok-1" }, { "account", nullptr } } } });
    deliver(second);
    EXPECT_EQ(ok("take_auth_callback_urls"), Json::array());
}

// `set_auth_jwt` takes its input either as a [jwt, account] array or as an object with `jwt` and
// `account`. The token lands in the keychain, and clearing removes it.
TEST_F(AuthCommands, SessionCommandsStoreReadAndClear)
{
    Json const account { { "id", "acc-1" }, { "name", "Ada" } };
    EXPECT_EQ(ok("get_auth_session"), Json::parse(R"({"jwt":null,"account":null})"));
    EXPECT_EQ(ok("set_auth_jwt", { { "input", Json::array({ "tok-1", account }) } }), Json::parse(R"({"ok":true})"));
    EXPECT_EQ(ok("get_auth_session"), (Json { { "jwt", "tok-1" }, { "account", account } }));
    EXPECT_EQ(ok("get_auth_jwt"), "tok-1");
    EXPECT_EQ(ok("set_auth_jwt", { { "input", { { "jwt", "tok-2" }, { "account", account } } } }), Json::parse(R"({"ok":true})"));
    EXPECT_EQ(keychain->secret, "tok-2");
    EXPECT_EQ(ok("clear_auth_jwt"), Json::parse(R"({"ok":true})"));
    EXPECT_EQ(ok("get_auth_jwt"), nullptr);
    EXPECT_FALSE(keychain->secret);
}

TEST_F(AuthCommands, UnreadableInputIsRefusedWithTheInvalidArgsText)
{
    struct Case {
        char const* shows;
        Json args;
        std::string error_start;
    };
    // Every refusal starts with the same "invalid args `input`" text, followed by the parser's own
    // reason.
    Case const cases[] {
        { "no input", Json::object(), "invalid args `input` for command `set_auth_jwt`: command set_auth_jwt missing required key input" },
        { "a bare text", { { "input", "tok" } }, "invalid args `input` for command `set_auth_jwt`: invalid type: string \"tok\", expected " },
        { "an array of three", { { "input", Json::array({ "tok", nullptr, 1 }) } }, "invalid args `input` for command `set_auth_jwt`: invalid length 3" },
        { "a number as token", { { "input", { { "jwt", 7 } } } }, "invalid args `input` for command `set_auth_jwt`: invalid type: integer `7`, expected a string" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        auto reply = app.call("set_auth_jwt", c.args);
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().starts_with(c.error_start)) << reply.error();
    }
    // No refused input reaches the keychain.
    EXPECT_EQ(keychain->stores, 0);
}

TEST_F(AuthCommands, SignOutWithAStuckKeychainItemStillSignsOutAndSaysSo)
{
    ok("set_auth_jwt", { { "input", { { "jwt", "tok-1" }, { "account", { { "id", "acc-1" } } } } } });
    keychain->refuse_remove = true;
    auto reply = app.call("clear_auth_jwt");
    ASSERT_FALSE(reply);
    // Clearing reports the keychain's refusal, yet the session reads as empty afterwards.
    EXPECT_TRUE(reply.error().starts_with("Failed to remove the saved session from the keychain: ")) << reply.error();
    EXPECT_EQ(ok("get_auth_session"), Json::parse(R"({"jwt":null,"account":null})"));
}

} // namespace
} // namespace velmora::auth
