#include "export/render_image.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vips/vips.h>
// After vips.h, whose types it uses without including them.
#include <vips/vector.h>

#include "common/read_file.hpp"
#include "export/jpeg_contents.hpp"
#include "export/jpeg_data.hpp"
#include "export/messages.hpp"
#include "local_files/image_ids.hpp"
#include "local_files/messages.hpp"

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
        // liborc 0.4.33 (Debian 12's; 0.4.34 fixed it) hands out and frees the memory of the
        // programs it compiles without holding its own lock, and libvips 8.14's vector path
        // compiles a few of them for every resize of an 8-bit image under a lock of its own but
        // frees them without it: renders on several threads at once (an export renders one a
        // core) crashed the process now and then with a double free or a jump into freed code.
        // Without the vector path libvips never calls into liborc, at about twice the CPU for a
        // resize (a 6000 × 4000 photo to 2048 pixels). Turned off here, before any render, and
        // never on again: a render building its pipeline while it came back on would compile
        // beside another's free.
        vips_vector_set_enabled(FALSE);
        vips_cache_set_max(0);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (auto const* allowed :
            { "VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadWebp", "VipsForeignLoadTiff", "VipsForeignLoadHeif" })
            vips_operation_block_set(allowed, FALSE);
    });
}

enum class Format { Jpeg, Png, Webp, Tiff, Heif, Unsupported };

// Exports decode JPEG, PNG, WebP and TIFF; a preview, which the page cannot draw of a HEIC photo
// itself, also HEIC.
Format format_of(std::string const& ext, Purpose purpose)
{
    if (ext == "heic" && purpose == Purpose::Preview)
        return Format::Heif;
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

// Decoded pixels, in memory or, past `largest_in_memory`, in a file that has no name: created
// unlinked (or unlinked at once where the file system cannot create it so), it goes with the
// process however the process ends. Its disk space is taken before the first pixel is written,
// so a full disk fails the image rather than the program, which a write into a mapped page past
// the disk's end would kill.
class PixelBuffer {
public:
    static Result<std::unique_ptr<PixelBuffer>> make(std::uint64_t bytes)
    {
        constexpr std::uint64_t largest_in_memory = 100 * 1024 * 1024;
        if (bytes <= largest_in_memory) {
            void* memory = g_try_malloc(std::max<std::uint64_t>(bytes, 1));
            if (memory == nullptr)
                return fail("not enough memory to decode it");
            return std::unique_ptr<PixelBuffer>(new PixelBuffer(memory, bytes, false));
        }
        std::error_code error;
        auto folder = std::filesystem::temp_directory_path(error);
        if (error)
            return fail("no folder for temporary files: " + error.message());
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            auto pattern = (folder / "velmora-decode-XXXXXX").native();
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0)
                ::unlink(pattern.c_str());
        }
        if (fd < 0)
            return fail("cannot make a temporary file in " + folder.native() + ": " + std::strerror(errno));
        if (int code = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)); code != 0) {
            ::close(fd);
            return fail("not enough free space in " + folder.native() + " to decode it (" + std::strerror(code) + ")");
        }
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        int code = errno;
        ::close(fd);
        if (mapped == MAP_FAILED)
            return fail(std::string("cannot map a temporary file: ") + std::strerror(code));
        return std::unique_ptr<PixelBuffer>(new PixelBuffer(mapped, bytes, true));
    }
    PixelBuffer(PixelBuffer const&) = delete;
    PixelBuffer& operator=(PixelBuffer const&) = delete;
    ~PixelBuffer()
    {
        if (m_mapped)
            ::munmap(m_data, m_bytes);
        else
            g_free(m_data);
    }
    char* data() const { return static_cast<char*>(m_data); }
    std::uint64_t bytes() const { return m_bytes; }

private:
    PixelBuffer(void* data, std::uint64_t bytes, bool mapped) : m_data(data), m_bytes(bytes), m_mapped(mapped) {}
    void* m_data;
    std::uint64_t m_bytes;
    bool m_mapped;
};

