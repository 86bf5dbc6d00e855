/*
 * Reads bytes from a local stream socket into one string until a line feed arrives, the peer
 * closes, reading fails or the cap is reached, and reports which of these ended it along with the
 * bytes read so far.
 */
#include "mcp/socket_lines.hpp"

#include <algorithm>
#include <array>
#include <asio/error.hpp>

#include "mcp/async_support.hpp"

namespace velmora::mcp {

asio::awaitable<LineRead> read_line(LocalSocket& socket, std::size_t max_bytes)
{
    std::string line;
    std::array<char, 8192> buffer {};
    while (line.size() < max_bytes) {
        // Never asks for more than the cap leaves room for, so the string cannot grow past
        // max_bytes.
        auto want = std::min(buffer.size(), max_bytes - line.size());
        auto [error, count] = co_await socket.async_read_some(asio::buffer(buffer.data(), want), as_result);
        if (count > 0) {
            auto searched_from = line.size();
            line.append(buffer.data(), count);
            // Searches only the newly appended bytes; anything after the first line feed is cut
            // off by the resize.
            if (auto end = line.find('\n', searched_from); end != std::string::npos) {
                line.resize(end + 1);
                co_return LineRead { LineRead::Ending::LineFeed, std::move(line), {} };
            }
        }
        // Bytes that arrived together with end-of-file are appended first, so they come back with
        // Closed.
        if (error == asio::error::eof)
            co_return LineRead { LineRead::Ending::Closed, std::move(line), {} };
        if (error)
            co_return LineRead { LineRead::Ending::Failed, std::move(line), error };
    }
    co_return LineRead { LineRead::Ending::TooLong, std::move(line), {} };
}

} // namespace velmora::mcp
