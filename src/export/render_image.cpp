#include "export/render_image.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vips/vips.h>

#include "common/read_file.hpp"
#include "local_files/image_ids.hpp"

namespace velmora::exports {
namespace {

// Owns one VipsImage reference.
class Image {
public:
    Image() = default;
    explicit Image(VipsImage* image) : m_image(image) {}
    Image(Image&& other) noexcept : m_image(std::exchange(other.m_image, nullptr)) {}
    Image& operator=(Image&& other) noexcept
    {
        std::swap(m_image, other.m_image);
        return *this;
    }
    ~Image()
    {
        if (m_image != nullptr)
            g_object_unref(m_image);
    }
    VipsImage* get() const { return m_image; }
    VipsImage** out() { return &m_image; }
    explicit operator bool() const { return m_image != nullptr; }

private:
    VipsImage* m_image = nullptr;
};

// libvips keeps its error text in one buffer for the whole process, and uploads and exports
// render on several threads at once: take a copy and clear it in one step under libvips' own
// lock, never by reading the shared buffer and clearing it afterwards.
std::string vips_failure()
{
    char* taken = vips_error_buffer_copy();
    std::string text = taken != nullptr ? taken : "";
    g_free(taken);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "unknown error" : text;
}

void initialise_vips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VIPS_INIT("velmora-desktop");
        vips_cache_set_max(0);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (auto const* allowed : { "VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadWebp", "VipsForeignLoadTiff" })
            vips_operation_block_set(allowed, FALSE);
    });
}

enum class Format { Jpeg, Png, Webp, Tiff, Unsupported };

Format format_of(std::filesystem::path const& path)
{
    auto ext = local_files::extension(path);
    if (ext == "jpg" || ext == "jpeg")
        return Format::Jpeg;
    if (ext == "png")
        return Format::Png;
    if (ext == "webp")
        return Format::Webp;
    if (ext == "tif" || ext == "tiff")
        return Format::Tiff;
    return Format::Unsupported;
}

// Opens a file with the one loader its extension names. `shrink` (1, 2, 4 or 8) lets the JPEG
// decoder skip work when the output is much smaller. A file that ends early is an error, not an
// image whose missing part is grey: the loaders only warn about it unless told otherwise. The
// pixels are read in order, once, by `decode_in_order`.
Result<Image> load_file(std::filesystem::path const& path, int shrink = 1)
{
    Image image;
    int status = -1;
    auto const in_order = VIPS_ACCESS_SEQUENTIAL;
    switch (format_of(path)) {
    case Format::Jpeg:
        status = vips_jpegload(path.c_str(), image.out(), "shrink", shrink, "fail_on", VIPS_FAIL_ON_TRUNCATED, "access",
            in_order, nullptr);
        break;
    case Format::Png:
        status = vips_pngload(path.c_str(), image.out(), "fail_on", VIPS_FAIL_ON_TRUNCATED, "access", in_order, nullptr);
        break;
    case Format::Webp:
        status = vips_webpload(path.c_str(), image.out(), "fail_on", VIPS_FAIL_ON_TRUNCATED, "access", in_order, nullptr);
        break;
    case Format::Tiff:
        status = vips_tiffload(path.c_str(), image.out(), "fail_on", VIPS_FAIL_ON_TRUNCATED, "access", in_order, nullptr);
        break;
    case Format::Unsupported:
        return fail("no decoder for ." + local_files::extension(path) + " files");
    }
    if (status != 0)
        return fail(vips_failure());
    return image;
}

Result<Image> load_preview(std::string const& bytes, int shrink = 1)
{
    Image image;
    if (vips_jpegload_buffer(const_cast<char*>(bytes.data()), bytes.size(), image.out(), "shrink", shrink, "fail_on",
            VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL, nullptr)
        != 0)
        return fail(vips_failure());
    return image;
}

// Decodes a freshly opened image on this thread, a line at a time. libvips' own
// threaded read keeps decoded strips in a cache that, when one request spans several strips,
// blacks out a strip whose decode failed and can still report the request as a success: a file
// cut short then came out partly grey now and then. A one-line request never spans two strips,
// so a decoder's error always reaches us; everything after this works from the decoded copy,
// held in memory or, past libvips' own limit for that, in a temporary file.
Result<Image> decode_in_order(Image const& image)
{
    constexpr std::uint64_t largest_in_memory = 100 * 1024 * 1024;
    bool in_memory = VIPS_IMAGE_SIZEOF_IMAGE(image.get()) <= largest_in_memory;
    Image decoded(in_memory ? vips_image_new_memory() : vips_image_new_temp_file("%s.v"));
    if (!decoded)
        return fail(vips_failure());
    if (vips_image_pipelinev(decoded.get(), VIPS_DEMAND_STYLE_THINSTRIP, image.get(), nullptr) != 0)
        return fail(vips_failure());
    VipsRegion* region = vips_region_new(image.get());
    int const width = vips_image_get_width(image.get());
    int const height = vips_image_get_height(image.get());
    int status = 0;
    for (int y = 0; y < height && status == 0; ++y) {
        VipsRect line { 0, y, width, 1 };
        status = vips_region_prepare(region, &line);
        if (status == 0)
            status = vips_image_write_line(decoded.get(), y, VIPS_REGION_ADDR(region, 0, y));
    }
    g_object_unref(region);
    if (status != 0)
        return fail(vips_failure());
    return decoded;
}

