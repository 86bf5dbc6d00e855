#pragma once
// What the bridge tests share: a private configuration home, the bridge state, a fake window
// shell and a run time for the socket server, a blocking socket client, and a responder that
// plays the interface by answering "desktop-mcp-request" events through `respond`.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "app/runtime.hpp"
#include "mcp/bridge_server.hpp"
#include "mcp/mcp_state.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace velmora::testing {

// Sets XDG_CONFIG_HOME for the life of the object (each test runs in a process of its own).
class ConfigHome {
public:
    explicit ConfigHome(std::filesystem::path const& path) { ::setenv("XDG_CONFIG_HOME", path.c_str(), 1); }
    ~ConfigHome() { ::unsetenv("XDG_CONFIG_HOME"); }
};

inline std::filesystem::path bridge_folder_in(std::filesystem::path const& config) { return config / "com.velmora.desktop" / "mcp"; }

// A client socket connected to `socket_path` (made here unless `fd` is given), or -1; a socket
// that could not connect is closed.
inline int connect_to(std::filesystem::path const& socket_path, int fd = -1)
{
    if (fd < 0)
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto path = socket_path.string();
    std::copy(path.begin(), path.end(), address.sun_path);
    if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads from `fd` up to the answer's line feed or the server's close; what came within
// `timeout_ms`.
inline std::string read_answer(int fd, int timeout_ms)
{
    std::string answer;
    char buffer[8192];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (answer.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd ready { fd, POLLIN, 0 };
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0)
            break;
        auto count = ::recv(fd, buffer, sizeof(buffer), 0);
        if (count <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    return answer;
}

// Writes `bytes` (optionally half-closing), then reads the answer up to its line feed or the
// server's close. Empty when the connection failed or nothing came within `timeout_ms`.
inline std::string exchange_bytes(std::filesystem::path const& socket_path, std::string const& bytes, bool half_close = false,
    int timeout_ms = 15000)
{
    int fd = connect_to(socket_path);
    if (fd < 0)
        return {};
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto count = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (count <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
    if (half_close)
        ::shutdown(fd, SHUT_WR);
    auto answer = read_answer(fd, timeout_ms);
    ::close(fd);
    return answer;
}

struct BridgeHarness {
    TempDir home;
    ConfigHome config { home.path() };
    mcp::McpState state;
    FakePlatform platform;
    app::Runtime runtime;

    std::filesystem::path socket_path() const { return bridge_folder_in(home.path()) / "bridge.sock"; }

    Status start(mcp::BridgeServerLimits limits = {}) { return mcp::start_bridge_server(state, runtime.io(), platform, limits); }

    // Signs in `account` and enables a connection; its file's record.
    mcp::Connection enable(std::string const& account = "account-1")
    {
        mcp::account_changed(state, account);
        auto status = mcp::enable_connection(state);
        if (!status)
            throw std::runtime_error(status.error());
        return connection();
    }

    mcp::Connection connection()
    {
        auto current = state.bridge.with_lock([](mcp::Bridge& bridge) { return bridge.connection; });
        return current && *current ? **current : mcp::Connection {};
    }

    std::string send(std::string const& line) { return exchange_bytes(socket_path(), line); }

    // Waits until `count` events have arrived; false on timeout.
    bool wait_for_events(std::size_t count, int timeout_ms = 5000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (platform.events().size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// Plays the interface: answers every event with `answer(event payload)` until destroyed.
class Responder {
public:
    Responder(BridgeHarness& harness, std::function<Json(Json const&)> answer)
        : m_thread([this, &harness, answer = std::move(answer)] {
            std::size_t handled = 0;
            while (!m_stop) {
                auto events = harness.platform.events();
                for (; handled < events.size(); ++handled)
                    (void)mcp::respond(harness.state, events[handled].payload["id"].get<std::string>(), answer(events[handled].payload));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~Responder()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace velmora::testing