// Gives `to`, which holds `from`'s pixels, `from`'s interpretation, resolution and metadata
// (profile, orientation). Not through libvips' pipeline set-up, which would leave `to` pointing
// back at the loader that made `from` after that loader has gone.
void copy_header(VipsImage* from, VipsImage* to)
{
    to->Type = from->Type;
    to->Xres = from->Xres;
    to->Yres = from->Yres;
    to->Xoffset = from->Xoffset;
    to->Yoffset = from->Yoffset;
    vips_image_map(
        from,
        [](VipsImage*, char const* name, GValue* value, void* target) -> void* {
            // The fields every image has come first, and are set above or by the image itself.
            static constexpr std::string_view own_fields[] = { "width", "height", "bands", "format", "coding", "interpretation",
                "xoffset", "yoffset", "xres", "yres", "filename" };
            if (std::ranges::find(own_fields, std::string_view(name)) == std::end(own_fields))
                vips_image_set(static_cast<VipsImage*>(target), name, value);
            return nullptr;
        },
        to);
}

// Decodes a freshly opened image on this thread, a line at a time. libvips' own
// threaded read keeps decoded strips in a cache that, when one request spans several strips,
// blacks out a strip whose decode failed and can still report the request as a success: a file
// cut short then came out partly grey now and then. A one-line request never spans two strips,
// so a decoder's error always reaches us; everything after this works from the decoded copy,
// which the returned image owns.
Result<Image> decode_in_order(Image const& image)
{
    std::uint64_t const line_bytes = VIPS_IMAGE_SIZEOF_LINE(image.get());
    int const width = vips_image_get_width(image.get());
    int const height = vips_image_get_height(image.get());
    auto buffer = PixelBuffer::make(line_bytes * static_cast<std::uint64_t>(height));
    if (!buffer)
        return fail(buffer.error());
    VipsRegion* region = vips_region_new(image.get());
    int status = 0;
    for (int y = 0; y < height && status == 0; ++y) {
        VipsRect line { 0, y, width, 1 };
        status = vips_region_prepare(region, &line);
        if (status == 0)
            std::memcpy((*buffer)->data() + line_bytes * static_cast<std::uint64_t>(y), VIPS_REGION_ADDR(region, 0, y), line_bytes);
    }
    g_object_unref(region);
    if (status != 0)
        return fail(vips_failure());
    Image decoded(vips_image_new_from_memory((*buffer)->data(), (*buffer)->bytes(), width, height, vips_image_get_bands(image.get()),
        vips_image_get_format(image.get())));
    if (!decoded)
        return fail(vips_failure());
    // The pixels go when the last image made from them does.
    g_signal_connect(decoded.get(), "postclose", G_CALLBACK(+[](VipsImage*, gpointer pixels) { delete static_cast<PixelBuffer*>(pixels); }),
        buffer->release());
    copy_header(image.get(), decoded.get());
    return decoded;
}

// A libvips source over a file already open and checked: each load reads with a position of its
// own (positioned reads on a descriptor of its own), never by the file's name, which may point
// elsewhere by now, and never past the size the file had when it was checked.
class FileReader {
public:
    static VipsSource* source_of(RegularFile const& file)
    {
        int descriptor = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0)
            return nullptr;
        VipsSourceCustom* source = vips_source_custom_new();
        auto* reader = new FileReader(descriptor, file.size());
        g_object_set_data_full(G_OBJECT(source), "velmora-file", reader, [](gpointer owned) { delete static_cast<FileReader*>(owned); });
        g_signal_connect(source, "read", G_CALLBACK(+[](VipsSourceCustom*, void* into, gint64 length, gpointer data) -> gint64 {
            return static_cast<FileReader*>(data)->read(into, length);
        }),
            reader);
        g_signal_connect(source, "seek", G_CALLBACK(+[](VipsSourceCustom*, gint64 offset, int whence, gpointer data) -> gint64 {
            return static_cast<FileReader*>(data)->seek(offset, whence);
        }),
            reader);
        return VIPS_SOURCE(source);
    }
    FileReader(FileReader const&) = delete;
    FileReader& operator=(FileReader const&) = delete;
    ~FileReader() { ::close(m_descriptor); }

