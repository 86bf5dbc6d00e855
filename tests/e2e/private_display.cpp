#include "e2e/private_display.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <unistd.h>

#include "e2e/app_driver.hpp"

namespace velmora::testing {
namespace {

constexpr int server_start_timeout_ms = 30000;
// The descriptor the server writes its display number to once it takes clients.
constexpr int display_number_fd = 3;

void append_field(std::string& entry, std::string const& bytes)
{
    entry += static_cast<char>(bytes.size() >> 8);
    entry += static_cast<char>(bytes.size() & 0xff);
    entry += bytes;
}

// An authority file whose one entry holds a fresh cookie for any display on any host: the
// server, given it with -auth, admits only clients that present the cookie, and a client finds
// it whatever display number the server picks (an entry with no number matches every one).
Status write_authority(std::filesystem::path const& path)
{
    std::array<char, 16> cookie {};
    if (::getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size()))
        return fail("no random cookie for the X server");
    std::string entry { '\xff', '\xff' }; // FamilyWild
    append_field(entry, ""); // any address
    append_field(entry, ""); // any display number
    append_field(entry, "MIT-MAGIC-COOKIE-1");
    append_field(entry, std::string(cookie.data(), cookie.size()));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("cannot write the X authority file " + path.string());
    bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    ::close(fd);
    if (!written)
        return fail("cannot write the X authority file " + path.string());
    return {};
}

// Reads the server's "<number>\n" from `fd` until it comes, the server ends (the pipe closes)
// or the time is up; ":<number>", or "" when it did not come.
std::string read_display_number(int fd)
{
    std::string text;
    for (int waited = 0; text.find('\n') == std::string::npos && waited < server_start_timeout_ms; waited += 100) {
        pollfd readable { fd, POLLIN, 0 };
        if (::poll(&readable, 1, 100) < 0 && errno != EINTR)
            break;
        if (readable.revents & (POLLIN | POLLHUP)) {
            char chunk[32];
            auto got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
    }
    auto end = text.find('\n');
    if (end == std::string::npos || end == 0)
        return {};
    int number = -1;
    auto [past, error] = std::from_chars(text.data(), text.data() + end, number);
    if (error != std::errc() || past != text.data() + end || number < 0)
        return {};
    return ":" + std::to_string(number);
}

} // namespace

Result<std::unique_ptr<PrivateDisplay>> PrivateDisplay::start()
{
    std::unique_ptr<PrivateDisplay> display(new PrivateDisplay());
    auto authority = display->m_dir / "authority";
    if (auto written = write_authority(authority); !written)
        return fail(written.error());
    auto log = display->m_dir / "xvfb.stderr";
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return fail("no pipe for the X server's display number");

    auto fd_text = std::to_string(display_number_fd);
    int parent = ::getpid();
    display->m_pid = ::fork();
    if (display->m_pid == 0) {
        // A test process that dies (a crash, CTest's time limit) cannot stop its server: the
        // server then goes with it rather than staying behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        int null_fd = ::open("/dev/null", O_RDWR);
        int err_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(err_fd, 2);
        if (ready[1] == display_number_fd)
            ::fcntl(display_number_fd, F_SETFD, 0);
        else
            ::dup2(ready[1], display_number_fd);
        ::close_range(display_number_fd + 1, ~0U, 0);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-auth", authority.c_str(), "-screen", "0",
            "1280x800x24", "-nolisten", "tcp", nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    if (display->m_pid < 0) {
        ::close(ready[0]);
        return fail("cannot start Xvfb");
    }
    display->m_name = read_display_number(ready[0]);
    ::close(ready[0]);
    if (display->m_name.empty())
        return fail("Xvfb did not start:\n" + read_text(log));
    return display;
}

PrivateDisplay::~PrivateDisplay() { stop_child(m_pid, 10000); }

std::map<std::string, std::string> PrivateDisplay::environment() const
{
    return { { "DISPLAY", m_name }, { "XAUTHORITY", (m_dir / "authority").string() } };
}

} // namespace velmora::testing
