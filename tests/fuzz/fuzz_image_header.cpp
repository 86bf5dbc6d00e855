// A photo's header as every road that decodes a photo reads it first: whatever the bytes, the
// reading ends with an answer or none, within the data. For a JPEG, what libjpeg itself reads
// before decoding is the oracle: a file libjpeg would go on to decode must be read to the same
// size, components and number of scans, or the memory its decode holds would be counted wrong.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "local_files/image_size.hpp"

using namespace velmora;

namespace {

struct LibjpegHeader {
    local_files::PixelSize size;
    unsigned components;
    bool several_scans;
};

struct Refusal {
    jpeg_error_mgr manager;
    std::jmp_buf stop;
};

// What jpeg_read_header finds, or nothing when libjpeg refuses the file.
std::optional<LibjpegHeader> libjpeg_header(std::string const& bytes)
{
    Refusal refusal {};
    jpeg_decompress_struct decoder {};
    decoder.err = jpeg_std_error(&refusal.manager);
    refusal.manager.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<Refusal*>(common->err)->stop, 1); };
    refusal.manager.output_message = [](j_common_ptr) {};
    std::optional<LibjpegHeader> found;
    if (setjmp(refusal.stop) == 0) {
        jpeg_create_decompress(&decoder);
        jpeg_mem_src(&decoder, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
        jpeg_read_header(&decoder, TRUE);
        found = LibjpegHeader { { decoder.image_width, decoder.image_height }, static_cast<unsigned>(decoder.num_components),
            jpeg_has_multiple_scans(&decoder) != 0 };
    }
    jpeg_destroy_decompress(&decoder);
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    auto const header = local_files::read_image_header(local_files::reader_of(bytes));
    if (header)
        (void)local_files::exceeds_decode_limits(*header);
    if (auto const expected = libjpeg_header(bytes)) {
        if (!header || header->size != expected->size || header->bands != expected->components
            || (header->coefficient_bytes != 0) != expected->several_scans)
            std::abort();
    }
    return 0;
}
