#pragma once
// The four shared states of the windowed application, created empty in this order when the
// application starts and alive until it exits. Each owns its concern's locks.
#include "auth/auth_state.hpp"
#include "export/export_state.hpp"
#include "local_files/local_file_store.hpp"
#include "mcp/mcp_state.hpp"

namespace velmora::app {

struct SharedStates {
    local_files::LocalFileStore local_files;
    exports::ExportStateStore export_state;
    auth::DesktopAuthState auth;
    mcp::McpState mcp;
};

} // namespace velmora::app
