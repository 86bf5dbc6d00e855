#include "mcp/commands.hpp"

namespace velmora::mcp {

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    auto pending = [](std::string_view name) { return [name](Json const&, app::AppContext&) { return app::command_not_available(name); }; };
    return {
        { "mcp_enable", ExecutionClass::Runtime, pending("mcp_enable") },
        { "mcp_disable", ExecutionClass::Sync, pending("mcp_disable") },
        { "mcp_connection_status", ExecutionClass::Sync, pending("mcp_connection_status") },
        { "mcp_request_active", ExecutionClass::Sync, pending("mcp_request_active") },
        { "mcp_respond", ExecutionClass::Sync, pending("mcp_respond") },
    };
}

} // namespace velmora::mcp
