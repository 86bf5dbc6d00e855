// Sign-in through the real app under Xvfb against the local stand-in of the service: the
// sign-in page opens in "the system browser" (a recording handler for http addresses), the
// browser's callback arrives as a later launch of the program, and the user ends up signed in
// with the session token in the keychain of the app's private session bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"

namespace {

using velmora::Json;
using velmora::testing::install_recording_browser;
using velmora::testing::is_sign_in_page;
using velmora::testing::page_has_text_script;
using velmora::testing::read_first_line;
using velmora::testing::run_shell;
using velmora::testing::shell_quoted;
using velmora::testing::click_button_script;
using velmora::testing::wait_for_script;

// The system browser on the stand-in's sign-in page `address`: signs in as `account_id` (else the
// first account) and prints the callback address.
velmora::testing::ShellOutput browse_sign_in_page(std::string const& address, std::string const& account_id = "")
{
    return run_shell("node " + shell_quoted(VELMORA_E2E_FOLDER "/sign_in_browser.mjs") + " " + shell_quoted(address)
        + (account_id.empty() ? "" : " " + shell_quoted(account_id)) + " 2>&1");
}

// The value of `key` in the query of `url` (the first pair), or "".
std::string query_value(std::string const& url, std::string const& key)
{
    auto question = url.find('?');
    if (question == std::string::npos)
        return "";
    std::istringstream pairs(url.substr(question + 1));
    for (std::string pair; std::getline(pairs, pair, '&');) {
        if (pair.starts_with(key + "="))
            return pair.substr(key.size() + 1);
    }
    return "";
}

TEST(SignIn, ACallbackFromALaterLaunchSignsInAndStoresTheTokenInTheKeychain)
{
    START_STAND_IN_CASE(opening, "secret-tool", { .sign_in = false });
    auto& app = *opening.app;
    install_recording_browser(app);

    ASSERT_TRUE(wait_for_script(app, click_button_script("Continue"), 15000)) << app.standard_error();

    auto opened = read_first_line(app.folder() / "opened-urls", 15000);
    ASSERT_TRUE(is_sign_in_page(opened, *opening.stand_in)) << opened << "\n" << app.standard_error();

    auto callback = browse_sign_in_page(opened);
    ASSERT_EQ(callback.status, 0) << callback.text;
    ASSERT_TRUE(callback.text.starts_with("nimbra://auth/callback?auth_code=")) << callback.text;
    EXPECT_TRUE(callback.text.ends_with("&state=" + query_value(opened, "state"))) << callback.text;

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
    auto& app = *opening.app;

    ASSERT_TRUE(wait_for_script(app, click_button_script("Continue"), 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector('[role=alert] .vl-splash__address')", 15000)) << app.standard_error();
    auto shown = app.eval("const alert = document.querySelector('[role=alert]');"
                          "return [alert.firstChild.textContent.trim(), alert.querySelector('.vl-splash__address').textContent];");
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_TRUE((*shown)[0].get<std::string>().starts_with("Failed to open sign in URL: ")) << velmora::dump_json(*shown);
    auto const address = (*shown)[1].get<std::string>();
    EXPECT_TRUE(is_sign_in_page(address, *opening.stand_in)) << address;
    EXPECT_EQ(app.eval("return document.body.textContent.includes('Waiting for sign-in')").value_or(Json(false)), Json(true));

    auto callback = browse_sign_in_page(address);
    ASSERT_EQ(callback.status, 0) << callback.text;
    auto later = app.launch_again({ callback.text });
    EXPECT_EQ(later.status, 0) << later.standard_error;
    EXPECT_TRUE(wait_for_script(app, "return document.querySelector('.desktop-app') !== null", 15000)) << app.standard_error();
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

// Someone else's sign-in link (a valid code of another account, made on a page this app never
// opened) and a junk code that even carries the right state reach the app before the user's own
// callback: the link is refused, the junk code fails its exchange without ending the sign-in, and
// the user's own callback signs in the account they chose.
TEST(SignIn, OnlyTheCallbackOfTheAppsOwnSignInSignsIn)
{
    START_STAND_IN_CASE(opening, "curl", { .sign_in = false });
    auto const& auth = opening.stand_in->auth_origin();
    auto& app = *opening.app;
    install_recording_browser(app);
    ASSERT_TRUE(wait_for_script(app, velmora::testing::button_enabled_script("Continue"), 15000)) << app.standard_error();
    velmora::testing::screenshot(app, "sign-in-screen");
    ASSERT_TRUE(wait_for_script(app, click_button_script("Continue"), 15000)) << app.standard_error();
    auto opened = read_first_line(app.folder() / "opened-urls", 15000);
    ASSERT_TRUE(is_sign_in_page(opened, *opening.stand_in)) << opened;

    auto foreign = browse_sign_in_page(auth + "/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback&state=" + std::string(32, '0'), "acc-grace");
    ASSERT_EQ(foreign.status, 0) << foreign.text;
    auto const foreign_code = query_value(foreign.text, "auth_code");
    auto const junk_with_the_state = "nimbra://auth/callback?auth_code=junk&state=" + query_value(opened, "state");
    for (auto const& url : { foreign.text, "nimbra://auth/callback?auth_code=" + foreign_code, junk_with_the_state }) {
        auto later = app.launch_again({ url });
        EXPECT_EQ(later.status, 0) << later.standard_error;
    }
    ASSERT_TRUE(wait_for_script(app, page_has_text_script("That sign-in code is expired, already used, or invalid."), 15000)) << app.standard_error();
    EXPECT_EQ(app.eval("return document.body.innerText.includes('Waiting for sign-in')").value_or(Json(false)), Json(true));
    velmora::testing::screenshot(app, "sign-in-waiting-after-a-junk-code");

    auto own = browse_sign_in_page(opened);
    ASSERT_EQ(own.status, 0) << own.text;
    auto later = app.launch_again({ own.text });
    EXPECT_EQ(later.status, 0) << later.standard_error;
    ASSERT_TRUE(wait_for_script(app, "return document.querySelector('.desktop-app') !== null", 15000)) << app.standard_error();
    auto session = app.eval("return await window.__VELMORA__.invoke('get_auth_session', {})");
    ASSERT_TRUE(session.has_value()) << session.error();
    EXPECT_EQ((*session)["account"]["id"], "acc-ada");

    // The other account's code never reached the sign-in service: it still signs its owner in.
    auto exchange = run_shell("curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' -d "
        + shell_quoted(velmora::dump_json(Json { { "code", foreign_code } })) + " " + shell_quoted(auth + "/api/auth/auth-code"));
    EXPECT_EQ(exchange.text, "200");
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

// Without the desktop entry the user types the code from the browser's address bar: a code typed
// by hand carries no state (no web page can type it) and signs in while the sign-in waits.
TEST(SignIn, ACodeTypedByHandSignsIn)
{
    START_STAND_IN_CASE(opening, "", { .sign_in = false });
    auto& app = *opening.app;
    install_recording_browser(app);
    ASSERT_TRUE(wait_for_script(app, click_button_script("Continue"), 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, "return !!document.getElementById('desktop-auth-code')", 15000)) << app.standard_error();
    auto made = velmora::testing::post_to_stand_in(*opening.stand_in, "/__standin/auth/codes",
        Json { { "accountId", "acc-grace" }, { "code", "typed-code-1" } });
    ASSERT_TRUE(made) << made.error();

    ASSERT_TRUE(app.eval("const field = document.getElementById('desktop-auth-code');"
                         "field.value = '  typed-code-1 '; field.dispatchEvent(new Event('input', { bubbles: true }));"
                         "return true;"));
    ASSERT_TRUE(wait_for_script(app,
        "const button = document.querySelector('form button[type=submit]');"
        "if (!button || button.disabled) return false; button.click(); return true;", 15000));
    ASSERT_TRUE(wait_for_script(app, "return document.querySelector('.desktop-app') !== null", 15000)) << app.standard_error();
    auto session = app.eval("return await window.__VELMORA__.invoke('get_auth_session', {})");
    ASSERT_TRUE(session.has_value()) << session.error();
    EXPECT_EQ((*session)["account"]["id"], "acc-grace");
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
