#pragma once
// Every text the assistant bridge hands to the interface, to a socket client or to an assistant.
// The interface and the assistants show these as they stand, so they are part of the bridge's
// contract with its peers. Pure constants; any thread.

namespace velmora::mcp::messages {

// Bridge state and connection files.
inline constexpr char const* connection_unavailable = "Desktop connection unavailable";
inline constexpr char const* connection_disabled = "Desktop connection is disabled";
inline constexpr char const* connection_revoked = "Desktop connection revoked";
inline constexpr char const* sign_in_first = "Sign in before enabling desktop connections";
inline constexpr char const* data_unavailable = "Local application data unavailable";
inline constexpr char const* cannot_create_directory = "Could not create connection directory";
inline constexpr char const* cannot_protect_directory = "Could not protect connection directory";
inline constexpr char const* cannot_create_connection = "Could not create connection";
inline constexpr char const* cannot_save_connection = "Could not save connection";
inline constexpr char const* executable_unavailable = "Desktop executable unavailable";

// The socket server.
inline constexpr char const* incomplete_request = "Invalid or incomplete desktop request";
inline constexpr char const* invalid_request = "Invalid desktop request";
inline constexpr char const* busy = "Desktop is busy; try again";
inline constexpr char const* interface_unavailable = "Desktop interface unavailable";
inline constexpr char const* not_acknowledged = "Desktop did not acknowledge the request";
inline constexpr char const* invalid_result = "Invalid result";
inline constexpr char const* result_too_large = "Desktop result too large";

// The stdio server's tool results.
inline constexpr char const* invalid_tool_arguments = "Invalid desktop tool arguments";
inline constexpr char const* connection_file_unavailable = "Desktop connection unavailable; enable it in desktop settings";
inline constexpr char const* invalid_connection = "Invalid desktop connection";
inline constexpr char const* request_timed_out = "Desktop request timed out";
inline constexpr char const* not_running = "Desktop is not running";
inline constexpr char const* incomplete_response = "Incomplete desktop response";
inline constexpr char const* request_failed = "Desktop request failed";

} // namespace velmora::mcp::messages
