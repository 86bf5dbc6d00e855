/*
 * Starts and drives the app for end-to-end tests. RunningApp::start prepares a private folder with
 * XDG folders, starts a private dbus-daemon, optionally a keyring and an ExifTool placed beside a
 * copy of the program, then forks the app and connects to its Unix control socket. Requests are
 * one JSON line each, and replies are collected in m_buffer up to their newline. Waits on the app,
 * the bus and short runs go through reap, so a crash signal fails the test. quit, terminate and
 * wait_for_end set m_app_pid to -1 once the child is reaped, so the destructor does not signal it
 * again.
 */
#include "e2e/app_driver.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "metadata/exiftool_location.hpp"

namespace velmora::testing {
namespace {

// Connecting to the control socket and waiting for the page to load each get this much, so a start
// can take about twice as long in all.
constexpr int start_timeout_ms = 30000;
// This applies to each poll, so an answer that arrives in several reads can take longer in all.
constexpr int answer_timeout_ms = 30000;

// SIGTERM and SIGKILL are not listed, so the app being stopped by stop_process is not reported as
// a crash.
bool is_crash_signal(int signal)
{
    return signal == SIGSEGV || signal == SIGABRT || signal == SIGTRAP || signal == SIGBUS || signal == SIGILL
        || signal == SIGFPE;
}

// waitpid for a program a test started. A crash of it fails the test, whatever the test checks
// next, and its line ("... ended by signal 11 (SIGSEGV)") keeps tools/test.sh from running the
// test again in the hope that it passes.
int reap(int pid, int* status, int options)
{
    // The name is read before the wait, while the process (or what is left of it) still has one.
    auto name = read_text(std::filesystem::path("/proc") / std::to_string(pid) / "comm");
    int done = ::waitpid(pid, status, options);
    // With WNOHANG, done is 0 while the child runs and -1 on error, so only a reaped child of this
    // pid is checked.
    if (done == pid && WIFSIGNALED(*status) && is_crash_signal(WTERMSIG(*status))) {
        int signal = WTERMSIG(*status);
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        // For example "velmora (pid 4321) ended by signal 11 (SIGSEGV)": the name comes from /proc
        // with its newline removed, and sigabbrev_np gives "SEGV".
        auto line = name + " (pid " + std::to_string(pid) + ") ended by signal " + std::to_string(signal) + " (SIG"
            + sigabbrev_np(signal) + ")";
        std::fprintf(stderr, "%s\n", line.c_str());
        // The failure is not fatal, so the caller's own checks still run.
        ADD_FAILURE() << line;
    }
    return done;
}

// Waits for a child to end; its exit status, or -1 when it did not exit in time (or by signal).
int wait_for_exit(int pid, int timeout_ms)
{
    int status = 0;
    int done = 0;
    // The wait also ends when reap returns -1 (no such child, for example one already reaped), and
    // that case then gives -1 below because done is not pid.
    if (!wait_until([&] { return (done = reap(pid, &status, WNOHANG)) != 0; }, std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(20)))
        return -1;
    // A child ended by a signal also gives -1, so -1 alone cannot tell a timeout from a kill.
    return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop_process(int pid)
{
    // kill with 0 or -1 would signal the process group or every process, so pids that were never
    // started or are already reaped are skipped.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // SIGTERM first with a 5 second grace, then SIGKILL and a blocking reap, so the child is
    // always reaped on return.
    if (wait_for_exit(pid, 5000) == -1) {
        ::kill(pid, SIGKILL);
        int status = 0;
        reap(pid, &status, 0);
    }
}

bool running(int pid)
{
    int status = 0;
    // A child that has ended is reaped by this check, so after a false result the pid may no
    // longer be waited on.
    return pid > 0 && reap(pid, &status, WNOHANG) == 0;
}

} // namespace

bool sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Always true.
    return true;
}

void stop_child(int pid, int grace_ms)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // Plain waitpid rather than reap, so a crash of a child stopped here is not reported.
    if (wait_until([&] { return ::waitpid(pid, nullptr, WNOHANG) != 0; }, std::chrono::milliseconds(grace_ms), std::chrono::milliseconds(20)))
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// JSON encoding quotes and escapes the text, and the result is used as a JavaScript string
// literal.
std::string js_string(std::string const& text) { return dump_json(Json(text)); }

bool display_available()
{
    char const* display = std::getenv("DISPLAY");
    // True only when DISPLAY is set and not empty.
    return display && *display;
}

Result<std::unique_ptr<RunningApp>> RunningApp::start(Options options)
{
    std::unique_ptr<RunningApp> app(new RunningApp());
    app->m_options = std::move(options);
    if (app->m_options.own_display) {
        auto display = PrivateDisplay::start();
        if (!display)
            return fail(display.error());
        app->m_display = std::move(*display);
    }
    // dbus-daemon creates this socket file once it listens, and its existence is the readiness
    // check below.
    auto bus_path = app->folder() / "bus";
    auto runtime = app->folder() / "keyring-run";
    std::filesystem::create_directories(runtime);
    // 0700: the runtime folder is for its owner only, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // The private XDG folders exist before the app starts, as on a desktop: WebKit's web-process
    // sandbox binds some of them (the accessibility bus's "at-spi" folder in the cache one, when
    // an accessibility bus is reachable) and refuses to start the web process if one is missing.
    for (char const* sub : { "data", "config", "cache/at-spi" })
        std::filesystem::create_directories(app->folder() / sub);

    app->m_bus_pid = ::fork();
    if (app->m_bus_pid == 0) {
        // The bus runs with standard input, output and error on /dev/null.
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        // Services the bus starts on demand (a keyring, say) keep their files in the folder too,
        // and show their windows (a keyring's prompt) on the app's own display when it has one.
        if (app->m_display)
            for (auto const& [name, value] : app->m_display->environment())
                ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("HOME", app->folder().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (app->folder() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (app->folder() / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (app->folder() / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // For example "--address=unix:path=<folder>/bus", the same path bus_up checks.
        auto address = "--address=unix:path=" + bus_path.string();
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", address.c_str(), nullptr);
        ::_exit(127);
    }
    auto bus_up = [&] { return std::filesystem::exists(bus_path); };
    // The wait also ends when the daemon exits, so bus_up is checked again to tell a started bus
    // from one that died.
    if (!wait_until([&] { return bus_up() || !running(app->m_bus_pid); }, std::chrono::seconds(10), std::chrono::milliseconds(20)) || !bus_up())
        return fail("the private session bus did not start");

    // After the bus, because the keyring daemon is given bus_address().
    if (app->m_options.keyring) {
        if (auto keyring = app->start_keyring(); !keyring)
            return fail(keyring.error());
    }

    if (app->m_options.exiftool) {
        // Sets m_program, which launch_again puts first in the argument list.
        if (auto placed = app->place_program_with_exiftool(*app->m_options.exiftool); !placed)
            return fail(placed.error());
    }

    // The app's output goes to "app.stderr" and "app.stdout" in the folder.
    app->m_app_pid = app->spawn(app->m_options.args, "app.stderr");
    if (auto loaded = app->wait_until_loaded(); !loaded)
        return fail(loaded.error());
    return app;
}

// The app finds ExifTool under "resources" beside its own executable (links resolved), so a copy
// of it in the app's folder gets the ExifTool placed there.
Status RunningApp::place_program_with_exiftool(std::filesystem::path const& exiftool)
{
    auto program_dir = folder() / "program";
    auto tool = program_dir / "resources" / metadata::shipped_exiftool_relative_path();
    std::error_code error;
    std::filesystem::create_directories(tool.parent_path(), error);
    if (!error)
        std::filesystem::create_symlink(std::filesystem::absolute(exiftool), tool, error);
    if (error)
        return fail("cannot place the ExifTool for the app: " + error.message());
    // A hard link is tried first and a copy is made if it fails (for example across file systems);
    // either way the copy's own folder holds the resources folder.
    auto copy = program_dir / std::filesystem::path(VELMORA_BINARY).filename();
    std::filesystem::create_hard_link(VELMORA_BINARY, copy, error);
    if (error)
        std::filesystem::copy_file(VELMORA_BINARY, copy, error);
    if (error)
        return fail("cannot copy the app: " + error.message());
    m_program = copy;
    return {};
}

Status RunningApp::wait_until_loaded()
{
    if (auto connected = connect_control(); !connected)
        return fail(connected.error() + "\napp stderr:\n" + standard_error());
    // Polls the app's state until its "loaded" field is true.
    if (!wait_for_state([](Json const& state) { return state.value("loaded", false); }, start_timeout_ms))
        return fail("the page did not load\napp stderr:\n" + standard_error());
    return {};
}

// The daemon forks itself once it serves the bus and ends when the bus goes away.
Status RunningApp::start_keyring()
{
    auto runtime = folder() / "keyring-run";
    // With --unlock the daemon reads the password from its standard input, which is the read end
    // of this pipe.
    int password[2];
    if (::pipe(password) != 0)
        return fail("no pipe for the keyring's password");
    int pid = ::fork();
    if (pid == 0) {
        ::dup2(password[0], 0);
        ::close(password[0]);
        ::close(password[1]);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder() / "data").c_str(), 1);
        ::setenv("HOME", folder().c_str(), 1);
        ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--unlock", "--components=secrets", nullptr);
        ::_exit(127);
    }
    ::close(password[0]);
    std::string const secret = "velmora-e2e";
    bool written = ::write(password[1], secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    ::close(password[1]);
    // The first process exits once its forked daemon serves the bus, so status 0 means the keyring
    // is up; a short write also fails.
    if (wait_for_exit(pid, 20000) != 0 || !written)
        return fail("gnome-keyring-daemon did not start on the private session bus");
    return {};
}

RunningApp::~RunningApp()
{
    // The socket is closed before the app is stopped, and the app before the bus it uses.
    if (m_control_fd >= 0)
        ::close(m_control_fd);
    stop_process(m_app_pid);
    stop_process(m_bus_pid);
}

// The parent gets the child's pid at once; the child writes to "<name>.stderr" and "<name>.stdout"
// in the folder, for example "app.stderr" and "app.stdout".
int RunningApp::spawn(std::vector<std::string> const& argv, std::string const& stderr_name, bool program_args)
{
    auto err_path = folder() / stderr_name;
    auto out_path = folder() / std::filesystem::path(stderr_name).replace_extension(".stdout");
    int pid = ::fork();
    if (pid != 0)
        return pid;
    // Append mode, so after restart one file holds the output of every run.
    int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // The program starts with standard input, output and error only, as from a desktop launcher:
    // a descriptor it hands on to its own children is then its own.
    ::close_range(3, ~0U, 0);
    // environment() first, then the control and opened-URL paths, then unset_env, so a name in
    // unset_env is removed even when set above.
    for (auto const& [name, value] : environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("VELMORA_TEST_CONTROL", (folder() / "control.sock").c_str(), 1);
    ::setenv("VELMORA_TEST_OPENED_URLS", (folder() / "opened-urls").c_str(), 1);
    for (auto const& name : m_options.unset_env)
        ::unsetenv(name.c_str());
    // With program_args, m_program is run and argv follows as its arguments; otherwise argv[0] is
    // the program, looked up on PATH by execvp.
    std::vector<char*> exec_argv;
    if (program_args)
        exec_argv.push_back(const_cast<char*>(m_program.c_str()));
    for (auto const& arg : argv)
        exec_argv.push_back(const_cast<char*>(arg.c_str()));
    exec_argv.push_back(nullptr);
    ::execvp(exec_argv[0], exec_argv.data());
    ::_exit(127);
}

Status RunningApp::connect_control()
{
    auto path = (folder() / "control.sock").string();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating null byte, hence the ">=".
    if (path.size() >= sizeof address.sun_path)
        return fail("control socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool ended = false;
    auto connected = [&] {
        // Each try first checks the app is still running, so an app that ended stops the wait at
        // once instead of after the full timeout.
        if (ended = !running(m_app_pid); ended)
            return true;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_control_fd = fd;
            return true;
        }
        ::close(fd);
        return false;
    };
    if (!wait_until(connected, std::chrono::milliseconds(start_timeout_ms), std::chrono::milliseconds(50)))
        return fail("the app's control socket did not open");
    // wait_until succeeded only because ended was set, not because a connection was made.
    if (ended)
        return fail("the app ended before its control socket opened");
    return {};
}

Result<Json> RunningApp::request(Json const& message)
{
    if (m_control_fd < 0)
        return fail("not connected");
    // One request is one line, so the JSON is written without line breaks and then a newline.
    auto line = dump_json(message) + "\n";
    // MSG_NOSIGNAL makes a closed socket return an error instead of raising SIGPIPE in the test.
    if (::send(m_control_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return fail("control socket write failed");
    while (true) {
        // Bytes after the first newline stay in m_buffer for the next request's answer.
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
        // 0 means the app closed its end, and a negative value is a read error; both end the
        // request.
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
    // An answer without "ok": true becomes a failure carrying its "error" text.
    if (!answer->value("ok", false))
        return fail(answer->value("error", std::string("script failed")));
    return (*answer)["value"];
}

Json RunningApp::state()
{
    auto answer = request(Json { { "op", "state" } });
    // Any failure gives an empty object, so predicates passed to wait_for_state see no fields.
    return answer ? *answer : Json::object();
}

LaunchOutcome RunningApp::launch_again(std::vector<std::string> const& args) { return run_to_end(args, true); }

LaunchOutcome RunningApp::run_tool(std::vector<std::string> const& argv) { return run_to_end(argv, false); }

std::string wait_for_quit_warning(RunningApp& app, int timeout_ms)
{
    // Stays empty when no open warning appears before the timeout.
    std::string text;
    (void)wait_until([&] {
        auto warning = app.request(Json { { "op", "quit_warning" } });
        if (!warning || !warning->value("open", false))
            return false;
        text = (*warning)["text"].get<std::string>();
        return true;
    }, std::chrono::milliseconds(timeout_ms));
    return text;
}

Result<int> wait_for_end_staying_while_warned(RunningApp& app, std::string const& named)
{
    int stayed = 0;
    int ended = app.wait_for_end(5000);
    // Each round checks that the warning names the expected text, answers "stay", waits a second,
    // asks to quit again and waits 5 seconds; at most 10 rounds. An app that ends in the first
    // wait gives 0.
    for (; stayed < 10 && ended == -1; ++stayed) {
        auto warning = wait_for_quit_warning(app);
        if (warning.find(named) == std::string::npos)
            return fail("the quit warning does not name \"" + named + "\": " + warning + "\n" + app.how_it_ended() + "\n" + app.standard_error());
        if (auto answered = app.request(Json { { "op", "answer_quit_warning" }, { "quit", false } }); !answered)
            return fail("staying failed: " + answered.error());
        sleep_ms(1000);
        if (auto quit = app.request(Json { { "op", "menu" }, { "action", "quit" } }); !quit)
            return fail("quitting again failed: " + quit.error());
        ended = app.wait_for_end(5000);
    }
    if (ended != 0)
        return fail("the app did not end: " + app.how_it_ended() + "\n" + app.standard_error());
    return stayed;
}

void screenshot(RunningApp& app, std::string const& name)
{
    char const* folder = std::getenv("VELMORA_E2E_SCREENSHOTS");
    // Screenshots are only taken when VELMORA_E2E_SCREENSHOTS names a folder; a failed one is
    // printed, not a test failure.
    if (!folder || !*folder)
        return;
    auto shot = app.run_tool({ "import", "-window", "root", (std::filesystem::path(folder) / (name + ".png")).string() });
    if (shot.status != 0)
        std::printf("  screenshot %s failed: %s\n", name.c_str(), shot.standard_error.c_str());
}

LaunchOutcome RunningApp::run_to_end(std::vector<std::string> const& argv, bool program_args)
{
    // The process id plus rand() gives each launch its own output files in the shared folder.
    auto name = "launch-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".stderr";
    int pid = spawn(argv, name, program_args);
    int status = wait_for_exit(pid, 20000);
    // A run still going after 20 seconds is killed and reaped, and its status stays -1.
    if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return { status, read_text(folder() / name), read_text(folder() / std::filesystem::path(name).replace_extension(".stdout")) };
}

int RunningApp::quit()
{
    (void)request(Json { { "op", "quit" } });
    int status = wait_for_exit(m_app_pid, 15000);
    if (status != -1)
        m_app_pid = -1;
    return status;
}

std::string RunningApp::how_it_ended()
{
    if (m_app_pid <= 0)
        return "ended";
    int status = 0;
    // A plain waitpid, so a crash found here is not reported through reap; a result of -1 (already
    // reaped) counts as "ended".
    int done = ::waitpid(m_app_pid, &status, WNOHANG);
    if (done == 0)
        return "still running";
    if (done != m_app_pid)
        return "ended";
    m_app_pid = -1;
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

int RunningApp::terminate()
{
    ::kill(m_app_pid, SIGTERM);
    int status = wait_for_exit(m_app_pid, 15000);
    if (status != -1)
        m_app_pid = -1;
    return status;
}

int RunningApp::wait_for_end(int timeout_ms)
{
    int status = wait_for_exit(m_app_pid, timeout_ms);
    if (status != -1)
        m_app_pid = -1;
    return status;
}

Status RunningApp::restart()
{
    // Only a clean exit (status 0) allows the restart.
    if (m_app_pid > 0) {
        if (int status = quit(); status != 0)
            return fail("the app did not quit cleanly (" + std::to_string(status) + ")\napp stderr:\n" + standard_error());
    }
    if (m_control_fd >= 0)
        ::close(m_control_fd);
    m_control_fd = -1;
    // Leftover bytes of the old connection must not be read as answers on the new one.
    m_buffer.clear();
    // The socket file of the run that ended would keep the new one from binding.
    std::filesystem::remove(folder() / "control.sock");
    m_app_pid = spawn(m_options.args, "app.stderr");
    return wait_until_loaded();
}

std::vector<std::string> RunningApp::opened_urls() const
{
    std::vector<std::string> urls;
    auto text = read_text(folder() / "opened-urls");
    // One URL per line; "a\nb\n" gives two entries, as the loop stops at the end of the text
    // without an empty last one.
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        urls.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return urls;
}

std::map<std::string, std::string> RunningApp::environment() const
{
    std::map<std::string, std::string> variables {
        { "XDG_DATA_HOME", (folder() / "data").string() },
        { "XDG_CONFIG_HOME", (folder() / "config").string() },
        { "XDG_CACHE_HOME", (folder() / "cache").string() },
        { "DBUS_SESSION_BUS_ADDRESS", m_options.session_bus ? bus_address() : std::string("disabled:") },
        { "GSETTINGS_BACKEND", "memory" },
        { "NO_AT_BRIDGE", "1" },
        { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" },
    };
    if (m_display)
        variables.merge(m_display->environment());
    for (auto const& [name, value] : m_options.env)
        variables[name] = value;
    return variables;
}

std::string RunningApp::standard_error() const { return read_text(folder() / "app.stderr"); }

Result<Json> invoke(RunningApp& app, std::string const& name, Json const& args)
{
    // The script settles to an object with either "resolved" or "rejected", so a rejected invoke
    // becomes a failure with its message rather than a failed eval.
    auto settled = app.eval("try { return { resolved: await window.__VELMORA__.invoke(" + dump_json(Json(name)) + ", "
        + dump_json(args) + ") }; } catch (e) { return { rejected: String(e?.message ?? e) }; }");
    if (!settled)
        return settled;
    if (settled->contains("rejected"))
        return fail((*settled)["rejected"].get<std::string>());
    return settled->value("resolved", Json());
}

} // namespace velmora::testing
