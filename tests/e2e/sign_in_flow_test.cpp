// Sign-in through the real app under Xvfb against the local stand-in of the service: the
// sign-in page opens in "the system browser" (a recording handler for http addresses), the
// browser's callback arrives as a later launch of the program, and the user ends up signed in
// with the session token in the keychain of the app's private session bus.
#include <gtest/gtest.h>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;
using velmora::testing::StandInProcess;
using velmora::testing::install_recording_browser;
using velmora::testing::read_first_line;
using velmora::testing::run_shell;
using velmora::testing::shell_quoted;
using velmora::testing::wait_for_script;

constexpr char const* continue_button = "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Continue')";

TEST(SignIn, ACallbackFromALaterLaunchSignsInAndStoresTheTokenInTheKeychain)
{
    if (!velmora::testing::display_available())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (run_shell("command -v node && command -v gnome-keyring-daemon && command -v secret-tool").status != 0)
        GTEST_SKIP() << "needs node, gnome-keyring-daemon and secret-tool";
    auto stand_in = StandInProcess::start();
    ASSERT_TRUE(stand_in.has_value()) << stand_in.error();
    auto const& auth = (*stand_in)->auth_origin();

    auto started = RunningApp::start(velmora::testing::signed_in_app_options(**stand_in));
    ASSERT_TRUE(started.has_value()) << started.error();
    auto& app = **started;
    install_recording_browser(app);

    ASSERT_TRUE(wait_for_script(app, std::string("return !!") + continue_button + " && !" + continue_button + ".disabled", 15000))
        << app.standard_error();
    ASSERT_TRUE(app.eval(std::string(continue_button) + ".click(); return true;").has_value());

    auto opened = read_first_line(app.folder() / "opened-urls", 15000);
    ASSERT_EQ(opened, auth + "/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback") << app.standard_error();

    auto callback = run_shell("node " + shell_quoted(VELMORA_E2E_FOLDER "/sign_in_browser.mjs") + " " + shell_quoted(opened) + " 2>&1");
    ASSERT_EQ(callback.status, 0) << callback.text;
    ASSERT_TRUE(callback.text.starts_with("nimbra://auth/callback?auth_code=")) << callback.text;

    auto later = app.launch_again({ callback.text });
    EXPECT_EQ(later.status, 0) << later.standard_error;

    EXPECT_TRUE(wait_for_script(app, "return document.querySelector('.desktop-app') !== null", 15000)) << app.standard_error();
    auto session = app.eval("return await window.__VELMORA__.invoke('get_auth_session', {})");
    ASSERT_TRUE(session.has_value()) << session.error();
    ASSERT_TRUE((*session)["jwt"].is_string()) << velmora::dump_json(*session);
    EXPECT_EQ((*session)["account"]["id"], "acc-ada");

    auto stored = run_shell("DBUS_SESSION_BUS_ADDRESS=" + shell_quoted(app.bus_address())
        + " secret-tool lookup service com.velmora.desktop account auth-jwt 2>/dev/null");
    EXPECT_EQ(stored.text, (*session)["jwt"].get<std::string>());
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
