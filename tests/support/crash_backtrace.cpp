// A test program that crashes prints its stack before it ends, so that a crash seen once in a long
// run (a race in a library under load) leaves more than "SegFault" behind. The signal is raised
// again with its default action afterwards, so the run still sees the test end by it. Linked into
// every test program as an object of its own: nothing refers to it, it installs itself.
#include <array>
#include <csignal>
#include <execinfo.h>
#include <unistd.h>

namespace {

constexpr std::array crash_signals { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

void print_stack_and_end(int signal)
{
    // Only calls that are safe in a signal handler: write, and backtrace once its library is loaded.
    static char const header[] = "\n*** The test program ended by a signal; its stack (addr2line -f -C -e <program> <offset>):\n";
    [[maybe_unused]] auto const written = ::write(STDERR_FILENO, header, sizeof header - 1);
    std::array<void*, 64> frames {};
    ::backtrace_symbols_fd(frames.data(), ::backtrace(frames.data(), static_cast<int>(frames.size())), STDERR_FILENO);
    // SA_RESETHAND put the default action back: raising again ends the program by this signal.
    ::raise(signal);
}

struct CrashBacktrace {
    CrashBacktrace()
    {
        // backtrace loads libgcc on its first call, which a signal handler must not do.
        std::array<void*, 1> frame {};
        ::backtrace(frame.data(), 1);
        struct sigaction action {};
        action.sa_handler = print_stack_and_end;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int const signal : crash_signals)
            ::sigaction(signal, &action, nullptr);
    }
};

CrashBacktrace const installed;

} // namespace
