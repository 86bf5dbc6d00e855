#include "mcp/stdio_server.hpp"

namespace velmora::mcp {

Status run_stdio(std::string_view)
{
    return fail("The assistant bridge is not available in this build yet");
}

} // namespace velmora::mcp
