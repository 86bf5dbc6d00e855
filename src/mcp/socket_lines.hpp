#pragma once
// Reading one line from a local stream socket, for both ends of the bridge socket: bytes up to and
// including the first line feed, through an 8 KiB buffer and with a hard cap, so a peer can never
// make either side hold more than the cap. Runs on the socket's executor.
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <cstddef>
#include <string>
#include <system_error>

namespace velmora::mcp {

using LocalSocket = asio::local::stream_protocol::socket;

struct LineRead {
    enum class Ending {
        LineFeed, // `line` holds the line and its line feed
        Closed,   // the peer closed before a line feed
        TooLong,  // `max_bytes` arrived without a line feed
        Failed,   // reading failed: `error`
    };
    Ending ending;
    std::string line;
    std::error_code error;
};

asio::awaitable<LineRead> read_line(LocalSocket& socket, std::size_t max_bytes);

} // namespace velmora::mcp
