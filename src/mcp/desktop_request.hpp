#pragma once
// The one request record that travels the whole bridge: built by the stdio server from a tool
// call, written on the socket inside an envelope with the connection's secret, read back and
// checked by the socket server, and handed to the interface. Both native sides read and validate
// with these functions, so a request one side accepts the other accepts too. Reading is strict:
// every record refuses keys it does not know and keys written twice. Pure; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::mcp {

// The request line's size cap, line feed included.
inline constexpr std::size_t max_request_line = 65'536;
// The largest answer `mcp_respond` accepts as compact JSON; the answer line adds its line feed.
inline constexpr std::size_t max_answer_json = 65'536;
inline constexpr std::size_t max_answer_line = max_answer_json + 1;

struct ReadContext {};

struct OpenItem {
    std::string kind;
    std::optional<std::string> id;
};

struct SelectItems {
    std::vector<std::string> ids;
    std::uint64_t expected_context_revision = 0;
};

// The method is the alternative held: get_desktop_context, open_desktop_item, set_desktop_selection.
using DesktopRequest = std::variant<ReadContext, OpenItem, SelectItems>;

struct Envelope {
    DesktopRequest request;
    std::string secret;
};

[[nodiscard]] std::string_view method_name(DesktopRequest const& request);

// Reads {"method", "arguments"}; the failure's wording is for logs, never for peers.
[[nodiscard]] Result<DesktopRequest> read_request(Json const& value);

// Reads one envelope from a request line (trailing white space, the line feed included, is fine).
[[nodiscard]] Result<Envelope> read_envelope(std::string_view line);

// Fails with "Invalid desktop request" when the ids or the destination are not acceptable.
[[nodiscard]] Status validate(DesktopRequest const& request);

// The written form: {"arguments", "method"}, an open request always carrying "id" (null for none).
[[nodiscard]] Json request_to_json(DesktopRequest const& request);

// The envelope as compact JSON followed by a line feed.
[[nodiscard]] std::string envelope_line(DesktopRequest const& request, std::string_view secret);

} // namespace velmora::mcp
