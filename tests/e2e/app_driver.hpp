#pragma once
// Drives the real windowed app headless for end-to-end tests. Each RunningApp gets its own
// folder (private XDG data, configuration and cache folders), its own session bus (so parallel
// tests never hand launches to each other) and talks to the app through the test-only control
// socket that builds with VELMORA_TEST_HOOKS carry. Needs an X display (the tests run under
// xvfb-run); `display_available()` lets a test skip without one.
//
//   auto app = RunningApp::start({ .env = { { "BRAND_NAME", "Lumen" } } });
//   auto value = app->eval("return await window.__VELMORA__.invoke('get_auth_config', {})");
//   auto later = app->launch_again({ "nimbra://auth/callback?auth_code=x" });
//
// URLs that the app would open in the desktop's browser are recorded instead (opened_urls()).
//
// Scripts are bodies of an async function run in the page's own world: `return` a JSON value.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "e2e/private_display.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace velmora::testing {

bool display_available();

struct LaunchOutcome {
    int status; // exit status, or -1 when the process did not exit normally in time
    std::string standard_error;
    std::string standard_output;
};

struct AppOptions {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset_env;
    // False: the app runs with no session bus at all. DBUS_SESSION_BUS_ADDRESS is then "disabled:",
    // which GLib takes as no bus; left unset, GLib would autolaunch a bus on the X display
    // wherever dbus-x11 is installed (as on most desktops).
    bool session_bus = true;
    // Also runs an unlocked gnome-keyring on the private session bus, so the app's keychain
    // calls reach a real Secret Service; its files stay in the app's folder.
    bool keyring = false;
    // A program the app runs as its ExifTool (a fake, say). The app then runs as a copy in its
    // folder, with the program linked in where the app looks for ExifTool beside itself.
    std::optional<std::filesystem::path> exiftool;
    // True: the app gets an X server of its own (see private_display.hpp) instead of the
    // shared DISPLAY, so its window never comes up over the window of a test that types and
    // clicks into the shared display. Programs started with run_tool() see that server too.
    bool own_display = false;
};

class RunningApp {
public:
    using Options = AppOptions;

    // Starts the app and waits until window "main" has loaded its page. Fails with what the app
    // wrote on standard error when it does not get there.
    static Result<std::unique_ptr<RunningApp>> start(Options options = {});
    ~RunningApp();
    RunningApp(RunningApp const&) = delete;
    RunningApp& operator=(RunningApp const&) = delete;

    // One control request and its answer (see src/shell/test_hooks/test_control.cpp for the operations).
    [[nodiscard]] Result<Json> request(Json const& message);

    // Runs a script in the page: its returned JSON value, or the script's error text.
    [[nodiscard]] Result<Json> eval(std::string const& script);

    // {"loaded","visible","title","uri","handedOver","foreignPageLoading"} of window "main".
    [[nodiscard]] Json state();

    // Polls state() until `holds` or the timeout passes.
    template<typename Predicate>
    bool wait_for_state(Predicate holds, int timeout_ms = 10000);

    // Starts the program again with the same environment and session bus, waits for it to end.
    [[nodiscard]] LaunchOutcome launch_again(std::vector<std::string> const& args);

    // Runs another program (looked up in PATH) with the app's environment and session bus, as
    // the user's desktop would, and waits for it to end.
    [[nodiscard]] LaunchOutcome run_tool(std::vector<std::string> const& argv);

    // Quits the app (unless it has ended already) and starts it again with the same folders,
    // session bus (and keyring) and arguments, waiting until the page has loaded again.
    [[nodiscard]] Status restart();

    // The URLs the app handed to the desktop's opener so far, oldest first.
    [[nodiscard]] std::vector<std::string> opened_urls() const;

    // Asks the app to quit and waits for it: its exit status.
    int quit();

    // Whether the app still runs, else how it ended ("exited with status 1", "killed by signal 11
    // (Segmentation fault)"), for a test's message. Reaps the app when it has ended.
    [[nodiscard]] std::string how_it_ended();