private:
    FileReader(int descriptor, std::uint64_t size) : m_descriptor(descriptor), m_size(size) {}

    gint64 read(void* into, gint64 length)
    {
        if (length <= 0 || m_position >= m_size)
            return 0;
        auto wanted = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), m_size - m_position);
        for (;;) {
            auto got = ::pread(m_descriptor, into, wanted, static_cast<off_t>(m_position));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return -1;
            m_position += static_cast<std::uint64_t>(got);
            return got;
        }
    }

    gint64 seek(gint64 offset, int whence)
    {
        gint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<gint64>(m_position) : static_cast<gint64>(m_size);
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return -1;
        if (base + offset < 0)
            return -1;
        m_position = static_cast<std::uint64_t>(base + offset);
        return base + offset;
    }

    int m_descriptor;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
};

// Where one render reads its pixels: a file opened once, or a DNG's embedded preview in memory.
class PixelInput {
public:
    // A file is opened without following a link and must be a regular file: a photo turned into
    // a FIFO, a device or a link (to /dev/zero, to a file outside the library) since the scan
    // fails with "Could not read image: " and the reason.
    static Result<PixelInput> open(ExportSource const& source, Purpose purpose)
    {
        if (auto const* preview = std::get_if<PreviewBytes>(&source.pixels))
            return PixelInput(nullptr, preview, "jpg", purpose);
        auto const& path = std::get<std::filesystem::path>(source.pixels);
        auto file = open_resolved_regular_file(path);
        if (!file)
            return fail("Could not read image: " + file.error());
        return PixelInput(std::make_shared<RegularFile>(std::move(*file)), nullptr, local_files::extension(path), purpose);
    }

    bool is_jpeg() const { return m_format == Format::Jpeg; }
    bool is_tiff() const { return m_format == Format::Tiff; }
    // Whether the header reader (image_size.hpp) reads the format this input is decoded as: every
    // one but HEIF, whose decoder reads its size.
    bool has_header_read_here() const { return m_format != Format::Heif && m_format != Format::Unsupported; }
    // How many copies of the whole picture the loader holds beside ours before it hands out a
    // line: libwebp's decoded frame, libpng's of an interlaced picture, and libheif's decoded image
    // with its codec's planes (an 8,192² HEIC held 556 MB for 201 MB of pixels).
    std::uint32_t frame_copies(bool interlaced) const
    {
        if (m_format == Format::Heif)
            return 2;
        return m_format == Format::Webp || (m_format == Format::Png && interlaced) ? 1 : 0;
    }
    bool is_preview() const { return m_preview != nullptr; }

    // Opens the image with the one loader its format names, reading only its header. `shrink`
    // (1, 2, 4 or 8) lets the JPEG decoder skip work when the output is much smaller. The pixels
    // are read in order, once, by `decode_in_order`.
    Result<Image> load(int shrink, VipsFailOn fail_on) const
    {
        Image image;
        int status = -1;
        auto const in_order = VIPS_ACCESS_SEQUENTIAL;
        if (m_preview) {
            status = vips_jpegload_buffer(const_cast<char*>(m_preview->bytes.data()), m_preview->bytes.size(), image.out(), "shrink", shrink,
                "fail_on", fail_on, "access", in_order, nullptr);
            if (status != 0)
                return fail(vips_failure());
            return image;
        }
        if (m_format == Format::Unsupported)
            return fail("no decoder for ." + m_extension + " files");
        VipsSource* source = FileReader::source_of(*m_file);
        if (source == nullptr)
            return fail(std::strerror(errno));
        switch (m_format) {
        case Format::Jpeg:
            status = vips_jpegload_source(source, image.out(), "shrink", shrink, "fail_on", fail_on, "access", in_order, nullptr);
            break;
        case Format::Png:
            status = vips_pngload_source(source, image.out(), "fail_on", fail_on, "access", in_order, nullptr);
            break;
        case Format::Webp:
            status = vips_webpload_source(source, image.out(), "fail_on", fail_on, "access", in_order, nullptr);
            break;
        case Format::Tiff:
            status = vips_tiffload_source(source, image.out(), "fail_on", fail_on, "access", in_order, nullptr);
            break;
        case Format::Heif:
            status = vips_heifload_source(source, image.out(), "fail_on", fail_on, "access", in_order, nullptr);
            break;
        case Format::Unsupported:
            break;
        }
        g_object_unref(source);
        if (status != 0)
            return fail(vips_failure());
        return image;
    }

