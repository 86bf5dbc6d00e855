#pragma once
// The assistant bridge's state: whether the connection is enabled, its secret and the requests
// waiting for the interface. Created empty when the windowed application starts and alive until
// it exits.
#include <optional>
#include <string>

#include "common/guarded.hpp"

namespace velmora::mcp {

struct Bridge {
    std::optional<std::string> account;
};

class McpState {
public:
    Guarded<Bridge> bridge;
};

// Told by the sign-in commands whenever they store, load or clear a session; a different account
// (signing in, out, or switching) ends an enabled connection. Never fails. Any thread.
void account_changed(McpState& state, std::optional<std::string> account_id);

} // namespace velmora::mcp
