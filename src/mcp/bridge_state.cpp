#include "mcp/mcp_state.hpp"

namespace velmora::mcp {

void account_changed(McpState& state, std::optional<std::string> account_id)
{
    (void)state.bridge.with_lock([&](Bridge& bridge) { bridge.account = std::move(account_id); });
}

} // namespace velmora::mcp
