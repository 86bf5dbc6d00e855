/*
 * Builds test inputs: images written and decoded with libvips, and JPEG byte strings assembled by
 * hand with a multi-picture index, motion-photo XMP, a frameless scan or a video-like tail. Every
 * libvips entry point runs VIPS_INIT itself, so they can be called in any order.
 * with_picture_index and with_motion_video share with_segment, which puts an APP segment right
 * after a JPEG's start marker.
 */
#include "images.hpp"

#include <stdexcept>
#include <string_view>
#include <vips/vips.h>

namespace velmora::exports::test_images {

void write_image(std::filesystem::path const& path, int width, int height, Rgba fill, bool with_alpha, int orientation, bool with_icc)
{
    // Repeated initialisation is a no-op, so no setup call is needed before this.
    VIPS_INIT("velmora-tests");
    int bands = with_alpha ? 4 : 3;
    // The cast comes before the multiplication so the product is computed in size_t, not int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * bands);
    for (std::size_t i = 0; i < pixels.size(); i += bands) {
        pixels[i] = fill.r;
        pixels[i + 1] = fill.g;
        pixels[i + 2] = fill.b;
        if (with_alpha)
            pixels[i + 3] = fill.a;
    }
    // The pixels are copied, so the local vector may be freed before the image is written.
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    // Tags the bands as sRGB so savers treat three or four bands as colour, not as separate
    // planes.
    image->Type = VIPS_INTERPRETATION_sRGB;
    if (orientation != 0)
        vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
    if (with_icc) {
        VipsBlob* profile = nullptr;
        // If the built-in profile cannot be loaded, the image is written without ICC and no error
        // is raised.
        if (vips_profile_load("srgb", &profile, nullptr) == 0) {
            std::size_t length = 0;
            void const* data = vips_blob_get(profile, &length);
            vips_image_set_blob_copy(image, VIPS_META_ICC_NAME, data, length);
            // The blob was copied into the image's metadata, so the loaded profile can be released
            // here.
            vips_area_unref(VIPS_AREA(profile));
        }
    }
    // The format comes from the path's extension.
    int status = vips_image_write_to_file(image, path.c_str(), nullptr);
    g_object_unref(image);
    if (status != 0)
        throw std::runtime_error(vips_error_buffer());
}

Decoded decode(std::string const& bytes)
{
    VIPS_INIT("velmora-tests");
    // The empty option string lets libvips pick the loader from the bytes themselves.
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (image == nullptr)
        throw std::runtime_error(vips_error_buffer());
    Decoded decoded;
    decoded.width = vips_image_get_width(image);
    decoded.height = vips_image_get_height(image);
    decoded.bands = vips_image_get_bands(image);
    decoded.has_icc = vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0;
    std::size_t size = 0;
    // The whole image is rendered to one interleaved buffer that the caller frees with g_free.
    auto* data = static_cast<std::uint8_t*>(vips_image_write_to_memory(image, &size));
    decoded.pixels.assign(data, data + size);
    g_free(data);
    g_object_unref(image);
    return decoded;
}

std::string black_jpeg(int width, int height)
{
    VIPS_INIT("velmora-tests");
    VipsImage* black = nullptr;
    // A single-band image of zeros, generated rather than held in memory.
    if (vips_black(&black, width, height, nullptr) != 0)
        throw std::runtime_error(vips_error_buffer());
    void* buffer = nullptr;
    std::size_t length = 0;
    // Quality 50 with optimised Huffman tables keeps each all-black block to a few bits.
    int status = vips_jpegsave_buffer(black, &buffer, &length, "Q", 50, "optimize_coding", TRUE, nullptr);
    g_object_unref(black);
    if (status != 0)
        throw std::runtime_error(vips_error_buffer());
    std::string bytes(static_cast<char const*>(buffer), length);
    g_free(buffer);
    return bytes;
}

namespace {

// Lowest byte first: 0xB002 in two bytes gives 02 B0.
std::string little_endian(std::uint64_t value, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i, value >>= 8)
        text += static_cast<char>(value & 0xFF);
    return text;
}

std::string big_endian(std::uint64_t value, int bytes)
{
    auto text = little_endian(value, bytes);
    return std::string(text.rbegin(), text.rend());
}

// An APP segment right after `jpeg`'s start marker.
std::string with_segment(std::string const& jpeg, char code, std::string const& payload)
{
    // The length field counts its own two bytes: a 100-byte payload gets 00 66.
    return jpeg.substr(0, 2) + '\xFF' + code + big_endian(payload.size() + 2, 2) + payload + jpeg.substr(2);
}

} // namespace

