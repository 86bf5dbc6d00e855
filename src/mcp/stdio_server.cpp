#include "mcp/stdio_server.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

#include "common/build_info.hpp"
#include "mcp/desktop_tools.hpp"
#include "mcp/line_reader.hpp"
#include "mcp/mcp_protocol.hpp"

namespace velmora::mcp {
namespace {

// The name under which our own protocol layer introduces itself to clients.
constexpr char const* protocol_layer_name = "velmora-mcp";

// Writes whole messages to standard output. After the first failure (the client has gone) the
// rest is dropped; the session still ends when standard input closes.
class StdoutWriter {
public:
    void write(std::string const& message)
    {
        std::string line = message + "\n";
        std::string_view rest = line;
        std::scoped_lock lock(m_mutex);
        while (!m_broken && !rest.empty()) {
            auto count = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                m_broken = true;
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(count));
        }
    }

private:
    std::mutex m_mutex;
    bool m_broken = false;
};

Status serve(std::string_view connection_file)
{
    asio::io_context io;
    auto keep_running = asio::make_work_guard(io);
    std::thread run_time([&io] {
        while (true) {
            try {
                io.run();
                return;
            } catch (std::exception const& error) {
                std::cerr << "[desktop mcp] task failed: " << error.what() << "\n";
            } catch (...) {
                std::cerr << "[desktop mcp] task failed\n";
            }
        }
    });

    DesktopTools tools { std::filesystem::path(connection_file), io };
    StdoutWriter output;
    protocol::Session session({ protocol_layer_name, build_info::version }, tools, [&output](std::string const& message) { output.write(message); });

    std::optional<std::string> broken;
    LineReader reader(
        protocol::max_message_bytes,
        [&](std::string_view line) {
            if (broken)
                return;
            if (auto received = session.receive(line); !received)
                broken = received.error();
        },
        [&] {
            if (broken)
                return;
            if (auto received = session.receive_oversized(); !received)
                broken = received.error();
        });

    std::string buffer(64 * 1024, '\0');
    while (!broken) {
        auto count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
    if (!broken)
        reader.finish();

    Status outcome = broken ? Status(fail(*broken)) : session.end_of_input();
    session.wait_for_calls();
    keep_running.reset();
    io.stop();
    run_time.join();
    return outcome;
}

} // namespace

Status run_stdio(std::string_view connection_file)
{
    // A client that closes its end while an answer is being written must not end the process
    // by a signal; the write fails and the session goes on to its normal end.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return serve(connection_file);
    } catch (std::exception const& error) {
        return fail(std::string("The assistant bridge failed: ") + error.what());
    }
}

} // namespace velmora::mcp
