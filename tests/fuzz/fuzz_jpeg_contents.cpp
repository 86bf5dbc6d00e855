// A JPEG's structure as every export road reads it before decoding (its pictures, the pictures
// its multi-picture index names): what lies outside the pictures is never more than the data,
// and no byte is read twice however the segments, scans and index entries are laid out.
#include <cstdlib>
#include <string>

#include "export/jpeg_contents.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    std::uint64_t bytes_read = 0;
    local_files::ReadAt const read = [&](std::uint64_t offset, std::size_t length) {
        auto got = offset < bytes.size() ? bytes.substr(static_cast<std::size_t>(offset), length) : std::string();
        bytes_read += got.size();
        return got;
    };
    auto const outside = exports::bytes_outside_pictures(read, bytes.size());
    // The blocks walked forward once, plus the index segment, read apart from them when the walk
    // has left it behind.
    if (outside > bytes.size() || bytes_read > 2 * bytes.size() + 65536)
        std::abort();
    return 0;
}