int jpeg_shrink_factor(PixelSize stored, std::optional<PixelSize> target)
{
    if (!target)
        return 1;
    auto longer = std::max(stored.width, stored.height);
    auto target_longer = std::max(target->width, target->height);
    int factor = 1;
    // Keep at least twice the target so Lanczos still has real pixels to work from.
    while (factor < 8 && longer / static_cast<std::uint32_t>(factor * 2) >= 2 * target_longer)
        factor *= 2;
    return factor;
}

VipsAngle rotation_for(int orientation)
{
    switch (orientation) {
    case 3:
    case 4:
        return VIPS_ANGLE_D180;
    case 5:
    case 6:
        return VIPS_ANGLE_D90;
    case 7:
    case 8:
        return VIPS_ANGLE_D270;
    default:
        return VIPS_ANGLE_D0;
    }
}

// Turns pixels stored with an EXIF orientation upright.
Result<Image> upright(Image image, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return image;
    Image turned;
    if (vips_rot(image.get(), turned.out(), rotation_for(orientation), nullptr) != 0)
        return fail(vips_failure());
    if (orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7) {
        Image mirrored;
        if (vips_flip(turned.get(), mirrored.out(), VIPS_DIRECTION_HORIZONTAL, nullptr) != 0)
            return fail(vips_failure());
        return mirrored;
    }
    return turned;
}

int exif_orientation(Image const& image)
{
    int orientation = 1;
    if (vips_image_get_typeof(image.get(), VIPS_META_ORIENTATION) != 0
        && vips_image_get_int(image.get(), VIPS_META_ORIENTATION, &orientation) != 0)
        return 1;
    return orientation;
}

Result<Image> resize_exactly(Image image, PixelSize target)
{
    auto width = static_cast<double>(vips_image_get_width(image.get()));
    auto height = static_cast<double>(vips_image_get_height(image.get()));
    Image resized;
    if (vips_resize(image.get(), resized.out(), target.width / width, "vscale", target.height / height, "kernel",
            VIPS_KERNEL_LANCZOS3, nullptr)
        != 0)
        return fail(vips_failure());
    // libvips rounds the output size itself; pin it to the size the caller promised.
    if (static_cast<std::uint32_t>(vips_image_get_width(resized.get())) == target.width
        && static_cast<std::uint32_t>(vips_image_get_height(resized.get())) == target.height)
        return resized;
    Image pinned;
    if (vips_embed(resized.get(), pinned.out(), 0, 0, static_cast<int>(target.width), static_cast<int>(target.height),
            "extend", VIPS_EXTEND_COPY, nullptr)
        != 0)
        return fail(vips_failure());
    return pinned;
}

// 8-bit sRGB; an image with alpha becomes 8-bit RGBA laid over white with exact integer rounding.
Result<Image> to_opaque_rgb8(Image image)
{
    bool has_alpha = vips_image_hasalpha(image.get());
    Image srgb;
    if (vips_colourspace(image.get(), srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return fail(vips_failure());
    Image bytes;
    if (vips_cast(srgb.get(), bytes.out(), VIPS_FORMAT_UCHAR, nullptr) != 0)
        return fail(vips_failure());
    int bands = vips_image_get_bands(bytes.get());
    if (!has_alpha || bands < 4) {
        if (bands == 3)
            return bytes;
        Image three;
        if (vips_extract_band(bytes.get(), three.out(), 0, "n", 3, nullptr) != 0)
            return fail(vips_failure());
        return three;
    }
    Image rgba;
    if (vips_extract_band(bytes.get(), rgba.out(), 0, "n", 4, nullptr) != 0)
        return fail(vips_failure());
    std::size_t size = 0;
    auto* pixels = static_cast<std::uint8_t*>(vips_image_write_to_memory(rgba.get(), &size));
    if (pixels == nullptr)
        return fail(vips_failure());
    int width = vips_image_get_width(rgba.get());
    int height = vips_image_get_height(rgba.get());
    std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
    for (std::size_t pixel = 0, count = static_cast<std::size_t>(width) * height; pixel < count; ++pixel) {
        auto alpha = pixels[pixel * 4 + 3];
        for (int channel = 0; channel < 3; ++channel)
            rgb[pixel * 3 + channel] = static_cast<char>(flatten_over_white(pixels[pixel * 4 + channel], alpha));
    }
    g_free(pixels);
    Image flat(vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR));
    if (!flat)
        return fail(vips_failure());
    // Keep the colour profile; everything else of the source is copied in by ExifTool, or not at all.
    if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) != 0) {
        void const* profile = nullptr;
        std::size_t length = 0;
        if (vips_image_get_blob(image.get(), VIPS_META_ICC_NAME, &profile, &length) == 0)
            vips_image_set_blob_copy(flat.get(), VIPS_META_ICC_NAME, profile, length);
    }
    return flat;
}