std::string with_picture_index(std::string const& first, std::string const& after, std::vector<std::uint32_t> const& named)
{
    // A little-endian header (offsets count from its first byte): its directory at 8 holds one
    // entry, MPEntry (0xB002, UNDEFINED), whose 16-byte entries follow the directory at 26.
    std::size_t const entries = named.size() + 1;
    // 4 for "MPF\0", then 26 header bytes (8 for the byte order and directory offset, 2 for the
    // count, 12 for the one entry, 4 for the next-directory offset), then 16 per picture.
    std::size_t const payload_bytes = 4 + 26 + 16 * entries;
    // The size of `first` once the segment's 4 marker and length bytes and its payload are added,
    // which is where `after` begins.
    std::size_t const first_bytes = first.size() + 4 + payload_bytes;
    // The header starts after the start marker, the segment's marker and length, and "MPF\0".
    std::size_t const header_at = 2 + 4 + 4;
    // Type 7 is UNDEFINED; its 16 * entries bytes sit at offset 26 from the header.
    std::string payload = std::string("MPF\0", 4) + "II*" + '\0' + little_endian(8, 4) + little_endian(1, 2) + little_endian(0xB002, 2)
        + little_endian(7, 2) + little_endian(16 * entries, 4) + little_endian(26, 4) + little_endian(0, 4);
    // The first picture's entry: its size is first_bytes, and its offset is 0.
    payload += little_endian(0x030000, 4) + little_endian(first_bytes, 4) + little_endian(0, 4) + little_endian(0, 4);
    for (auto offset : named)
        payload += little_endian(0, 4) + little_endian(offset < after.size() ? after.size() - offset : 0, 4) + little_endian(first_bytes + offset - header_at, 4) + little_endian(0, 4);
    return with_segment(first, '\xE2', payload) + after;
}

std::string scan_without_frame()
{
    // One component, its tables 0, the whole spectrum (0 to 63), no approximation.
    return std::string("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 12);
}

std::string with_motion_video(std::string const& first, std::string const& after, std::uint64_t named_length)
{
    std::string const xmp = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                            R"(<rdf:Description xmlns:GCamera="http://ns.google.com/photos/1.0/camera/")"
                            R"( xmlns:Container="http://ns.google.com/photos/1.0/container/")"
                            R"( xmlns:Item="http://ns.google.com/photos/1.0/container/item/" GCamera:MotionPhoto="1">)"
                            R"(<Container:Directory><rdf:Seq>)"
                            R"(<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="image/jpeg" Item:Semantic="Primary"/></rdf:li>)"
                            R"(<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="video/mp4" Item:Semantic="MotionPhoto" Item:Length=")"
        + std::to_string(named_length) + R"("/></rdf:li></rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>)";
    // 29 bytes take in the 28-character XMP namespace and its terminating NUL, which must come
    // before the packet.
    return with_segment(first, '\xE1', std::string("http://ns.adobe.com/xap/1.0/", 29) + xmp) + after;
}

std::string video_like(std::size_t bytes)
{
    // A 20-byte box: size, "ftyp", the major brand, the minor version 0x200 and one compatible
    // brand.
    std::string const type = big_endian(20, 4) + "ftypisom" + big_endian(0x200, 4) + "isom";
    // The mdat box spans all the remaining bytes: for 300,000 bytes its size field is 299,980.
    std::string video = type + big_endian(bytes - type.size(), 4) + "mdat";
    video.resize(bytes, '\x5A');
    return video;
}

std::string as_upload_error(std::string export_error)
{
    std::string_view const exporting = "Too large to export: ";
    // Only the leading refusal text is changed; any other message is returned as it came.
    if (export_error.starts_with(exporting))
        export_error.replace(0, exporting.size(), "Too large to upload: ");
    return export_error;
}

} // namespace velmora::exports::test_images