    // The whole image decoded at 1/`shrink`. A file that ends early or whose data is damaged is
    // an error, not an image whose missing part is grey. libvips fails a JPEG on any of libjpeg's
    // warnings, harmless ones too, and says which only in the text it shares with every other
    // thread: when it fails one, a decode of our own decides whether the data is damaged, and only
    // a whole one is read again leniently.
    Result<Image> decode(int shrink) const
    {
        if (!is_jpeg())
            return load_and_decode(shrink, VIPS_FAIL_ON_TRUNCATED);
        auto strict = load_and_decode(shrink, VIPS_FAIL_ON_WARNING);
        if (strict)
            return strict;
        if (auto whole = check_jpeg_data(reader()); !whole)
            return fail(whole.error());
        return load_and_decode(shrink, VIPS_FAIL_ON_TRUNCATED);
    }

    // Why libvips could not read this image: for a JPEG, libjpeg's own text from a decode of
    // ours when it finds the file damaged, since libvips' `failure` may be another thread's.
    std::string failure_of(std::string const& failure) const
    {
        if (!is_jpeg())
            return failure;
        auto whole = check_jpeg_data(reader());
        return whole ? failure : whole.error();
    }

    // The bytes as the header reader and libjpeg read them: at most the size the file had when
    // it was checked.
    local_files::ReadAt reader() const
    {
        if (m_preview)
            return local_files::reader_of(m_preview->bytes);
        return local_files::reader_of(*m_file);
    }

    // The size of what is read: the file's when it was opened, or the preview's.
    std::uint64_t stored_bytes() const { return m_preview ? m_preview->bytes.size() : m_file->size(); }

    // What passes through unchanged: a copy of the preview's bytes, or the open file itself,
    // which is copied from later and never read whole here.
    RenderedImage unchanged() const
    {
        if (m_preview)
            return RenderedImage { .bytes = m_preview->bytes };
        return RenderedImage { .unchanged = m_file };
    }

private:
    PixelInput(std::shared_ptr<RegularFile> file, PreviewBytes const* preview, std::string extension, Purpose purpose)
        : m_file(std::move(file))
        , m_preview(preview)
        , m_extension(std::move(extension))
        , m_format(format_of(m_extension, purpose))
    {
    }

    Result<Image> load_and_decode(int shrink, VipsFailOn fail_on) const
    {
        auto opened = load(shrink, fail_on);
        if (!opened)
            return fail(opened.error());
        return decode_in_order(*opened);
    }

    std::shared_ptr<RegularFile> m_file;
    PreviewBytes const* m_preview;
    std::string m_extension;
    Format m_format;
};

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

// Huffman tables made for the image itself save a few percent, but libjpeg then keeps every
// coefficient of the output until the end (6 bytes a pixel at quality 90, where the colours are
// not subsampled): done for outputs up to 2^26 pixels (every camera's photo, 384 MiB of
// coefficients), not for the larger ones an unresized scan or panorama makes.
constexpr std::uint64_t most_optimised_pixels = std::uint64_t { 1 } << 26;

std::uint64_t pixels_of(PixelSize size) { return std::uint64_t { size.width } * size.height; }

bool optimised(PixelSize output) { return pixels_of(output) <= most_optimised_pixels; }