Result<std::string> encode_jpeg(Image const& image)
{
    // The source's EXIF, XMP and IPTC would go stale (size, orientation); only the profile stays.
    for (auto const* field : { VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_IPTC_NAME, VIPS_META_ORIENTATION })
        vips_image_remove(image.get(), field);
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 90, "interlace", FALSE, "optimize_coding", TRUE, nullptr) != 0)
        return fail(vips_failure());
    std::string bytes(static_cast<char const*>(buffer), length);
    g_free(buffer);
    return bytes;
}

} // namespace

std::optional<PixelSize> resized_size(PixelSize size, std::optional<std::uint32_t> max_edge)
{
    auto longer = std::max(size.width, size.height);
    if (!max_edge || *max_edge >= longer || *max_edge == 0)
        return std::nullopt;
    auto shorter = std::min(size.width, size.height);
    auto scaled = static_cast<std::uint32_t>(std::llround(static_cast<double>(shorter) * *max_edge / longer));
    scaled = std::max<std::uint32_t>(scaled, 1);
    return size.width >= size.height ? PixelSize { *max_edge, scaled } : PixelSize { scaled, *max_edge };
}

int render_threads()
{
    initialise_vips();
    return vips_concurrency_get();
}

void set_render_threads(int threads)
{
    initialise_vips();
    vips_concurrency_set(std::max(threads, 1));
}

Result<RenderedImage> render_image(ExportSource const& source, std::optional<std::uint32_t> max_edge, Orientation orientation)
{
    initialise_vips();
    auto const* file = std::get_if<std::filesystem::path>(&source.pixels);
    auto const* preview = std::get_if<PreviewBytes>(&source.pixels);
    std::string const decode_failure = file ? "Could not decode image for export: " : "Could not decode DNG preview: ";

    auto header = file ? load_file(*file) : load_preview(preview->bytes);
    if (!header)
        return fail(decode_failure + header.error());
    PixelSize stored { static_cast<std::uint32_t>(vips_image_get_width(header->get())),
        static_cast<std::uint32_t>(vips_image_get_height(header->get())) };
    int turn = 1;
    if (orientation == Orientation::Upright)
        turn = file ? exif_orientation(*header) : preview->orientation;
    bool sideways = turn >= 5 && turn <= 8;
    PixelSize shown = sideways ? PixelSize { stored.height, stored.width } : stored;
    auto target = resized_size(shown, max_edge);

    bool jpeg_file = file && format_of(*file) == Format::Jpeg;
    bool preview_upright = preview && turn == 1;
    if (!target && (jpeg_file || preview_upright)) {
        // Pass-through: decode once (cheaply, at 1/8) so a broken file fails like any other.
        auto check = file ? load_file(*file, 8) : load_preview(preview->bytes, 8);
        if (!check)
            return fail(decode_failure + check.error());
        if (auto decoded = decode_in_order(*check); !decoded)
            return fail(decode_failure + decoded.error());
        if (preview)
            return RenderedImage { preview->bytes, "jpg", stored.width, stored.height, true };
        auto bytes = read_whole_file(*file);
        if (!bytes)
            return fail("Could not read image: " + bytes.error());
        return RenderedImage { std::move(*bytes), local_files::extension(*file), stored.width, stored.height, false };
    }

    int shrink = 1;
    if (jpeg_file || preview)
        shrink = jpeg_shrink_factor(stored, target);
    Result<Image> opened = std::move(header);
    if (shrink > 1)
        opened = file ? load_file(*file, shrink) : load_preview(preview->bytes, shrink);
    if (!opened)
        return fail(decode_failure + opened.error());
    auto decoded = decode_in_order(*opened);
    if (!decoded)
        return fail(decode_failure + decoded.error());
    auto turned = upright(std::move(*decoded), turn);
    if (!turned)
        return fail(decode_failure + turned.error());
    Image pixels = std::move(*turned);
    if (target) {
        auto resized = resize_exactly(std::move(pixels), *target);
        if (!resized)
            return fail(decode_failure + resized.error());
        pixels = std::move(*resized);
    }
    auto opaque = to_opaque_rgb8(std::move(pixels));
    if (!opaque)
        return fail(decode_failure + opaque.error());
    auto encoded = encode_jpeg(*opaque);
    if (!encoded)
        return fail("Could not encode JPEG: " + encoded.error());
    PixelSize written = target.value_or(shown);
    return RenderedImage { std::move(*encoded), "jpg", written.width, written.height, true };
}

} // namespace velmora::exports