    // Sends SIGTERM, as a session ending would, and waits: the exit status.
    int terminate();

    // Waits for the app to end by itself (after the user chose to quit): its exit status, or -1
    // when it still runs after `timeout_ms` or did not exit normally.
    int wait_for_end(int timeout_ms);

    // The address of the app's private session bus, for tools such as gdbus.
    [[nodiscard]] std::string bus_address() const { return "unix:path=" + (folder() / "bus").string(); }


    // The variables the app runs with on top of the inherited ones: its private XDG folders, its
    // session bus and the options' own. A helper process that must see what the app sees (such as
    // an assistant started with the app's connection file) gets these too.
    [[nodiscard]] std::map<std::string, std::string> environment() const;

    [[nodiscard]] std::string standard_error() const;
    [[nodiscard]] std::filesystem::path const& folder() const { return m_dir.path(); }

private:
    RunningApp() = default;
    [[nodiscard]] Status connect_control();
    [[nodiscard]] Status wait_until_loaded();
    [[nodiscard]] Status start_keyring();
    [[nodiscard]] Status place_program_with_exiftool(std::filesystem::path const& exiftool);
    // Forks and runs `argv` (the app itself when `program_args` is true: argv then holds its
    // arguments only) with the app's environment; the child's pid.
    int spawn(std::vector<std::string> const& argv, std::string const& stderr_name, bool program_args = true);
    [[nodiscard]] LaunchOutcome run_to_end(std::vector<std::string> const& argv, bool program_args);

    TempDir m_dir;
    Options m_options;
    // The app's own X server (own_display): it goes after the destructor has ended the app.
    std::unique_ptr<PrivateDisplay> m_display;
    std::filesystem::path m_program = VELMORA_BINARY;
    int m_bus_pid = -1;
    int m_app_pid = -1;
    int m_control_fd = -1;
    std::string m_buffer;
};

bool sleep_ms(int ms);

// Ends a helper a test started (a server, not the app under test): SIGTERM, SIGKILL when it has
// not ended after `grace_ms`, and waits for it. How it ended is not looked at.
void stop_child(int pid, int grace_ms);

// The text as a JavaScript string literal, for scripts the tests run in the page.
std::string js_string(std::string const& text);

// With VELMORA_E2E_SCREENSHOTS naming a folder, a picture of the whole screen goes there as
// `name`.png (ImageMagick's `import`), for a person to look at the road; otherwise nothing.
void screenshot(RunningApp& app, std::string const& name);

// The text of the quit warning once the app shows it, or "" when none shows within the time.
std::string wait_for_quit_warning(RunningApp& app, int timeout_ms = 15000);

// After the user quit with an edit maybe still on its way: waits for the app to end. Where it
// warns instead (a machine too busy for the save to be taken within the quit's wait), the
// warning must name `named`; the user stays, and a second later quits again, at most ten times.
// How many times the user stayed, or why the app did not end with status 0.
[[nodiscard]] Result<int> wait_for_end_staying_while_warned(RunningApp& app, std::string const& named);

template<typename Predicate>
bool RunningApp::wait_for_state(Predicate holds, int timeout_ms)
{
    return wait_until([&] { return holds(state()); }, std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(50));
}

// Calls a command from the page exactly as the interface does: its result, or the rejection's
// text (a failed script reads the same way).
[[nodiscard]] Result<Json> invoke(RunningApp& app, std::string const& name, Json const& args = Json::object());

} // namespace velmora::testing

// Starts a RunningApp named `var` for the rest of the test, or skips the test without a display.
#define START_APP(var, ...)                                                                     \
    if (!velmora::testing::display_available())                                                 \
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";                              \
    auto var##_started = velmora::testing::RunningApp::start(__VA_ARGS__);                      \
    ASSERT_TRUE(var##_started.has_value()) << var##_started.error();                            \
    auto& var = **var##_started

