#pragma once
// What the end-to-end tests against the local stand-in of the service share: the stand-in as a
// child process, a recording "system browser", and signing the real app in through it (the
// sign-in page in "the browser", its callback as a later launch of the program). Test thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "e2e/app_driver.hpp"
#include "support/shell_command.hpp"

namespace velmora::testing {

// The stand-in as a child process on ports the system picks (never its default ports, which the
// app started by tools/run.sh may hold); stopped when this object goes.
class StandInProcess {
public:
    // Starts it and reads the origins it prints once listening.
    static Result<std::unique_ptr<StandInProcess>> start();
    ~StandInProcess();
    StandInProcess(StandInProcess const&) = delete;
    StandInProcess& operator=(StandInProcess const&) = delete;

    [[nodiscard]] std::string const& api_origin() const { return m_api_origin; }
    [[nodiscard]] std::string const& auth_origin() const { return m_auth_origin; }

private:
    StandInProcess() = default;
    int m_pid = -1;
    std::string m_api_origin;
    std::string m_auth_origin;
};

// Posts `body` as JSON to one of the stand-in's control routes ("/__standin/seed",
// "/__standin/fail", ...); fails with what curl said.
[[nodiscard]] Status post_to_stand_in(StandInProcess const& stand_in, std::string const& control_path, Json const& body);

// Calls the service's API as `account` (a token the stand-in makes for it): `curl_args` go before
// the address of `path` under "/api". The reply's text ("" when the call failed).
[[nodiscard]] std::string call_service_as(StandInProcess const& stand_in, std::string const& account, std::string const& curl_args, std::string const& path);

// Puts `records` (collection name to a list of records) into the stand-in's store.
[[nodiscard]] Status seed_stand_in(StandInProcess const& stand_in, Json const& records);

// The app's options for working against `stand_in`: its sign-in addresses, its origins for the
// interface (handed to the page at run time, as test-hook builds allow) and a real keychain.
AppOptions signed_in_app_options(StandInProcess const& stand_in);

// Makes a recording script the app's default handler of web addresses: what the app opens
// "in the system browser" is appended to `opened-urls` in the app's folder.
void install_recording_browser(RunningApp const& app);

// Runs `script` until it returns true or the time is up.
bool wait_for_script(RunningApp& app, std::string const& script, int timeout_ms);

std::string read_first_line(std::filesystem::path const& path, int timeout_ms);

// Page scripts for `wait_for_script`: each returns true once it has done or seen its thing.
// Clicks the first enabled button whose text is `text`.
std::string click_button_script(std::string const& text);
// Sees an enabled button whose text is `text`.
std::string button_enabled_script(std::string const& text);
// Follows an in-app link the way a click does (the client router, no reload).
std::string click_link_script(std::string const& href);
// Sees `text` anywhere on the page.
std::string page_has_text_script(std::string const& text);

// Whether `address` is the stand-in's sign-in page as the app opens it: the return address and
// a sign-in state of 32 hexadecimal digits.
bool is_sign_in_page(std::string const& address, StandInProcess const& stand_in);

// Clicks "Continue" on the sign-in screen, completes the sign-in page in a headless browser and
// hands its callback to a later launch, then waits for the signed-in frame. Fails with the step
// that did not happen.
[[nodiscard]] Status sign_in(RunningApp& app, StandInProcess const& stand_in);

// Why a case against the stand-in cannot run on this machine, or "" when it can: it needs node
// and gnome-keyring-daemon, and `tools` (names on the search path, separated by spaces).
std::string missing_for_stand_in_case(std::string const& tools);

// The opening every case against the stand-in shares: the stand-in on free ports, seeded with
// `records` when given, and the app started with the signed-in options (changed by `adjust`)
// and signed in, unless the case signs in itself.
struct StandInCaseOptions {
    Json records = nullptr;
    bool sign_in = true;
    std::function<void(AppOptions&)> adjust = {};
};

// The stand-in and the app working against it; the app stops first.
struct StandInCase {
    std::unique_ptr<StandInProcess> stand_in;
    std::unique_ptr<RunningApp> app;
};

[[nodiscard]] Result<StandInCase> start_stand_in_case(StandInCaseOptions const& options = {});

} // namespace velmora::testing

// Opens a case against the stand-in as `var` (a StandInCase) for the rest of the test, or skips
// it without a display, node, gnome-keyring-daemon or one of `tools` ("vips exiftool", or "").
// The rest are the StandInCaseOptions.
#define START_STAND_IN_CASE(var, tools, ...)                                                    \
    if (!velmora::testing::display_available())                                                 \
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";                              \
    if (auto var##_missing = velmora::testing::missing_for_stand_in_case(tools); !var##_missing.empty()) \
        GTEST_SKIP() << var##_missing;                                                          \
    auto var##_started = velmora::testing::start_stand_in_case(__VA_ARGS__);                    \
    ASSERT_TRUE(var##_started.has_value()) << var##_started.error();                            \
    auto& var = *var##_started
