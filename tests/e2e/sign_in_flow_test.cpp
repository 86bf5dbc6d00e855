// Sign-in through the real app under Xvfb against the local stand-in of the service: the
// sign-in page opens in "the system browser" (a recording handler for http addresses), the
// browser's callback arrives as a later launch of the program, and the user ends up signed in
// with the session token in the keychain of the app's private session bus.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"

namespace {

using velmora::Json;
using velmora::testing::install_recording_browser;
using velmora::testing::read_first_line;
using velmora::testing::run_shell;
using velmora::testing::shell_quoted;
using velmora::testing::click_button_script;
using velmora::testing::wait_for_script;

TEST(SignIn, ACallbackFromALaterLaunchSignsInAndStoresTheTokenInTheKeychain)
{
    START_STAND_IN_CASE(opening, "secret-tool", { .sign_in = false });
    auto const& auth = opening.stand_in->auth_origin();
    auto& app = *opening.app;
    install_recording_browser(app);

    ASSERT_TRUE(wait_for_script(app, click_button_script("Continue"), 15000)) << app.standard_error();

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

// No browser opens (GIO is sent to a desktop portal the private bus lacks): the splash shows the
// sign-in address to open by hand, the user opens it in another browser, and the callback that
// comes back still signs the app in.
TEST(SignIn, WithoutABrowserTheAddressOpenedByHandStillSignsIn)
{
    if (std::filesystem::exists("/usr/share/dbus-1/services/org.freedesktop.portal.Desktop.service"))
        GTEST_SKIP() << "a desktop portal on the private bus could open a real browser";
    START_STAND_IN_CASE(opening, "secret-tool",
        { .sign_in = false, .adjust = [](velmora::testing::AppOptions& options) {
             options.env["GTK_USE_PORTAL"] = "1";
             options.unset_env.push_back("VELMORA_TEST_OPENED_URLS");
         } });
    auto const address = opening.stand_in->auth_origin() + "/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback";
    auto& app = *opening.app;

    ASSERT_TRUE(wait_for_script(app, click_button_script("Continue"), 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector('[role=alert] .vl-splash__address')", 15000)) << app.standard_error();
    auto shown = app.eval("const alert = document.querySelector('[role=alert]');"
                          "return [alert.firstChild.textContent.trim(), alert.querySelector('.vl-splash__address').textContent];");
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_TRUE((*shown)[0].get<std::string>().starts_with("Failed to open sign in URL: ")) << velmora::dump_json(*shown);
    EXPECT_EQ((*shown)[1], address);
    EXPECT_EQ(app.eval("return document.body.textContent.includes('Waiting for sign-in')").value_or(Json(false)), Json(true));

    auto callback = run_shell("node " + shell_quoted(VELMORA_E2E_FOLDER "/sign_in_browser.mjs") + " " + shell_quoted(address) + " 2>&1");
    ASSERT_EQ(callback.status, 0) << callback.text;
    auto later = app.launch_again({ callback.text });
    EXPECT_EQ(later.status, 0) << later.standard_error;
    EXPECT_TRUE(wait_for_script(app, "return document.querySelector('.desktop-app') !== null", 15000)) << app.standard_error();
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