Result<std::string> encode_jpeg(Image const& image)
{
    // The source's EXIF, XMP and IPTC would go stale (size, orientation); only the profile stays.
    for (auto const* field : { VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_IPTC_NAME, VIPS_META_ORIENTATION })
        vips_image_remove(image.get(), field);
    PixelSize const size { static_cast<std::uint32_t>(vips_image_get_width(image.get())),
        static_cast<std::uint32_t>(vips_image_get_height(image.get())) };
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 90, "interlace", FALSE, "optimize_coding", optimised(size) ? TRUE : FALSE,
            nullptr)
        != 0)
        return fail(vips_failure());
    std::string bytes(static_cast<char const*>(buffer), length);
    g_free(buffer);
    return bytes;
}

std::string too_large_to(Purpose purpose)
{
    switch (purpose) {
    case Purpose::Preview:
        return messages::too_large_to_preview;
    case Purpose::Upload:
        return messages::too_large_to_upload;
    case Purpose::Export:
        break;
    }
    return messages::too_large_to_export;
}

// libjpeg's and libvips' buffers of a small decode, the input's read chunks and the like.
constexpr std::uint64_t decode_overhead_bytes = 32 * 1024 * 1024;

} // namespace

std::uint64_t decode_memory(DecodeShape const& shape)
{
    std::uint64_t const decoded = pixels_of(shape.decoded) * shape.bands * shape.bytes_per_sample;
    // Each of libvips' threads holds strips of the decoded lines while it resizes, converts and
    // encodes: up to 8 MB a thread for an 8,192-pixel-wide RGB picture, about 320 of its lines.
    constexpr std::uint64_t lines_per_thread = 320;
    std::uint64_t const line = std::uint64_t { shape.decoded.width } * std::max<std::uint32_t>(shape.bands, 3) * shape.bytes_per_sample;
    std::uint64_t const working = static_cast<std::uint64_t>(std::max(shape.threads, 1)) * lines_per_thread * line;
    std::uint64_t const output = pixels_of(shape.output);
    // Laying transparency over white holds the RGBA pixels (4 bytes) and their RGB copy (3).
    std::uint64_t const flattening = shape.flattened ? output * 7 : 0;
    // The encoder's coefficients when it optimises its tables, and the encoded bytes in libvips'
    // growing buffer and in our copy of it.
    std::uint64_t const encoding = output * ((optimised(shape.output) ? 6 : 0) + 2);
    // A TIFF's JPEG strip is decoded whole into libvips' read buffer and copied from there into
    // the region the loader hands on, which is as tall: both are allocated beside our pixels (and
    // beside the coefficients, for a progressive strip). A 16,384² progressive strip in YCbCr
    // 4:2:0 held 2.4 GB: 805 MB of coefficients, 805 MB of the strip and our 805 MB of pixels.
    // A tile counts the same, a few hundred kilobytes at the usual tile sizes.
    std::uint64_t const segments = 2 * shape.segment_bytes;
    return decode_overhead_bytes + shape.coefficient_bytes + segments + decoded * (1 + shape.frame_copies) + working + flattening + encoding;
}

namespace {

// The check of an unresized JPEG decodes at an eighth into one reused line: the coefficients of a
// JPEG of several scans are all it holds.
std::uint64_t check_memory(std::uint64_t coefficient_bytes) { return decode_overhead_bytes + coefficient_bytes; }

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

Result<std::string> rendered_bytes(RenderedImage const& rendered)
{
    if (!rendered.unchanged)
        return rendered.bytes;
    auto bytes = rendered.unchanged->read_contents(rendered.unchanged->size());
    if (!bytes)
        return fail("Could not read image: " + bytes.error());
    return std::move(*bytes);
}

void release_render_memory()
{
    // libvips' own operation cache is off (see initialise_vips), so nothing of a render stays there.
    ::malloc_trim(0);
}

int render_threads()
{
    initialise_vips();
    return vips_concurrency_get();
}

namespace {

// The counts the live RenderThreadsAtMost hold, and libvips' own from before the first of them.
// libvips' count is only ever set here, under the lock, to the lowest held or back to its own:
// a holder that saved the count it found and put it back when it ended would leave a lowered
// count behind whenever holders overlap and end in another order than they began.
class HeldRenderThreads {
public:
    int hold(std::optional<int> at_most)
    {
        initialise_vips();
        std::lock_guard lock(m_mutex);
        if (m_held.empty())
            m_own = vips_concurrency_get();
        int const held = std::clamp(at_most.value_or(vips_concurrency_get()), 1, m_own);
        m_held.insert(held);
        vips_concurrency_set(*m_held.begin());
        return held;
    }

