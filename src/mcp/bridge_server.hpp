#pragma once
// The local socket server through which the MCP mode reaches the running windowed instance.
#include "app/platform.hpp"
#include "app/runtime.hpp"
#include "common/result.hpp"
#include "mcp/mcp_state.hpp"

namespace velmora::mcp {

// Set-up step: starts listening on the bridge socket as tasks of the run time. Its error stops the
// program at start-up.
[[nodiscard]] Status start_bridge_server(McpState& state, app::Runtime& runtime, app::Platform& platform);

} // namespace velmora::mcp
