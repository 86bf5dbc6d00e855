#include "export/jpeg_data.hpp"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace velmora::exports {
namespace {

// The warnings that mean data is missing or damaged; libjpeg goes on after each with the rest of
// the image grey.
bool means_damaged_data(int message)
{
    switch (message) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

// libjpeg's error manager, extended by where to jump when the decode must stop and why. Plain
// data only: the jump skips the frames between, which must hold nothing to destroy.
struct Verdict {
    jpeg_error_mgr manager;
    std::jmp_buf stop;
    char failure[JMSG_LENGTH_MAX];
};

[[noreturn]] void stop_decoding(j_common_ptr decoder)
{
    auto* verdict = reinterpret_cast<Verdict*>(decoder->err);
    (*decoder->err->format_message)(decoder, verdict->failure);
    std::longjmp(verdict->stop, 1);
}

void take_message(j_common_ptr decoder, int level)
{
    // Levels of 0 and above are libjpeg's traces.
    if (level < 0 && means_damaged_data(decoder->err->msg_code))
        stop_decoding(decoder);
}

void print_nothing(j_common_ptr) {}

// Feeds libjpeg from `read` in chunks. At the end of the data it warns, as libjpeg's own sources
// do, and hands over an end marker, which stops the decode here as damaged.
struct Source {
    jpeg_source_mgr manager;
    local_files::ReadAt const* read;
    std::uint64_t offset;
    std::string* chunk;
};

// Kept apart from fill_input so that nothing with a destructor is alive when a warning jumps.
bool read_next_chunk(Source& source)
{
    constexpr std::size_t chunk_bytes = 64 * 1024;
    *source.chunk = (*source.read)(source.offset, chunk_bytes);
    source.offset += source.chunk->size();
    source.manager.next_input_byte = reinterpret_cast<JOCTET const*>(source.chunk->data());
    source.manager.bytes_in_buffer = source.chunk->size();
    return !source.chunk->empty();
}

boolean fill_input(j_decompress_ptr decoder)
{
    static JOCTET const end_of_image[] = { 0xFF, JPEG_EOI };
    auto& source = *reinterpret_cast<Source*>(decoder->src);
    if (!read_next_chunk(source)) {
        WARNMS(decoder, JWRN_JPEG_EOF);
        source.manager.next_input_byte = end_of_image;
        source.manager.bytes_in_buffer = sizeof end_of_image;
    }
    return TRUE;
}

void skip_input(j_decompress_ptr decoder, long bytes)
{
    if (bytes <= 0)
        return;
    auto& source = *reinterpret_cast<Source*>(decoder->src);
    auto const skipped = static_cast<std::uint64_t>(bytes);
    if (skipped <= source.manager.bytes_in_buffer) {
        source.manager.next_input_byte += skipped;
        source.manager.bytes_in_buffer -= skipped;
        return;
    }
    source.offset += skipped - source.manager.bytes_in_buffer;
    source.manager.bytes_in_buffer = 0;
}

void no_source_work(j_decompress_ptr) {}

// Decodes every line at 1/8 of the size into one reused line: the check needs the data read,
// not the pixels kept. 0 when the decode went through, -1 when it stopped.
int decode_every_scan(jpeg_decompress_struct& decoder, Verdict& verdict, jpeg_source_mgr& source)
{
    if (setjmp(verdict.stop) != 0)
        return -1;
    jpeg_create_decompress(&decoder);
    decoder.src = &source;
    jpeg_read_header(&decoder, TRUE);
    decoder.scale_num = 1;
    decoder.scale_denom = 8;
    decoder.dct_method = JDCT_IFAST;
    decoder.do_fancy_upsampling = FALSE;
    decoder.do_block_smoothing = FALSE;
    jpeg_start_decompress(&decoder);
    JSAMPARRAY line = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
        decoder.output_width * static_cast<JDIMENSION>(decoder.output_components), 1);
    while (decoder.output_scanline < decoder.output_height)
        jpeg_read_scanlines(&decoder, line, 1);
    // The tail after the last line (the end marker) is not read, as libvips does not read it.
    return 0;
}

} // namespace

Status check_jpeg_data(local_files::ReadAt const& read)
{
    Verdict verdict {};
    jpeg_decompress_struct decoder {};
    decoder.err = jpeg_std_error(&verdict.manager);
    verdict.manager.error_exit = stop_decoding;
    verdict.manager.emit_message = take_message;
    verdict.manager.output_message = print_nothing;
    std::string chunk;
    Source source {};
    source.manager.init_source = no_source_work;
    source.manager.fill_input_buffer = fill_input;
    source.manager.skip_input_data = skip_input;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = no_source_work;
    source.read = &read;
    source.chunk = &chunk;

    int const decoded = decode_every_scan(decoder, verdict, source.manager);
    // Safe also when the decoder was never made: it then holds no memory manager.
    jpeg_destroy_decompress(&decoder);
    if (decoded != 0)
        return fail(verdict.failure);
    return {};
}

} // namespace velmora::exports
