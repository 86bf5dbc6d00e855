#include "mcp/bridge_server.hpp"

namespace velmora::mcp {

Status start_bridge_server(McpState&, app::Runtime&, app::Platform&) { return {}; }

} // namespace velmora::mcp
