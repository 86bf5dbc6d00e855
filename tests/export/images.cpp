#include "images.hpp"

#include <stdexcept>
#include <vips/vips.h>

namespace velmora::exports::test_images {

void write_image(std::filesystem::path const& path, int width, int height, Rgba fill, bool with_alpha, int orientation, bool with_icc)
{
    VIPS_INIT("velmora-tests");
    int bands = with_alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * bands);
    for (std::size_t i = 0; i < pixels.size(); i += bands) {
        pixels[i] = fill.r;
        pixels[i + 1] = fill.g;
        pixels[i + 2] = fill.b;
        if (with_alpha)
            pixels[i + 3] = fill.a;
    }
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    image->Type = VIPS_INTERPRETATION_sRGB;
    if (orientation != 0)
        vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
    if (with_icc) {
        VipsBlob* profile = nullptr;
        if (vips_profile_load("srgb", &profile, nullptr) == 0) {
            std::size_t length = 0;
            void const* data = vips_blob_get(profile, &length);
            vips_image_set_blob_copy(image, VIPS_META_ICC_NAME, data, length);
            vips_area_unref(VIPS_AREA(profile));
        }
    }
    int status = vips_image_write_to_file(image, path.c_str(), nullptr);
    g_object_unref(image);
    if (status != 0)
        throw std::runtime_error(vips_error_buffer());
}

Decoded decode(std::string const& bytes)
{
    VIPS_INIT("velmora-tests");
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (image == nullptr)
        throw std::runtime_error(vips_error_buffer());
    Decoded decoded;
    decoded.width = vips_image_get_width(image);
    decoded.height = vips_image_get_height(image);
    decoded.bands = vips_image_get_bands(image);
    decoded.has_icc = vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0;
    std::size_t size = 0;
    auto* data = static_cast<std::uint8_t*>(vips_image_write_to_memory(image, &size));
    decoded.pixels.assign(data, data + size);
    g_free(data);
    g_object_unref(image);
    return decoded;
}

} // namespace velmora::exports::test_images
