// A request line on the desktop socket: the envelope is read and the request validated as the
// socket server does. A request that reads and validates must come back unchanged from its own
// written form, because the stdio side writes with the same functions.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "mcp/desktop_request.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > mcp::max_request_line)
        return -1;
    auto envelope = mcp::read_envelope(fuzzing::as_text(data, size));
    if (!envelope)
        return 0;
    if (!mcp::validate(envelope->request))
        return 0;
    auto line = mcp::envelope_line(envelope->request, envelope->secret);
    auto again = mcp::read_envelope(line);
    if (!again || again->secret != envelope->secret
        || mcp::request_to_json(again->request) != mcp::request_to_json(envelope->request))
        std::abort();
    return 0;
}