    void release(int held)
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(m_held.find(held));
        vips_concurrency_set(m_held.empty() ? m_own : *m_held.begin());
    }

private:
    std::mutex m_mutex;
    std::multiset<int> m_held;
    int m_own = 1;
};

HeldRenderThreads& held_render_threads()
{
    static HeldRenderThreads held;
    return held;
}

} // namespace

RenderThreadsAtMost::RenderThreadsAtMost(int threads) : m_threads(held_render_threads().hold(threads)) {}

RenderThreadsAtMost::RenderThreadsAtMost() : m_threads(held_render_threads().hold(std::nullopt)) {}

RenderThreadsAtMost::~RenderThreadsAtMost() { held_render_threads().release(m_threads); }

Result<RenderedImage> render_image(ExportSource const& source, std::optional<std::uint32_t> max_edge, RenderOptions const& options)
{
    initialise_vips();
    auto opened = PixelInput::open(source, options.purpose);
    if (!opened)
        return fail(opened.error());
    auto const& input = *opened;
    bool const for_preview = options.purpose == Purpose::Preview;
    std::string const decode_failure = input.is_preview() ? "Could not decode DNG preview: "
        : for_preview                                     ? "Could not decode image for preview: "
                                                          : "Could not decode image for export: ";
    auto const take_share = [&](std::uint64_t bytes) { return options.budget->take(bytes, options.stop); };

    auto header = input.load(1, VIPS_FAIL_ON_TRUNCATED);
    if (!header) {
        // Data that starts as no image at all (a text named as a photo) is said to be none, not
        // given the decoder's reason, which reads as a damaged image.
        if (input.has_header_read_here() && !local_files::starts_as_image(input.reader()))
            return fail(decode_failure + local_files::messages::not_an_image);
        // Naming a JPEG's damage decodes it once more, which takes its share like any decode.
        auto claimed = input.is_jpeg() ? local_files::read_image_header(input.reader()) : std::nullopt;
        auto share = take_share(check_memory(claimed ? claimed->coefficient_bytes : 0));
        return fail(decode_failure + (share ? input.failure_of(header.error()) : header.error()));
    }
    PixelSize stored { static_cast<std::uint32_t>(vips_image_get_width(header->get())),
        static_cast<std::uint32_t>(vips_image_get_height(header->get())) };
    auto const bands = static_cast<std::uint32_t>(vips_image_get_bands(header->get()));
    auto const bytes_per_sample = static_cast<std::uint32_t>(vips_format_sizeof(vips_image_get_format(header->get())));
    bool const has_alpha = vips_image_hasalpha(header->get()) != 0;
    bool const interlaced = vips_image_get_typeof(header->get(), "interlaced") != 0;
    int turn = 1;
    if (options.orientation == Orientation::Upright)
        turn = input.is_preview() ? std::get<PreviewBytes>(source.pixels).orientation : exif_orientation(*header);
    header = Image();
    std::string const too_large_prefix = too_large_to(options.purpose);
    if (input.is_jpeg()) {
        if (input.stored_bytes() > max_jpeg_bytes(stored))
            return fail(too_large_prefix + std::to_string(input.stored_bytes()) + " bytes for " + local_files::pixel_size_text(stored));
        // Refused rather than trimmed: what passes through stays the photo's file byte for byte.
        auto const outside = bytes_outside_pictures(input.reader(), input.stored_bytes());
        if (outside > max_bytes_outside_pictures)
            return fail(too_large_prefix + std::to_string(outside) + messages::bytes_outside_picture);
    }
    bool sideways = turn >= 5 && turn <= 8;
    PixelSize shown = sideways ? PixelSize { stored.height, stored.width } : stored;
    auto target = resized_size(shown, max_edge);
    // What libjpeg keeps of a JPEG of several scans, whatever it is shrunk to, or of the strips
    // or tiles of a TIFF compressed as JPEG; libvips' header does not tell. A header of which our
    // reading does not find the very size libvips found (cut short, malformed, no frame header
    // before the data, or read another way than libjpeg and libtiff read it) leaves that unknown,
    // and the image is refused rather than decoded. PNG and WebP hold their pixels only, which
    // libvips' header tells.
    std::uint64_t coefficient_bytes = 0;
    std::uint64_t segment_bytes = 0;
    if (input.is_jpeg() || input.is_tiff()) {
        auto claimed = local_files::read_image_header(input.reader());
        if (!claimed || claimed->size != stored)
            return fail(decode_failure + local_files::messages::decode_size_unknown);
        coefficient_bytes = claimed->coefficient_bytes;
        segment_bytes = claimed->segment_bytes;
    }
    // What the decoder would hold at 1/`shrink`, by libvips' own header (bands and sample format
    // as it decodes them: a palette as RGB, 1-bit samples as bytes); libjpeg rounds a shrunk side up.
    auto const decoded_at = [&](int shrink) {
        return PixelSize { (stored.width + shrink - 1) / shrink, (stored.height + shrink - 1) / shrink };
    };
    auto const too_large = [&](int shrink) {
        return local_files::exceeds_decode_limits({ decoded_at(shrink), bands, bytes_per_sample, coefficient_bytes });
    };
    std::string const refusal = too_large_prefix + local_files::pixel_size_text(stored);
    auto const refused = [&](local_files::DecodeRefusal why) {
        return fail(why == local_files::DecodeRefusal::Stopped ? std::string(messages::app_quitting) : refusal);
    };
    bool preview_upright = input.is_preview() && turn == 1;
    // The page draws a JPEG in CMYK without its colour profile: its preview is converted to sRGB
    // here, never passed through.
    bool const cmyk_preview = for_preview && bands == 4;
    if (!target && !cmyk_preview && ((input.is_jpeg() && !input.is_preview()) || preview_upright)) {
        // Pass-through: the data is read once (at 1/8, discarding the pixels), so a broken file
        // fails like any other.
        if (too_large(8))
            return fail(refusal);
        auto share = take_share(check_memory(coefficient_bytes));
        if (!share)
            return refused(share.error());
        if (auto whole = check_jpeg_data(input.reader()); !whole)
            return fail(decode_failure + whole.error());
        auto passed = input.unchanged();
        passed.extension = input.is_preview() ? std::string("jpg") : local_files::extension(std::get<std::filesystem::path>(source.pixels));
        passed.width = stored.width;
        passed.height = stored.height;
        passed.copy_metadata = input.is_preview();
        passed.source_shown = shown;
        return passed;
    }

    int shrink = input.is_jpeg() ? jpeg_shrink_factor(stored, target) : 1;
    if (too_large(shrink))
        return fail(refusal);
    PixelSize const written = target.value_or(shown);
    // A pool that ends meanwhile raises the count no higher than this render took memory for.
    RenderThreadsAtMost const threads;
    auto share = take_share(decode_memory({ .decoded = decoded_at(shrink),
        .bands = bands,
        .bytes_per_sample = bytes_per_sample,
        .coefficient_bytes = coefficient_bytes,
        .segment_bytes = segment_bytes,
        .frame_copies = input.frame_copies(interlaced),
        .output = written,
        .flattened = has_alpha,
        .threads = threads.threads() }));
    if (!share)
        return refused(share.error());
    auto decoded = input.decode(shrink);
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
    return RenderedImage { .bytes = std::move(*encoded),
        .extension = "jpg",
        .width = written.width,
        .height = written.height,
        .copy_metadata = true,
        .source_shown = shown };
}

} // namespace velmora::exports
