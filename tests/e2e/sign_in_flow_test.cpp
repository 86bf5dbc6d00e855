// Sign-in through the real app under Xvfb against the local stand-in of the service: the
// sign-in page opens in "the system browser" (a recording handler for http addresses), the
// browser's callback arrives as a later launch of the program, and the user ends up signed in
// with the session token in the keychain of the app's private session bus.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/app_driver.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;
using velmora::testing::sleep_ms;

std::string shell_quoted(std::string const& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct ShellOutput {
    int status = -1;
    std::string text;
};

ShellOutput run_shell(std::string const& command)
{
    ShellOutput output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    while (auto count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.text.append(buffer, count);
    int status = ::pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!output.text.empty() && (output.text.back() == '\n' || output.text.back() == '\r'))
        output.text.pop_back();
    return output;
}

// The stand-in as a child process on free ports; stopped when this object goes.
class StandInProcess {
public:
    // Starts it and reads the origins it prints once listening.
    static velmora::Result<std::unique_ptr<StandInProcess>> start()
    {
        int output[2];
        if (::pipe(output) != 0)
            return velmora::fail("no pipe for the stand-in");
        std::unique_ptr<StandInProcess> process(new StandInProcess());
        process->m_pid = ::fork();
        if (process->m_pid == 0) {
            ::dup2(output[1], 1);
            ::close(output[0]);
            ::close(output[1]);
            if (::chdir(VELMORA_WEB_FOLDER) != 0)
                ::_exit(126);
            for (char const* port : { "STANDIN_API_PORT", "STANDIN_AUTH_PORT", "STANDIN_STORAGE_PORT" })
                ::setenv(port, "0", 1);
            ::setenv("STANDIN_ALLOWED_ORIGINS", "velmora://app", 1);
            ::execlp("node", "node", "--import", "tsx", "stand-in/main.ts", nullptr);
            ::_exit(127);
        }
        ::close(output[1]);
        std::string line;
        for (int waited = 0; line.find('\n') == std::string::npos; waited += 100) {
            pollfd readable { output[0], POLLIN, 0 };
            if (waited > 30000 || ::poll(&readable, 1, 100) < 0)
                break;
            if (readable.revents & (POLLIN | POLLHUP)) {
                char chunk[512];
                auto got = ::read(output[0], chunk, sizeof chunk);
                if (got <= 0)
                    break;
                line.append(chunk, static_cast<std::size_t>(got));
            }
        }
        ::close(output[0]);
        auto origins = velmora::parse_json(line.substr(0, line.find('\n')));
        if (!origins || !origins->contains("auth"))
            return velmora::fail("the stand-in did not start: " + line);
        process->m_auth_origin = (*origins)["auth"].get<std::string>();
        return process;
    }

    ~StandInProcess()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int waited = 0; waited < 5000; waited += 50) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            sleep_ms(50);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

    [[nodiscard]] std::string const& auth_origin() const { return m_auth_origin; }

private:
    StandInProcess() = default;
    int m_pid = -1;
    std::string m_auth_origin;
};

void write_file(std::filesystem::path const& path, std::string const& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Makes a recording script the app's default handler of web addresses: what the app opens
// "in the system browser" is appended to `opened-urls` in the app's folder.
void install_recording_browser(RunningApp const& app)
{
    auto script = app.folder() / "recording-browser";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + shell_quoted((app.folder() / "opened-urls").string()) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    write_file(app.folder() / "data" / "applications" / "recording-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Recording browser\nNoDisplay=true\nExec=" + script.string()
            + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    write_file(app.folder() / "config" / "mimeapps.list",
        "[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\nx-scheme-handler/https=recording-browser.desktop\n");
}

bool wait_for_script(RunningApp& app, std::string const& script, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 100) {
        auto value = app.eval(script);
        if (value && *value == Json(true))
            return true;
        sleep_ms(100);
    }
    return false;
}

std::string read_first_line(std::filesystem::path const& path, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 100) {
        std::ifstream file(path);
        std::string line;
        if (file && std::getline(file, line) && !line.empty())
            return line;
        sleep_ms(100);
    }
    return {};
}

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

    RunningApp::Options options;
    options.env = { { "VL_AUTH_URL", auth }, { "VL_SIGN_IN_URL", auth + "/sign-in" } };
    options.keyring = true;
    auto started = RunningApp::start(options);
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
