// A connection file as the assistant's side reads it at every tool call.
#include "fuzz_support.hpp"
#include "mcp/desktop_tools.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto file = fuzzing::private_folder() / "connection.json";
    fuzzing::write_file(file, data, size);
    (void)mcp::read_connection_file(file);
    return 0;
}
