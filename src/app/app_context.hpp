#pragma once
// What a command wrapper may reach: the four shared states (one object per concern, alive for the
// whole run), the window shell's services and the task run time. Bodies' free functions never
// take this; wrappers pass them exactly what they need.
namespace velmora::local_files { class LocalFileStore; }
namespace velmora::exports { class ExportStateStore; }
namespace velmora::auth { class DesktopAuthState; }
namespace velmora::mcp { class McpState; }

namespace velmora::app {

class Platform;
class Runtime;

struct AppContext {
    local_files::LocalFileStore& local_files;
    exports::ExportStateStore& export_state;
    auth::DesktopAuthState& auth;
    mcp::McpState& mcp;
    Platform& platform;
    Runtime& runtime;
};

} // namespace velmora::app
