// Sign-in against the real windowed app under Xvfb: callbacks that reach it as deep links (a
// later launch, the desktop's `nimbra:` handler, the first launch's arguments), the session kept
// across a restart, and a set-up step that fails.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;

constexpr char const* sign_in_page = "https://accounts.example/sign-in";
constexpr char const* opened_sign_in_page = "https://accounts.example/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback";
constexpr char const* dropped_notice = "[desktop auth] Ignored a sign-in callback";

RunningApp::Options sign_in_options()
{
    RunningApp::Options options;
    options.env["VL_SIGN_IN_URL"] = sign_in_page;
    options.unset_env = { "VL_DESKTOP_APP_PROTOCOL", "VL_AUTH_URL" };
    return options;
}

Json taken(RunningApp& app) { return velmora::testing::invoke(app, "take_auth_callback_urls").value_or(Json("take failed")); }

void hide_window(RunningApp& app)
{
    ASSERT_TRUE(app.request({ { "op", "close" } }));
    ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["visible"] == false; }));
}

// The state of the sign-in the app opened last, as its address to the sign-in page carries it.
std::string opened_state(RunningApp& app)
{
    auto opened = app.opened_urls();
    std::string const start = std::string(opened_sign_in_page) + "&state=";
    if (opened.empty() || !opened.back().starts_with(start))
        return "";
    return opened.back().substr(start.size());
}

bool window_came_back(RunningApp& app)
{
    return app.wait_for_state([](Json const& s) { return s["visible"] == true; });
}

// As its start-up ends, the interface takes (and exchanges) the callbacks queued before it
// started. A test that plays the interface's part waits for that first, or a slow start-up takes
// the callback the test queued; the sign-in screen's Continue is enabled once it has ended.
bool interface_started(RunningApp& app)
{
    return velmora::testing::wait_for_script(app, velmora::testing::button_enabled_script("Continue"), 15000);
}

TEST(SignInDeepLinks, ALaterLaunchWithTheSignInsStateIsQueuedWhileTheSignInWaits)
{
    START_APP(app, sign_in_options());
    ASSERT_TRUE(interface_started(app)) << app.standard_error();
    auto opened = invoke(app, "open_auth_sign_in");
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(app.opened_urls().size(), 1u);
    auto const state = opened_state(app);
    ASSERT_EQ(state.size(), 32u) << app.opened_urls()[0];
    EXPECT_EQ(taken(app), Json::array()) << "an empty poll keeps the sign-in waiting";

    hide_window(app);
    std::string const callback = "nimbra://auth/callback?auth_code=a%2Fb&state=" + state;
    auto later = app.launch_again({ callback });
    EXPECT_EQ(later.status, 0) << later.standard_error;
    EXPECT_TRUE(window_came_back(app));
    EXPECT_EQ(taken(app), Json::array({ callback }));
    EXPECT_EQ(taken(app), Json::array());

    // Without this sign-in's state a callback is someone else's: dropped, and the code stays out
    // of the log.
    hide_window(app);
    later = app.launch_again({ "nimbra://auth/callback?auth_code=second-code&state=1" });
    EXPECT_EQ(later.status, 0) << later.standard_error;
    EXPECT_TRUE(window_came_back(app));
    EXPECT_EQ(taken(app), Json::array());
    auto diagnostics = app.standard_error();
    EXPECT_NE(diagnostics.find(dropped_notice), std::string::npos) << diagnostics;
    EXPECT_EQ(diagnostics.find("second-code"), std::string::npos) << "a code never reaches the log";
    EXPECT_EQ(diagnostics.find(state), std::string::npos) << "nor does the state";
}

TEST(SignInDeepLinks, WithoutAWaitingSignInACallbackIsDroppedAndStillBringsTheWindowBack)
{
    START_APP(app, sign_in_options());
    hide_window(app);
    auto later = app.launch_again({ "nimbra://auth/callback?auth_code=forged-code" });
    EXPECT_EQ(later.status, 0) << later.standard_error;
    EXPECT_TRUE(window_came_back(app));

    // Opening the sign-in afterwards does not revive the dropped callback.
    ASSERT_TRUE(invoke(app, "open_auth_sign_in"));
    EXPECT_EQ(taken(app), Json::array());
    auto diagnostics = app.standard_error();
    EXPECT_NE(diagnostics.find(dropped_notice), std::string::npos) << diagnostics;
    EXPECT_EQ(diagnostics.find("forged-code"), std::string::npos) << "a code never reaches the log";
}

TEST(SignInDeepLinks, ACallbackTheAppIsStartedWithIsDropped)
{
    auto options = sign_in_options();
    options.args = { "nimbra://auth/callback?auth_code=stale-code" };
    START_APP(app, options);
    EXPECT_EQ(app.state()["visible"], true);
    ASSERT_TRUE(invoke(app, "open_auth_sign_in"));
    EXPECT_EQ(taken(app), Json::array());
    auto diagnostics = app.standard_error();
    EXPECT_NE(diagnostics.find(dropped_notice), std::string::npos) << diagnostics;
    EXPECT_EQ(diagnostics.find("stale-code"), std::string::npos) << "a code never reaches the log";
}

