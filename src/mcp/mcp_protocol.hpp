#pragma once
// A small, generic Model Context Protocol server session: JSON-RPC 2.0 messages (one per line) in,
// answers out. It knows the protocol — the initialisation handshake with version negotiation,
// "server/discover", "ping", "tools/list", "tools/call", cancellation, notifications and the
// default error answers — and nothing about the desktop: the tools come from a `ToolProvider`.
// The session is thread-safe: lines arrive on the reader's thread, tool results on any thread,
// and every outgoing message goes through the one `WriteMessage` callback, one call at a time.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::mcp::protocol {

// The largest message the session reads, line feed not counted.
inline constexpr std::size_t max_message_bytes = 1 << 20;

// Versions that the initialize handshake negotiates, oldest first; the newest one is the answer
// to any version the session does not know.
inline constexpr char const* handshake_versions[] = { "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25" };
// Reached only through "server/discover", which lists every version the session speaks.
inline constexpr char const* discovery_only_version = "2026-07-28";

struct Implementation {
    std::string name;
    std::string version;
};

// Set once by the session when the client cancels a call or the session ends it; the tool may
// register one action to run at that moment (on the cancelling thread).
class Cancellation {
public:
    void cancel();
    [[nodiscard]] bool cancelled();
    // Runs `action` when cancelled, or at once when that already happened.
    void on_cancel(std::function<void()> action);

private:
    std::mutex m_mutex;
    bool m_cancelled = false;
    std::function<void()> m_action;
};

class ToolProvider {
public:
    virtual ~ToolProvider() = default;
    // The tool objects of "tools/list", in order.
    [[nodiscard]] virtual Json tools() const = 0;
    // Starts a call. `finish` must be called exactly once with the call's result object, on any
    // thread, also after a cancellation (the session then drops it). Must not throw.
    virtual void call_tool(std::string name, std::optional<Json> arguments, std::shared_ptr<Cancellation> cancellation,
        std::function<void(Json result)> finish) = 0;
};

class Session {
public:
    // Writes one message (compact JSON, no line feed); the session serialises the calls.
    using WriteMessage = std::function<void(std::string const&)>;

    Session(Implementation server, ToolProvider& tools, WriteMessage write);

    // Handles one line. Every malformed message that can be answered is answered. Fails when the
    // client breaks the handshake (anything but "initialize", "ping" or "server/discover" first, or
    // an invalid initialisation); the caller then ends the session with that error.
    [[nodiscard]] Status receive(std::string_view line);

    // A line that exceeded `max_message_bytes`.
    [[nodiscard]] Status receive_oversized();

    // The client closed its input: waits until running tool calls have answered, then fails when
    // the handshake never completed.
    [[nodiscard]] Status end_of_input();

    // Waits until no tool call is running any more (cancelled ones included).
    void wait_for_calls();

private:
    enum class Phase {
        AwaitingInitialize,
        AwaitingInitialized,
        Ready,
    };
    struct Call {
        Json id;
        std::shared_ptr<Cancellation> cancellation;
    };

    Status handle(Json const& message);
    Status handle_request(Json const& id, std::string const& method, Json const& params);
    void handle_notification(std::string const& method, Json const& params);
    Status handshake_broken(std::string why);
    void start_tool_call(Json const& id, Json const& params);
    void finish_tool_call(std::shared_ptr<Call> const& call, Json result);

    Json server_description() const;
    void send(Json const& message);
    void send_result(Json const& id, Json result);
    void send_error(Json const& id, int code, std::string message);

    Implementation m_server;
    ToolProvider& m_tools;
    WriteMessage m_write;
    std::mutex m_write_mutex;

    std::mutex m_mutex;
    std::condition_variable m_calls_done;
    Phase m_phase = Phase::AwaitingInitialize;
    std::optional<Json> m_client_info;
    // In-flight calls by their JSON-RPC id (as compact JSON text), for cancellation.
    std::map<std::string, std::shared_ptr<Call>> m_calls;
    std::size_t m_running = 0;
};

} // namespace velmora::mcp::protocol
