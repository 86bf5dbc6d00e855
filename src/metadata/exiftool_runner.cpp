#include "metadata/exiftool_runner.hpp"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <fcntl.h>
#include <csignal>
#include <future>
#include <optional>
#include <linux/close_range.h>
#include <spawn.h>
#include <stop_token>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "common/text.hpp"
#include "metadata/child_output.hpp"
#include "metadata/messages.hpp"

extern char** environ;

namespace velmora::metadata {
namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;

    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

std::unexpected<std::string> start_failure(int error) { return fail(messages::run_failed_prefix + system_error_text(error)); }

// A pipe whose ends are close-on-exec, so a child started at the same time by another thread
// never inherits them (dup2 onto 1 and 2 clears the flag for our own child).
Result<std::pair<int, int>> make_pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return start_failure(errno);
    return std::pair { ends[0], ends[1] };
}

class SpawnSetup {
public:
    SpawnSetup()
    {
        m_actions_ok = ::posix_spawn_file_actions_init(&m_actions) == 0;
        m_attributes_ok = ::posix_spawnattr_init(&m_attributes) == 0;
    }
    ~SpawnSetup()
    {
        if (m_actions_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
        if (m_attributes_ok)
            ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;

    bool ready() const { return m_actions_ok && m_attributes_ok; }
    posix_spawn_file_actions_t* actions() { return &m_actions; }
    posix_spawnattr_t* attributes() { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions {};
    posix_spawnattr_t m_attributes {};
    bool m_actions_ok = false;
    bool m_attributes_ok = false;
};

// The argument vector of a run: the program first, then the arguments; points into both.
std::vector<char*> argument_vector(std::string const& program, std::vector<std::string> const& arguments)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A bare name is looked up on the search path; anything with a slash is run as given.
bool searches_path(std::string const& program) { return program.find('/') == std::string::npos; }

// Runs child starts on one thread that lasts as long as the program. The kernel sends a child
// its parent-death signal when the thread that started it ends, not the program, and the
// threads asking for a child come and go.
class LastingStarter {
public:
    Result<pid_t> start(std::function<Result<pid_t>()> const& starting)
    {
        std::packaged_task<Result<pid_t>()> task(starting);
        auto started = task.get_future();
        {
            std::scoped_lock lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
        return started.get();
    }

private:
    void serve(std::stop_token const& stop)
    {
        for (;;) {
            std::packaged_task<Result<pid_t>()> task;
            {
                std::unique_lock lock(m_mutex);
                if (!m_wake.wait(lock, stop, [this] { return !m_tasks.empty(); }))
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::packaged_task<Result<pid_t>()>> m_tasks;
    std::jthread m_thread { [this](std::stop_token stop) { serve(stop); } };
};

LastingStarter& lasting_starter()
{
    static LastingStarter starter;
    return starter;
}

// Forks and execs, because only the child itself can ask for its parent-death signal. Between
// the two the child makes only async-signal-safe calls: another thread may have held a lock at
// the fork. A failure before the program runs comes back through `report` as an errno value.
Result<pid_t> fork_ending_with_parent(std::string const& program, std::vector<char*> const& argv, int input_fd, int output_fd, int error_fd)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return start_failure(errno);
    FileDescriptor report_read(report[0]), report_write(report[1]);
    bool const search_path = searches_path(program);
    pid_t const parent = ::getpid();
    pid_t const pid = ::fork();
    if (pid < 0)
        return start_failure(errno);
    if (pid == 0) {
        auto give_up = [&report](int error) {
            [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        };
        if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            give_up(errno);
        // The parent may have ended before the request took hold.
        if (::getppid() != parent)
            ::_exit(127);
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigset_t no_signals;
        sigemptyset(&no_signals);
        if (::sigaction(SIGPIPE, &default_action, nullptr) != 0 || ::sigprocmask(SIG_SETMASK, &no_signals, nullptr) != 0)
            give_up(errno);
        int const input = input_fd >= 0 ? input_fd : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output_fd, STDOUT_FILENO) < 0 || ::dup2(error_fd, STDERR_FILENO) < 0)
            give_up(errno);
        // As with spawn_exiftool: the child keeps 0-2 only (the report pipe until the exec).
        if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            give_up(errno);
        if (search_path)
            ::execvp(program.c_str(), argv.data());
        else
            ::execv(program.c_str(), argv.data());
        give_up(errno);
    }
    report_write.reset();
    int child_error = 0;
    ssize_t got = 0;
    do
        got = ::read(report_read.get(), &child_error, sizeof child_error);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        ::waitpid(pid, nullptr, 0);
        return start_failure(child_error);
    }
    return pid;
}

} // namespace

void record_status(int wait_status, ProcessOutput& output)
{
    if (WIFEXITED(wait_status)) {
        output.exit_code = WEXITSTATUS(wait_status);
        output.succeeded = output.exit_code == 0;
        output.status_text = std::to_string(output.exit_code);
    } else if (WIFSIGNALED(wait_status)) {
        output.status_text = "signal " + std::to_string(WTERMSIG(wait_status));
    } else {
        output.status_text = "unknown";
    }
}

void RunningChildren::signal_all(int signal)
{
    // Only children not yet reaped are listed, so no id here can name someone else's process.
    for (pid_t child : m_children)
        ::kill(-child, signal);
}

void RunningChildren::stop(StopTimes times)
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    for (pid_t child : m_idle) {
        ::kill(-child, SIGTERM);
        m_children.erase(child);
    }
    m_idle.clear();
    auto none_left = [this] { return m_children.empty(); };
    if (m_changed.wait_for(lock, times.grace, none_left))
        return;
    signal_all(SIGTERM);
    if (m_changed.wait_for(lock, times.after_terminate, none_left))
        return;
    signal_all(SIGKILL);
}

bool RunningChildren::add(pid_t child)
{
    std::scoped_lock lock(m_mutex);
    if (m_stopping) {
        ::kill(-child, SIGKILL);
        return false;
    }
    m_children.insert(child);
    return true;
}

void RunningChildren::remove(pid_t child)
{
    {
        std::scoped_lock lock(m_mutex);
        m_children.erase(child);
        m_idle.erase(child);
    }
    m_changed.notify_all();
}

bool RunningChildren::begin_use(pid_t child)
{
    std::scoped_lock lock(m_mutex);
    if (m_stopping)
        return false;
    m_idle.erase(child);
    return true;
}

void RunningChildren::end_use(pid_t child)
{
    {
        std::scoped_lock lock(m_mutex);
        if (!m_children.contains(child))
            return;
        if (!m_stopping) {
            m_idle.insert(child);
            return;
        }
        ::kill(-child, SIGTERM);
        m_children.erase(child);
    }
    m_changed.notify_all();
}

bool RunningChildren::stopping()
{
    std::scoped_lock lock(m_mutex);
    return m_stopping;
}

RunningChildren& exiftool_children()
{
    static RunningChildren children;
    return children;
}

ExifToolProcess::ExifToolProcess(std::filesystem::path program, RunningChildren& children, RunLimits limits)
    : m_program(std::move(program))
    , m_children(&children)
    , m_limits(limits)
{
}

std::string no_answer_text(std::chrono::milliseconds limit)
{
    auto const count = limit.count();
    std::string seconds = std::to_string(count / 1000);
    if (count % 1000 != 0) {
        auto fraction = std::to_string(1000 + count % 1000).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        seconds += "." + fraction;
    }
    return messages::no_answer_prefix + seconds + messages::no_answer_suffix;
}

std::string too_much_output_text(std::uint64_t limit)
{
    return messages::too_much_output_prefix + std::to_string(limit >> 20) + messages::too_much_output_suffix;
}

Result<pid_t> spawn_exiftool(std::filesystem::path const& program_path, std::vector<std::string> const& arguments, int input_fd, int output_fd, int error_fd)
{
    SpawnSetup setup;
    if (!setup.ready())
        return start_failure(ENOMEM);
    auto* actions = setup.actions();
    int setup_error = input_fd < 0
        ? ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)
        : ::posix_spawn_file_actions_adddup2(actions, input_fd, STDIN_FILENO);
    if (setup_error == 0)
        setup_error = ::posix_spawn_file_actions_adddup2(actions, output_fd, STDOUT_FILENO);
    if (setup_error == 0)
        setup_error = ::posix_spawn_file_actions_adddup2(actions, error_fd, STDERR_FILENO);
    // Our own descriptors are all close-on-exec, but the libraries in this process (WebKit's
    // memory monitor, the random sources) keep some that are not: the child gets 0-2 only.
    if (setup_error == 0)
        setup_error = ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
    // The child starts with no blocked signals and SIGPIPE at its default, whatever this
    // thread's run time set for itself.
    sigset_t no_signals;
    sigset_t default_signals;
    sigemptyset(&no_signals);
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    if (setup_error == 0)
        setup_error = ::posix_spawnattr_setsigmask(setup.attributes(), &no_signals);
    if (setup_error == 0)
        setup_error = ::posix_spawnattr_setsigdefault(setup.attributes(), &default_signals);
    // A process group of its own, so quitting can end the child together with anything it started.
    if (setup_error == 0)
        setup_error = ::posix_spawnattr_setpgroup(setup.attributes(), 0);
    if (setup_error == 0)
        setup_error = ::posix_spawnattr_setflags(setup.attributes(),
            POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    if (setup_error != 0)
        return start_failure(setup_error);

    std::string const program = program_path.native();
    auto argv = argument_vector(program, arguments);
    pid_t pid = 0;
    int spawn_error = searches_path(program)
        ? ::posix_spawnp(&pid, program.c_str(), actions, setup.attributes(), argv.data(), environ)
        : ::posix_spawn(&pid, program.c_str(), actions, setup.attributes(), argv.data(), environ);
    if (spawn_error != 0)
        return start_failure(spawn_error);
    return pid;
}

Result<pid_t> spawn_exiftool_ending_with_program(std::filesystem::path const& program_path, std::vector<std::string> const& arguments, int input_fd, int output_fd, int error_fd)
{
    std::string const program = program_path.native();
    auto const argv = argument_vector(program, arguments);
    return lasting_starter().start([&] { return fork_ending_with_parent(program, argv, input_fd, output_fd, error_fd); });
}

Result<ProcessOutput> ExifToolProcess::run(std::vector<std::string> const& arguments, std::size_t keep_output_bytes)
{
    return run_bounded(arguments, keep_output_bytes, m_limits);
}

Result<ProcessOutput> ExifToolProcess::run_within(std::vector<std::string> const& arguments, std::chrono::milliseconds limit)
{
    auto limits = m_limits;
    limits.answer_limit = limit;
    return run_bounded(arguments, keep_all_output, limits);
}

Result<ProcessOutput> ExifToolProcess::run_bounded(std::vector<std::string> const& arguments, std::size_t keep_output_bytes, RunLimits limits)
{
    if (m_children->stopping())
        return fail(messages::run_failed_prefix + std::string(messages::app_quitting));
    auto out_pipe = make_pipe();
    if (!out_pipe)
        return std::unexpected(out_pipe.error());
    FileDescriptor out_read(out_pipe->first), out_write(out_pipe->second);
    auto err_pipe = make_pipe();
    if (!err_pipe)
        return std::unexpected(err_pipe.error());
    FileDescriptor err_read(err_pipe->first), err_write(err_pipe->second);

    auto spawned = spawn_exiftool(m_program, arguments, -1, out_write.get(), err_write.get());
    if (!spawned)
        return std::unexpected(spawned.error());
    pid_t const pid = *spawned;

    // Our copies of the write ends must go, or the reads below would never see the end of output.
    out_write.reset();
    err_write.reset();
    // Refused when quitting has begun meanwhile: the child is killed then and ends like any other.
    (void)m_children->add(pid);

    ProcessOutput output;
    // Read until the child closes both pipes; a failed wait leaves the rest to the exit below.
    OutputReading reading;
    reading.keep_output_bytes = keep_output_bytes;
    reading.deadline = std::chrono::steady_clock::now() + limits.answer_limit;
    reading.output_limit = limits.output_limit;
    auto const end = read_child_output(out_read.get(), err_read.get(), output, reading);
    // Past a bound the child's whole group goes: it is still listed, so the id is still ours.
    std::optional<std::string> stopped;
    if (end == OutputEnd::timed_out)
        stopped = no_answer_text(limits.answer_limit);
    else if (end == OutputEnd::too_large)
        stopped = too_much_output_text(limits.output_limit);
    if (stopped) {
        ::kill(-pid, SIGKILL);
        out_read.reset();
        err_read.reset();
        output = {};
    }

    // Wait for the exit without reaping, leave the list, then reap: while listed, the id is ours.
    siginfo_t exited {};
    while (::waitid(P_PID, static_cast<id_t>(pid), &exited, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) {
            int code = errno;
            m_children->remove(pid);
            return start_failure(code);
        }
    }
    m_children->remove(pid);
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return start_failure(errno);
    }
    if (stopped)
        return fail(*stopped);
    record_status(wait_status, output);
    return output;
}

std::string failure_text(ProcessOutput const& output)
{
    auto error_text = std::string(trim(to_valid_utf8(output.standard_error)));
    if (!error_text.empty())
        return error_text;
    return messages::failed_with_status_prefix + output.status_text;
}

Result<std::string> run_exiftool(ExifTool& exiftool, std::vector<std::string> const& arguments)
{
    auto output = exiftool.run(arguments);
    if (!output)
        return std::unexpected(output.error());
    if (!output->succeeded)
        return fail(failure_text(*output));
    return to_valid_utf8(output->standard_output);
}

} // namespace velmora::metadata
