// The assistant bridge's standard input: bytes framed into lines with the size cap, each line a
// JSON-RPC message for the MCP session, exactly as the stdio server feeds them. Tool calls reach
// the real desktop tools, whose connection file does not exist, so they answer at once.
#include <asio/io_context.hpp>

#include "fuzz_support.hpp"
#include "mcp/desktop_tools.hpp"
#include "mcp/line_reader.hpp"
#include "mcp/mcp_protocol.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static asio::io_context io;
    static mcp::DesktopTools tools(fuzzing::private_folder() / "no-connection.json", io);
    std::size_t written = 0;
    mcp::protocol::Session session({ "velmora-mcp", "0" }, tools, [&](std::string const& message) { written += message.size(); });
    bool broken = false;
    mcp::LineReader reader(
        mcp::protocol::max_message_bytes,
        [&](std::string_view line) {
            if (!broken && !session.receive(line))
                broken = true;
        },
        [&] {
            if (!broken && !session.receive_oversized())
                broken = true;
        });
    reader.feed(fuzzing::as_text(data, size));
    if (!broken) {
        reader.finish();
        (void)session.end_of_input();
    }
    session.wait_for_calls();
    return 0;
}
