/*
 * Serves ExifTool requests from a small pool of long-lived processes, each fed an argument file on
 * its standard input. `run_request` chooses between the pool and the one-shot runner. For the pool
 * it borrows a slot, starts a process into it when the slot is empty or its process has died,
 * writes a numbered request, and reads both outputs until the matching end markers appear.
 * `m_idle` and `m_busy` are guarded by `m_mutex`. Every `borrow` must be paired with exactly one
 * `give_back`, with a null slot once the process is gone, or later requests wait for ever.
 */
#include "metadata/exiftool_server.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "metadata/child_output.hpp"
#include "metadata/messages.hpp"

namespace velmora::metadata {

// One running stay-open process and the parent's ends of its three channels. Destroying it closes
// the descriptors but neither signals nor reaps the child, which `end_now` or `reap` must do
// first.
struct ExifToolServer::Process {
    pid_t pid = -1;
    int input = -1; // a socket, so writing to a dead process fails instead of raising SIGPIPE
    int output = -1;
    int error = -1;
    // The number of the next request; each request uses it once and increments it, so the markers
    // of consecutive requests differ.
    std::uint64_t next_request = 0;

    Process() = default;
    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;
    ~Process()
    {
        for (int fd : { input, output, error }) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// The characters treated as white space when checking an argument line.
bool is_perl_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_word(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Waits for `child` to end (it has been signalled or has closed its outputs), takes it off the
// list and reaps it: while listed, its id cannot name anyone else's process.
void reap(pid_t child, RunningChildren& children, ProcessOutput* output)
{
    siginfo_t exited {};
    // The first wait leaves the child unreaped (WNOWAIT), so it leaves the list while its id still
    // belongs to it; reaping before removal would let `RunningChildren` signal a reused id. Both
    // waits retry on EINTR.
    while (::waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    children.remove(child);
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        record_status(wait_status, *output);
}

// Reaps a process that has ended between two requests; false when it still runs.
bool ended_while_idle(pid_t child, RunningChildren& children)
{
    siginfo_t exited {};
    exited.si_pid = 0;
    // A non-blocking check: si_pid stays 0 while the child still runs. ECHILD, no such child to
    // wait for, counts as ended; any other failure reports it running.
    if (::waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOHANG | WNOWAIT) < 0)
        return errno == ECHILD;
    if (exited.si_pid == 0)
        return false;
    reap(child, children, nullptr);
    return true;
}

void end_now(ExifToolServer::Process& process, RunningChildren& children)
{
    ::kill(-process.pid, SIGKILL);
    reap(process.pid, children, nullptr);
}

int milliseconds_until(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0..60000 so the value fits poll's int timeout and never goes negative; a deadline
    // 120 s away gives 60000, and callers loop to wait the rest.
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

enum class Exchange { answered, ended, timed_out, too_large };

// Writes all of `text` without blocking on a full socket: on EAGAIN it polls for room until
// `deadline`, then reports timed_out. Any other error, or a send of 0 bytes, reports ended;
// MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a signal.
bool send_all(int fd, std::string_view text, Clock::time_point deadline, Exchange& outcome)
{
    while (!text.empty()) {
        ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Clock::now() >= deadline) {
                outcome = Exchange::timed_out;
                return false;
            }
            pollfd wait_for { fd, POLLOUT, 0 };
            (void)::poll(&wait_for, 1, milliseconds_until(deadline));
            continue;
        }
        outcome = Exchange::ended;
        return false;
    }
    return true;
}

// Where the echoed end line starts in `error`, when `error` ends with "{doneN S}\n".
std::optional<std::size_t> done_line_at(std::string const& error, std::string const& prefix)
{
    // At least one digit plus "}\n" must follow the prefix. For error "warn\n{done42 0}\n" and
    // prefix "{done42 " this returns 5, with digits "0".
    if (error.size() < prefix.size() + 3 || error.back() != '\n' || error[error.size() - 2] != '}')
        return std::nullopt;
    auto at = error.rfind(prefix);
    // The last occurrence must start a line, so the same text in the middle of a line of earlier
    // output does not count.
    if (at == std::string::npos || (at > 0 && error[at - 1] != '\n'))
        return std::nullopt;
    auto digits = std::string_view(error).substr(at + prefix.size(), error.size() - 2 - at - prefix.size());
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return at;
}

} // namespace

bool fits_argument_file(std::string const& argument)
{
    // An empty argument, a leading '#' or leading white space, or a line break inside it, would
    // not come back from the file as the same single argument.
    if (argument.empty() || argument.front() == '#' || is_perl_space(argument.front()))
        return false;
    if (argument.find_first_of("\r\n") != std::string::npos)
        return false;
    // Lines that steer the argument file itself.
    std::string lower = argument;
    // ASCII-only lowercasing, so these options are refused whatever their case, e.g. "-EXECUTE7".
    std::ranges::transform(lower, lower.begin(), [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (lower == "-stay_open" || lower == "-@" || lower.starts_with("-execute"))
        return false;
    // "-TAG = value" lines lose the white space before "=" and one space after it.
    if (argument.front() != '-')
        return true;
    std::size_t at = 1;
    while (at < argument.size() && (is_word(argument[at]) || argument[at] == '-' || argument[at] == ':'))
        ++at;
    // A dash followed by no name character is no tag assignment and passes as is.
    if (at == 1)
        return true;
    if (at < argument.size() && argument[at] == '#')
        ++at;
    std::size_t const name_end = at;
    while (at < argument.size() && is_perl_space(argument[at]))
        ++at;
    bool const spaced = at != name_end;
    if (at < argument.size() && (argument[at] == '-' || argument[at] == '+' || argument[at] == '<'))
        ++at;
    if (at >= argument.size() || argument[at] != '=')
        return true;
    // Fits only with no white space before the operator and no space right after '=':
    // "-Artist=Bob" and "-Artist+=x" fit, while "-Artist =Bob" and "-Artist= Bob" do not, since
    // the file would drop those spaces.
    return !spaced && (at + 1 >= argument.size() || argument[at + 1] != ' ');
}

ExifToolServer::ExifToolServer(std::filesystem::path program, Options options, RunningChildren& children)
    : m_program(std::move(program))
    , m_options(options)
    , m_children(&children)
    , m_one_shot(m_program, children, RunLimits { options.answer_limit, options.output_limit })
{
    // One slot per process, at least one even when `processes` is 0. Slots start null and are
    // filled on first use, so the constructor starts nothing.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, m_options.processes); ++i)
        m_idle.push_back(nullptr);
}

ExifToolServer::~ExifToolServer()
{
    // Only idle slots are ended here; a process a request holds is not in `m_idle`.
    for (auto& process : m_idle) {
        if (process)
            end_now(*process, *m_children);
    }
}

std::unique_ptr<ExifToolServer::Process> ExifToolServer::borrow()
{
    std::unique_lock lock(m_mutex);
    // Blocks until a slot is free, so no more requests use the pool at once than there are slots.
    m_returned.wait(lock, [this] { return !m_idle.empty(); });
    auto process = std::move(m_idle.back());
    m_idle.pop_back();
    return process;
}

void ExifToolServer::give_back(std::unique_ptr<Process> process, pid_t used)
{
    {
        std::scoped_lock lock(m_mutex);
        // `used` is -1 when the slot never got a process; erasing it then finds nothing.
        std::erase(m_busy, used);
        m_idle.push_back(std::move(process));
    }
    // Notified after unlocking, waking one borrower per returned slot.
    m_returned.notify_one();
}

std::vector<pid_t> ExifToolServer::process_ids()
{
    std::scoped_lock lock(m_mutex);
    // Busy ids come from `m_busy`, because borrowed processes are not in `m_idle`.
    std::vector<pid_t> ids = m_busy;
    for (auto const& process : m_idle) {
        if (process)
            ids.push_back(process->pid);
    }
    return ids;
}

namespace {

Result<std::unique_ptr<ExifToolServer::Process>> start_process(std::filesystem::path const& program, RunningChildren& children)
{
    auto process = std::make_unique<ExifToolServer::Process>();
    int input[2];
    // Each failure path below closes every descriptor made so far: the child ends explicitly, and
    // the parent ends through `process`, whose destructor runs on return.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return fail(messages::run_failed_prefix + std::string(std::strerror(errno)));
    process->input = input[0];
    int output[2];
    int error[2];
    bool const piped = ::pipe2(output, O_CLOEXEC) == 0;
    bool const error_piped = piped && ::pipe2(error, O_CLOEXEC) == 0;
    if (!error_piped) {
        // Saved before `close` can overwrite errno.
        int code = errno;
        ::close(input[1]);
        if (piped) {
            ::close(output[0]);
            ::close(output[1]);
        }
        return fail(messages::run_failed_prefix + std::string(std::strerror(code)));
    }
    process->output = output[0];
    process->error = error[0];
    // "-@ -" reads arguments from standard input; "-stay_open True" keeps the process waiting for
    // more after each "-execute".
    auto spawned = spawn_exiftool_ending_with_program(program, { "-stay_open", "True", "-@", "-" }, input[1], output[1], error[1]);
    ::close(input[1]);
    ::close(output[1]);
    ::close(error[1]);
    if (!spawned)
        return std::unexpected(spawned.error());
    process->pid = *spawned;
    // When stopping has begun, `add` has already killed the group, so only reaping remains.
    if (!children.add(process->pid)) {
        reap(process->pid, children, nullptr);
        return fail(messages::run_failed_prefix + std::string(messages::app_quitting));
    }
    // Numbers no earlier answer can hold, so a stray marker in a file's text never ends a reply.
    std::random_device random;
    // The result lies between 1 and 10^12, so it is never 0 and counting up from it stays far from
    // overflow.
    process->next_request = (static_cast<std::uint64_t>(random()) << 16) % 1'000'000'000'000ULL + 1;
    return process;
}

} // namespace

Result<ProcessOutput> ExifToolServer::run(std::vector<std::string> const& arguments, std::size_t keep_output_bytes)
{
    return run_request(arguments, keep_output_bytes, m_options.answer_limit);
}

Result<ProcessOutput> ExifToolServer::run_within(std::vector<std::string> const& arguments, std::chrono::milliseconds limit)
{
    // Keeps all output, so the request can use the pool.
    return run_request(arguments, keep_all_output, limit);
}

Result<ProcessOutput> ExifToolServer::run_request(std::vector<std::string> const& arguments, std::size_t keep_output_bytes,
    std::chrono::milliseconds answer_limit)
{
    // The fallback keeps the request's limit: the runner's default when it is the usual one, else
    // `run_within`.
    auto one_shot = [&] {
        return answer_limit == m_options.answer_limit ? m_one_shot.run(arguments, keep_output_bytes) : m_one_shot.run_within(arguments, answer_limit);
    };
    // The pool reads every byte up to its markers, so only requests keeping all output use it; an
    // argument that does not fit the file would reach ExifTool changed.
    if (keep_output_bytes != keep_all_output || !std::ranges::all_of(arguments, fits_argument_file))
        return one_shot();
    // Checked before borrowing, so no process is started while quitting.
    if (m_children->stopping())
        return fail(messages::run_failed_prefix + std::string(messages::app_quitting));

    auto process = borrow();
    // A process that died while idle is reaped here; dropping it closes its descriptors, and the
    // empty slot is filled below.
    if (process && ended_while_idle(process->pid, *m_children))
        process.reset();
    if (!process) {
        auto started = start_process(m_program, *m_children);
        if (!started) {
            // The slot goes back empty before falling back, so a failed start costs no slot. While
            // quitting, the start error is returned instead of a one-shot retry.
            give_back(nullptr, -1);
            if (m_children->stopping())
                return std::unexpected(started.error());
            return one_shot();
        }
        process = std::move(*started);
    }
    {
        std::scoped_lock lock(m_mutex);
        // Recorded as busy before `begin_use`, so `process_ids` lists it while the request runs.
        m_busy.push_back(process->pid);
    }
    pid_t const pid = process->pid;
    // While quitting, the live process goes back to its slot unused and the request fails.
    if (!m_children->begin_use(process->pid)) {
        give_back(std::move(process), pid);
        return fail(messages::run_failed_prefix + std::string(messages::app_quitting));
    }

    auto const number = std::to_string(process->next_request++);
    // For number 42 and arguments "-Artist", "a.jpg" the request is "-echo4\n{done42
    // ${status}}\n-Artist\na.jpg\n-execute42\n". Standard output then ends with "{ready42}\n" and
    // standard error with "{done42 0}\n", 0 being the exit status.
    std::string request = "-echo4\n{done" + number + " ${status}}\n";
    for (auto const& argument : arguments)
        request += argument + "\n";
    request += "-execute" + number + "\n";
    std::string const ready = "{ready" + number + "}\n";
    std::string const done = "{done" + number + " ";

    // One deadline covers both writing the request and reading the reply.
    auto const deadline = Clock::now() + answer_limit;
    ProcessOutput output;
    Exchange outcome = Exchange::answered;
    std::optional<std::size_t> done_at;
    if (send_all(process->input, request, deadline, outcome)) {
        OutputReading reading;
        reading.deadline = deadline;
        reading.output_limit = m_options.output_limit;
        // Complete only once both markers are present, since the two streams arrive independently;
        // `done_at` is kept for the trimming below.
        reading.complete = [&](ProcessOutput const& so_far) {
            if (!so_far.standard_output.ends_with(ready))
                return false;
            done_at = done_line_at(so_far.standard_error, done);
            return done_at.has_value();
        };
        auto end = read_child_output(process->output, process->error, output, reading);
        if (end == OutputEnd::timed_out)
            outcome = Exchange::timed_out;
        else if (end == OutputEnd::too_large)
            outcome = Exchange::too_large;
        else if (end == OutputEnd::closed)
            outcome = Exchange::ended;
        else if (end == OutputEnd::failed) {
            // Nothing more can be read from it: end it and answer as a run killed the same way.
            ::kill(-process->pid, SIGKILL);
            outcome = Exchange::ended;
        }
    }

    if (outcome == Exchange::answered) {
        // Marked idle again before the slot is returned.
        m_children->end_use(process->pid);
        output.standard_output.resize(output.standard_output.size() - ready.size());
        // Standard error "Warning: x\n{done42 1}\n" gives done_at 11, status "1", exit code 1 and
        // standard error "Warning: x\n"; the ready line is cut off standard output above.
        auto status = output.standard_error.substr(*done_at + done.size());
        status.resize(status.size() - 2);
        output.standard_error.resize(*done_at);
        // Nothing was dropped while reading, so the counted length is the kept length.
        output.standard_output_length = output.standard_output.size();
        output.exit_code = std::stoi(status);
        output.succeeded = output.exit_code == 0;
        output.status_text = status;
        give_back(std::move(process), pid);
        return output;
    }
    if (outcome == Exchange::timed_out || outcome == Exchange::too_large) {
        // What it printed so far goes now, not when the request's caller is done.
        output = {};
        // Killed and reaped; its slot goes back empty, so the next request starts a fresh process.
        end_now(*process, *m_children);
        give_back(nullptr, pid);
        return fail(outcome == Exchange::timed_out ? no_answer_text(answer_limit) : too_much_output_text(m_options.output_limit));
    }
    // The process died during the request: it answers as a one-shot run ended the same way.
    reap(process->pid, *m_children, &output);
    // Everything read is kept, so the counted length is the kept length.
    output.standard_output_length = output.standard_output.size();
    give_back(nullptr, pid);
    return output;
}

ExifTool& shared_exiftool_server(std::filesystem::path const& program)
{
    static std::mutex mutex;
    // Kept for the program's life: the processes end at quit, not when statics are destroyed.
    static auto* servers = new std::map<std::filesystem::path, std::unique_ptr<ExifToolServer>>();
    std::scoped_lock lock(mutex);
    // `operator[]` inserts an empty entry on a path's first use, giving one server per program
    // path, built with default options. The reference stays valid because the map is never
    // destroyed.
    auto& server = (*servers)[program];
    if (!server)
        server = std::make_unique<ExifToolServer>(program, ExifToolServer::Options {});
    return *server;
}

} // namespace velmora::metadata
