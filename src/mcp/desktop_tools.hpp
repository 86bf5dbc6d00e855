#pragma once
// The three desktop tools that the MCP mode offers, and how a call reaches the windowed
// application: the call becomes a bridge request, is validated, and travels over the local socket
// named in the connection file — read anew at every call, so enabling, revoking or signing out in
// the windowed application takes effect at the next call. Calls run as coroutines on the io
// context given at construction (single-threaded); `call_tool` itself may be called from any
// thread.
#include <asio/io_context.hpp>
#include <chrono>
#include <deque>
#include <filesystem>

#include "common/json.hpp"
#include "common/result.hpp"
#include "mcp/desktop_request.hpp"
#include "mcp/mcp_protocol.hpp"
#include "mcp/mcp_state.hpp"

namespace velmora::mcp {

// The "tools" of tools/list: names, descriptions, closed input schemas and annotations.
[[nodiscard]] Json desktop_tool_list();

// Reads a connection file. Fails with the texts the assistant sees.
[[nodiscard]] Result<Connection> read_connection_file(std::filesystem::path const& file);

// The tool result for a relayed answer or a failure text.
[[nodiscard]] Json tool_result(Result<Json> const& answer);

// How many calls go to the windowed application at once: as many as it lets wait for its
// interface. Calls past them wait in arrival order, up to `max_waiting_calls`; a call past those
// is answered "Desktop is busy; try again" at once.
inline constexpr std::size_t max_calls_at_once = max_pending_requests;
inline constexpr std::size_t max_waiting_calls = 256;

class DesktopTools final : public protocol::ToolProvider {
public:
    // `limit` bounds each call's exchange with the windowed application, from its start (time
    // spent waiting for its turn is not counted).
    DesktopTools(std::filesystem::path connection_file, asio::io_context& io, std::chrono::milliseconds limit = std::chrono::seconds(12));
    ~DesktopTools() override;

    [[nodiscard]] Json tools() const override;
    void call_tool(std::string name, std::optional<Json> arguments, std::shared_ptr<protocol::Cancellation> cancellation,
        std::function<void(Json result)> finish) override;

    struct Call;

private:
    void admit(std::shared_ptr<Call> const& call);
    void start(std::shared_ptr<Call> const& call);
    void ended();

    std::filesystem::path m_connection_file;
    asio::io_context& m_io;
    std::chrono::milliseconds m_limit;
    // Touched on the io context's thread only.
    std::size_t m_running = 0;
    std::deque<std::shared_ptr<Call>> m_waiting;
};

} // namespace velmora::mcp
