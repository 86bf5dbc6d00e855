#pragma once
// The bridge's own log lines, for what goes wrong where no caller is left to hear it (a detached
// connection, the connection file's upkeep). Any thread.
#include <string>

namespace velmora::mcp {

void bridge_log(std::string const& line);

} // namespace velmora::mcp
