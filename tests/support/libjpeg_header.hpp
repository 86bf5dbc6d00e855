#pragma once
// What libjpeg itself reads of a JPEG before it decodes: the oracle that the program's own header
// reader must agree with (tests and the header fuzz target). Header-only, so the fuzz build, which
// links no test support library, can use it too.
#include <csetjmp>
#include <cstdio>
#include <optional>
#include <string>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "local_files/image_size.hpp"

namespace velmora::testing {

// What jpeg_read_header found: the frame's size, its components and whether the picture comes in
// several scans.
struct LibjpegHeader {
    local_files::PixelSize size;
    unsigned components;
    bool several_scans;
};

struct LibjpegRefusal {
    jpeg_error_mgr manager;
    std::jmp_buf stop;
};

// What jpeg_read_header finds, or nothing when libjpeg refuses the file.
inline std::optional<LibjpegHeader> libjpeg_header(std::string const& bytes)
{
    LibjpegRefusal refusal {};
    jpeg_decompress_struct decoder {};
    decoder.err = jpeg_std_error(&refusal.manager);
    refusal.manager.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<LibjpegRefusal*>(common->err)->stop, 1); };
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

} // namespace velmora::testing
