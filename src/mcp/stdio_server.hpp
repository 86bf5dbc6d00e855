#pragma once
// The assistant bridge's MCP mode: serves the Model Context Protocol on standard input and output
// and relays each tool call to the running windowed instance. Runs on a task run time of its own
// and never starts the window shell.
#include <string_view>

#include "common/result.hpp"

namespace velmora::mcp {

// Serves until the client closes standard input. Fails with the text `main` prints before it
// exits with status 1.
[[nodiscard]] Status run_stdio(std::string_view connection_file);

} // namespace velmora::mcp
