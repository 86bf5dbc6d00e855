// A photo's header as every road that decodes a photo reads it first: whatever the bytes, the
// reading ends with an answer or none, within the data. For a JPEG, what libjpeg itself reads
// before decoding is the oracle: a file libjpeg would go on to decode must be read to the same
// size, components and number of scans, or the memory its decode holds would be counted wrong.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "local_files/image_size.hpp"
#include "support/libjpeg_header.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    auto const header = local_files::read_image_header(local_files::reader_of(bytes));
    if (header)
        (void)local_files::exceeds_decode_limits(*header);
    if (auto const expected = testing::libjpeg_header(bytes)) {
        if (!header || header->size != expected->size || header->bands != expected->components
            || (header->coefficient_bytes != 0) != expected->several_scans)
            std::abort();
    }
    return 0;
}
