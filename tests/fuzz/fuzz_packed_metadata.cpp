// A photo's packed metadata measured as every read of a photo measures it before ExifTool is
// given the photo: whatever the bytes, the count ends, never goes far past the limit it was
// given, and a count within a limit is the same whatever the limit.
#include <cstdint>
#include <cstdlib>

#include "common/read_file.hpp"
#include "fuzz_support.hpp"
#include "metadata/packed_metadata.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const path = fuzzing::private_folder() / "photo.png";
    fuzzing::write_file(path, data, size);
    auto file = open_regular_file(path);
    if (!file)
        std::abort();
    std::uint64_t const small_limit = 4096;
    auto const small = metadata::unpacked_metadata_bytes(*file, small_limit);
    auto const large = metadata::unpacked_metadata_bytes(*file, 1 << 20);
    // Unpacking goes a buffer (64 KiB) at a time and stops once past the limit.
    if (small > small_limit + (64 << 10))
        std::abort();
    if (large <= small_limit && small != large)
        std::abort();
    return 0;
}
