/*
 * Writes each bridge log line to standard error, after a fixed prefix and followed by a newline.
 */
#include "mcp/bridge_log.hpp"

#include <iostream>

namespace velmora::mcp {

void bridge_log(std::string const& line) { std::cerr << "[desktop mcp] " << line << "\n"; }

} // namespace velmora::mcp
