/*
 * Waits on a child's two output pipes at once with poll and reads whichever is ready into one
 * ProcessOutput. It stops when a completion check passes while both pipes are open, the deadline
 * or the size bound is reached, polling fails, or both pipes reach their end.
 */
#include "metadata/child_output.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace velmora::metadata {
namespace {

using Clock = std::chrono::steady_clock;

// Turns the deadline into a poll timeout: -1 waits without limit, otherwise the milliseconds left
// clamped to 0..60000. A deadline 90 s away waits at most 60 s before the loop checks it again.
int poll_timeout(std::optional<Clock::time_point> const& deadline)
{
    if (!deadline)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

} // namespace

OutputEnd read_child_output(int out_fd, int err_fd, ProcessOutput& output, OutputReading const& reading)
{
    constexpr std::size_t chunk = 64 * 1024;
    std::string buffer(chunk, '\0');
    pollfd fds[2] = { { out_fd, POLLIN, 0 }, { err_fd, POLLIN, 0 } };
    int open_count = 2;
    while (open_count > 0) {
        // The completion check is asked only while both pipes are open; once one has ended,
        // reading goes on until the other ends too.
        if (open_count == 2 && reading.complete && reading.complete(output))
            return OutputEnd::complete;
        if (reading.deadline && Clock::now() >= *reading.deadline)
            return OutputEnd::timed_out;
        int ready = ::poll(fds, 2, poll_timeout(reading.deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return OutputEnd::failed;
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = ::read(fds[i].fd, buffer.data(), chunk);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // A zero-byte read (end of pipe), or a failure other than EINTR or EAGAIN, retires
            // that pipe: its fd becomes -1 so poll skips it.
            if (got <= 0) {
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            auto bytes = std::string_view(buffer.data(), static_cast<std::size_t>(got));
            // The bound counts every byte of standard output, including those not kept, plus all
            // of standard error.
            if (output.standard_output_length + output.standard_error.size() + bytes.size() > reading.output_limit)
                return OutputEnd::too_large;
            if (i == 0) {
                output.standard_output_length += bytes.size();
                // The check comes before appending, so the kept text can pass the limit by up to
                // one chunk: with a limit of 100 and 90 bytes kept, a 64 KiB read is appended
                // whole.
                if (output.standard_output.size() <= reading.keep_output_bytes)
                    output.standard_output.append(bytes);
            } else {
                output.standard_error.append(bytes);
            }
        }
    }
    return OutputEnd::closed;
}

} // namespace velmora::metadata
