#include "e2e/app_driver.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::testing {
namespace {

constexpr int start_timeout_ms = 30000;
constexpr int answer_timeout_ms = 30000;

// Waits for a child to end; its exit status, or -1 when it did not exit in time (or by signal).
int wait_for_exit(int pid, int timeout_ms)
{
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        int status = 0;
        int done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        sleep_ms(20);
    }
    return -1;
}

void stop_process(int pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (wait_for_exit(pid, 5000) == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

bool running(int pid) { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

} // namespace

bool sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

bool display_available()
{
    char const* display = std::getenv("DISPLAY");
    return display && *display;
}

// Out of line: a default argument of a nested type with member initializers is not allowed
// inside the class that encloses it.
Result<std::unique_ptr<RunningApp>> RunningApp::start() { return start(Options {}); }

Result<std::unique_ptr<RunningApp>> RunningApp::start(Options options)
{
    std::unique_ptr<RunningApp> app(new RunningApp());
    app->m_options = std::move(options);
    auto bus_path = app->folder() / "bus";

    app->m_bus_pid = ::fork();
    if (app->m_bus_pid == 0) {
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        auto address = "--address=unix:path=" + bus_path.string();
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", address.c_str(), nullptr);
        ::_exit(127);
    }
    for (int waited = 0; !std::filesystem::exists(bus_path); waited += 20) {
        if (waited > 10000 || !running(app->m_bus_pid))
            return fail("the private session bus did not start");
        sleep_ms(20);
    }

    if (app->m_options.keychain) {
        if (auto unlocked = app->start_keychain(); !unlocked)
            return fail(unlocked.error());
    }

    std::vector<std::string> args = app->m_options.args;
    app->m_app_pid = app->spawn(args, "app.stderr");
    if (auto connected = app->connect_control(); !connected)
        return fail(connected.error() + "\napp stderr:\n" + app->standard_error());
    if (!app->wait_for_state([](Json const& state) { return state.value("loaded", false); }, start_timeout_ms))
        return fail("the page did not load\napp stderr:\n" + app->standard_error());
    return app;
}

RunningApp::~RunningApp()
{
    if (m_control_fd >= 0)
        ::close(m_control_fd);
    stop_process(m_app_pid);
    stop_process(m_bus_pid);
}

int RunningApp::spawn(std::vector<std::string> const& args, std::string const& stderr_name)
{
    auto err_path = folder() / stderr_name;
    auto out_path = folder() / "app.stdout";
    int pid = ::fork();
    if (pid != 0)
        return pid;
    int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    auto set = [](char const* name, std::string const& value) { ::setenv(name, value.c_str(), 1); };
    set("XDG_DATA_HOME", (folder() / "data").string());
    set("XDG_CONFIG_HOME", (folder() / "config").string());
    set("XDG_CACHE_HOME", (folder() / "cache").string());
    set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder() / "bus").string());
    set("VELMORA_TEST_CONTROL", (folder() / "control.sock").string());
    set("GSETTINGS_BACKEND", "memory");
    set("NO_AT_BRIDGE", "1");
    set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    for (auto const& [name, value] : m_options.env)
        set(name.c_str(), value);
    for (auto const& name : m_options.unset_env)
        ::unsetenv(name.c_str());
    std::vector<char*> argv { const_cast<char*>(VELMORA_BINARY) };
    for (auto const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(VELMORA_BINARY, argv.data());
    ::_exit(127);
}

Status RunningApp::start_keychain()
{
    auto runtime_dir = folder() / "run";
    std::filesystem::create_directories(runtime_dir);
    std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
    std::random_device random;
    std::string password;
    for (int i = 0; i < 4; ++i)
        password += std::to_string(random());

    int input[2];
    if (::pipe(input) != 0)
        return fail("no pipe for the keyring daemon");
    int pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder() / "bus").string()).c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder() / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        // The daemon reads the new keyring's password from standard input, starts on the
        // bus, and this launcher exits once it is ready. The daemon ends with the bus.
        ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--unlock", "--components=secrets", nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    auto written = ::write(input[1], password.data(), password.size());
    ::close(input[1]);
    int status = wait_for_exit(pid, 10000);
    if (written != static_cast<ssize_t>(password.size()) || status != 0)
        return fail("the keyring daemon did not start (status " + std::to_string(status) + ")");
    return {};
}

Status RunningApp::connect_control()
{
    auto path = (folder() / "control.sock").string();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return fail("control socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (int waited = 0; waited < start_timeout_ms; waited += 50) {
        if (!running(m_app_pid))
            return fail("the app ended before its control socket opened");
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_control_fd = fd;
            return {};
        }
        ::close(fd);
        sleep_ms(50);
    }
    return fail("the app's control socket did not open");
}

Result<Json> RunningApp::request(Json const& message)
{
    if (m_control_fd < 0)
        return fail("not connected");
    auto line = dump_json(message) + "\n";
    if (::send(m_control_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return fail("control socket write failed");
    while (true) {
        if (auto end = m_buffer.find('\n'); end != std::string::npos) {
            auto answer = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return parse_json(answer);
        }
        pollfd waiting { m_control_fd, POLLIN, 0 };
        if (::poll(&waiting, 1, answer_timeout_ms) <= 0)
            return fail("no answer from the app");
        char chunk[4096];
        auto got = ::read(m_control_fd, chunk, sizeof chunk);
        if (got <= 0)
            return fail("the app closed its control socket");
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

Result<Json> RunningApp::eval(std::string const& script)
{
    auto answer = request(Json { { "op", "eval" }, { "script", script } });
    if (!answer)
        return answer;
    if (!answer->value("ok", false))
        return fail(answer->value("error", std::string("script failed")));
    return (*answer)["value"];
}

Json RunningApp::state()
{
    auto answer = request(Json { { "op", "state" } });
    return answer ? *answer : Json::object();
}

LaunchOutcome RunningApp::launch_again(std::vector<std::string> const& args)
{
    auto name = "launch-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".stderr";
    int pid = spawn(args, name);
    int status = wait_for_exit(pid, 20000);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return { status, read_text(folder() / name) };
}

int RunningApp::quit()
{
    (void)request(Json { { "op", "quit" } });
    int status = wait_for_exit(m_app_pid, 15000);
    if (status != -1)
        m_app_pid = -1;
    return status;
}

int RunningApp::terminate()
{
    ::kill(m_app_pid, SIGTERM);
    int status = wait_for_exit(m_app_pid, 15000);
    if (status != -1)
        m_app_pid = -1;
    return status;
}

std::string RunningApp::standard_error() const { return read_text(folder() / "app.stderr"); }

} // namespace velmora::testing
