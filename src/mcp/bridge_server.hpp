#pragma once
// The local socket server through which the MCP mode reaches the running windowed instance. Each
// connection carries one request line: the server checks it and its secret, hands it to the
// interface as the event "desktop-mcp-request", waits for the interface's answer through
// `mcp_respond`, writes the answer line and closes. Every connection and the accept loop run as
// coroutines on the run time's io context (one thread); the bridge lock is taken only briefly,
// never while reading, waiting or writing. The server holds a bounded number of connections:
// when all are taken, the one that has waited longest for its request line is answered and
// closed to make room, so connections that send nothing cannot keep a real call out (nor use up
// the program's descriptors).
#include <asio/io_context.hpp>
#include <chrono>
#include <cstddef>

#include "app/platform.hpp"
#include "app/runtime.hpp"
#include "common/result.hpp"
#include "mcp/desktop_request.hpp"
#include "mcp/mcp_state.hpp"

namespace velmora::mcp {

struct BridgeServerLimits {
    // From the connection's start until its request line is in.
    std::chrono::milliseconds read_limit { 5'000 };
    // For the interface to answer.
    std::chrono::milliseconds answer_limit { 10'000 };
    // Pause after an accept failure that a moment may cure (out of descriptors or memory).
    std::chrono::milliseconds accept_backoff { 100 };
    // Connections held at once: the 16 that may wait for the interface and room for as many more
    // again that are reading their request or writing their answer.
    std::size_t max_connections = 64;
};

// Set-up step: starts listening on the bridge socket as tasks of the run time. Its error (the
// operating system's message for the failing step) stops the program at start-up.
[[nodiscard]] Status start_bridge_server(McpState& state, app::Runtime& runtime, app::Platform& platform);

// As above on any single-threaded io context, with other limits (tests shorten them).
[[nodiscard]] Status start_bridge_server(McpState& state, asio::io_context& io, app::Platform& platform, BridgeServerLimits limits);

// Checks one request line and carries it to the interface and back; the answer value, or the
// error text that the server sends as {"error": text}. Runs on the io context.
asio::awaitable<Result<Json>> dispatch_request(McpState& state, app::Platform& platform, Envelope envelope, BridgeServerLimits limits);

// `mcp_request_active`: whether a connection is enabled and `id` still waits for its answer.
[[nodiscard]] Result<bool> request_active(McpState& state, std::string_view id);

// `mcp_respond`: hands the interface's answer to the waiting request. An id that is not pending
// any more is accepted and its answer dropped. Fails with "Invalid result",
// "Desktop result too large" or the lock's text.
[[nodiscard]] Status respond(McpState& state, std::string_view id, Json const& result);

} // namespace velmora::mcp