// The whole way a browser's callback takes on this desktop: the installed entry makes the app the
// `nimbra:` handler, GIO starts the program with the URL, and the program hands it to the running
// instance.
TEST(SignInDeepLinks, TheInstalledDesktopEntryBringsNimbraLinksToTheRunningApp)
{
    START_APP(app, sign_in_options());
    ASSERT_TRUE(interface_started(app)) << app.standard_error();
    auto installed = app.run_tool({ "sh", VELMORA_SOURCE_DIR "/tools/install-desktop-entry.sh", VELMORA_BINARY });
    ASSERT_EQ(installed.status, 0) << installed.standard_error;
    ASSERT_TRUE(invoke(app, "open_auth_sign_in"));
    hide_window(app);

    std::string const callback = "nimbra://auth/callback?auth_code=from-the-browser&state=" + opened_state(app);
    auto routed = app.run_tool({ "gio", "open", callback });
    ASSERT_EQ(routed.status, 0) << routed.standard_error;
    Json urls = Json::array();
    for (int tries = 0; tries < 200 && urls.empty(); ++tries) {
        velmora::testing::sleep_ms(50);
        urls = taken(app);
    }
    EXPECT_EQ(urls, Json::array({ callback }));
    EXPECT_TRUE(window_came_back(app));
}

// A session stored before a restart is there after it: in the keychain when a Secret Service
// runs on the session bus, else (no session bus at all) in the session file.
TEST(SignInSession, ASessionSurvivesARestartAndSignOutOutlivesOneToo)
{
    struct Case {
        char const* shows;
        bool keyring;
        char const* stored_in_file;
    };
    Case const cases[] {
        { "keychain on the session bus", true, R"({"account":{"id":"acc-7","name":"Ana"}})" },
        { "session file without a keychain", false, R"({"jwt":"tok-e2e","account":{"id":"acc-7","name":"Ana"}})" },
    };
    Json const account { { "id", "acc-7" }, { "name", "Ana" } };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        auto options = sign_in_options();
        options.keyring = row.keyring;
        options.session_bus = row.keyring;
        START_APP(app, options);
        auto session_file = app.folder() / "data" / "com.velmora.desktop" / "auth-session.json";

        ASSERT_TRUE(invoke(app, "set_auth_jwt", { { "input", { { "jwt", "tok-e2e" }, { "account", account } } } }));
        EXPECT_EQ(velmora::testing::read_text(session_file), row.stored_in_file);
        struct stat file_status {};
        ASSERT_EQ(::stat(session_file.c_str(), &file_status), 0);
        EXPECT_EQ(file_status.st_mode & 0777, 0600u);
        if (row.keyring) {
            auto lookup = app.run_tool({ "secret-tool", "lookup", "service", "com.velmora.desktop", "account", "auth-jwt" });
            EXPECT_EQ(lookup.status, 0) << lookup.standard_error;
            EXPECT_EQ(lookup.standard_output, "tok-e2e");
        }

        ASSERT_TRUE(app.restart());
        auto session = invoke(app, "get_auth_session");
        ASSERT_TRUE(session) << session.error();
        EXPECT_EQ(*session, (Json { { "jwt", "tok-e2e" }, { "account", account } }));

        // Without a keychain, sign-out reports that it could not reach one, after removing the rest.
        auto signed_out = invoke(app, "clear_auth_jwt");
        EXPECT_EQ(signed_out.has_value(), row.keyring) << (signed_out ? "" : signed_out.error());
        ASSERT_TRUE(app.restart());
        session = invoke(app, "get_auth_session");
        ASSERT_TRUE(session) << session.error();
        EXPECT_EQ(*session, (Json { { "jwt", nullptr }, { "account", nullptr } }));
        EXPECT_EQ(app.standard_error().find("tok-e2e"), std::string::npos) << "the token never reaches the log";
    }
}

// Runs the program alone (no session bus, private data folder) with its configuration folder
// replaced by a plain file, so the assistant bridge has nowhere to put its socket.
TEST(SetUpStep, ABridgeThatCannotListenStopsTheProgramAtStartUp)
{
    if (!velmora::testing::display_available())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    velmora::testing::TempDir dir;
    velmora::testing::write_text(dir / "config", "not a folder");
    std::filesystem::create_directories(dir / "cache" / "at-spi");
    auto err_path = dir / "stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(err_fd, 2);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1); // no bus, and none autolaunched
        ::unsetenv("VELMORA_TEST_CONTROL");
        ::execl(VELMORA_BINARY, VELMORA_BINARY, nullptr);
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 60000 && !ended; waited += 50) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            velmora::testing::sleep_ms(50);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    auto diagnostics = velmora::testing::read_text(err_path);
    ASSERT_TRUE(ended) << "the program kept running\n" << diagnostics;
    ASSERT_TRUE(WIFEXITED(status)) << diagnostics;
    EXPECT_EQ(WEXITSTATUS(status), 1) << diagnostics;
    auto line = diagnostics.find("Failed to setup app: ");
    ASSERT_NE(line, std::string::npos) << diagnostics;
    auto cause = diagnostics.substr(line + 21, diagnostics.find('\n', line) - line - 21);
    EXPECT_NE(cause.find((dir / "config").string()), std::string::npos) << "the cause names the folder\n" << diagnostics;
}

} // namespace
