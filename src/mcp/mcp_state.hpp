#pragma once
// The assistant bridge's state in the windowed application: the signed-in account as last
// reported, the one enabled connection (its secret and connection file) and the requests waiting
// for the interface. Created empty when the windowed application starts; nothing of it survives
// the process. One lock guards all of it; it is held only for short synchronous work, never while
// waiting for the interface or a socket. Any thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/guarded.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "mcp/answer_channel.hpp"

namespace velmora::mcp {

struct Connection {
    std::string endpoint;
    std::string secret;
    std::filesystem::path file;
};

struct Bridge {
    std::optional<std::string> account;
    std::optional<Connection> connection;
    // Request id → the sending end of its answer channel. At most `max_pending_requests` entries.
    std::map<std::string, AnswerSender> pending;
};

inline constexpr std::size_t max_pending_requests = 16;

class McpState {
public:
    Guarded<Bridge> bridge;
};

// Runs `use` under the bridge's lock; a lock left failed by an earlier holder gives
// "Desktop connection unavailable".
template <typename F>
auto with_bridge(McpState& state, F&& use)
{
    return with_lock_or(state.bridge, "Desktop connection unavailable", std::forward<F>(use));
}

// Whether `secret` opens the enabled connection: "Desktop connection is disabled" without one,
// "Desktop connection revoked" for another secret or when nobody is signed in. The comparison
// takes the same time wherever the secrets differ.
[[nodiscard]] Status authorize(Bridge const& bridge, std::string_view secret);

// True when `secret` is the enabled connection's secret (constant-time comparison).
[[nodiscard]] bool is_current_secret(Bridge const& bridge, std::string_view secret);

// Ends the enabled connection and drops every waiting request, which then ends as revoked.
// Answers the connection's file for the caller to delete with `remove_connection_file` once the
// lock is released.
[[nodiscard]] std::optional<std::filesystem::path> revoke(Bridge& bridge);

// Deletes a revoked connection's file; a failure is ignored (the secret is void either way).
void remove_connection_file(std::optional<std::filesystem::path> const& file);

// Told by the sign-in commands whenever they store, load or clear a session; a different account
// (signing in, out, or switching) ends an enabled connection. Never fails. Any thread.
void account_changed(McpState& state, std::optional<std::string> account_id);

// The running executable, as the assistant's configuration names it.
using ExecutablePath = std::function<Result<std::filesystem::path>()>;
[[nodiscard]] Result<std::filesystem::path> running_executable();

// Makes a new connection (new secret, new connection file) after revoking the old one, and
// returns the status object. Fails with the text the interface shows.
[[nodiscard]] Result<Json> enable_connection(McpState& state, ExecutablePath const& executable = running_executable);

// Revokes the enabled connection, if any. Fails only with the lock's text.
[[nodiscard]] Status disable_connection(McpState& state);

// {"config": null | {"mcpServers": {"velmora-desktop": {"args", "command"}}}, "enabled"}.
[[nodiscard]] Result<Json> connection_status(McpState& state, ExecutablePath const& executable = running_executable);

} // namespace velmora::mcp
