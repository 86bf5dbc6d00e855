#pragma once
// Framing of a byte stream into lines with a size cap, for the MCP stdio transport (one JSON-RPC
// message per line). A line longer than the cap is not kept: it is reported once as oversized
// and the rest of it, up to its line feed, is skipped, so a client cannot make the process hold
// more than the cap. Not thread-safe: one reader owns it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::mcp {

class LineReader {
public:
    // `on_line` gets each complete line without its line feed; `on_oversized` is called once per
    // line that exceeded `max_line_bytes` (line feed not counted).
    LineReader(std::size_t max_line_bytes, std::function<void(std::string_view)> on_line, std::function<void()> on_oversized);

    void feed(std::string_view bytes);

    // At the end of the stream: a last line without a line feed still counts as a line.
    void finish();

private:
    std::size_t m_max;
    std::function<void(std::string_view)> m_on_line;
    std::function<void()> m_on_oversized;
    std::string m_pending;
    bool m_skipping = false;
};

} // namespace velmora::mcp
