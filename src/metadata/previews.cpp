#include "metadata/previews.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <unistd.h>
#include <openssl/evp.h>
#include <optional>
#include <system_error>
#include <vector>

#include "common/json.hpp"
#include "common/read_file.hpp"
#include "common/text.hpp"
#include "local_files/image_ids.hpp"
#include "local_files/image_size.hpp"
#include "local_files/messages.hpp"
#include "metadata/messages.hpp"
#include "metadata/photo_files.hpp"

namespace velmora::metadata {
namespace {

std::string too_large(char const* prefix, std::uint64_t length, std::uint64_t limit)
{
    return prefix + std::to_string(length) + " bytes, max " + std::to_string(limit) + " bytes)";
}

// Base64 of `length` bytes at `from` written at `to`, which has room for base64_length(length).
// EVP_EncodeBlock takes and returns an int: a longer input goes in pieces of a multiple of 3 bytes,
// so only the last of them ends in padding, and each piece's text fits an int.
std::size_t encode_base64_at(char* to, char const* from, std::size_t length)
{
    constexpr std::size_t piece = 3 * (std::size_t { 1 } << 28);
    std::size_t written = 0;
    for (std::size_t at = 0; at < length; at += piece) {
        auto const bytes = static_cast<int>(std::min(piece, length - at));
        written += static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(to + written), reinterpret_cast<unsigned char const*>(from + at), bytes));
    }
    return written;
}

// A HEIF photo: an ISO media file whose brands name HEIF's and none of AVIF's. The web view has no
// decoder for it, so what it claims never reaches memory there. An AVIF file ("avif", "avis"),
// which the web view does decode, whatever the file is named, is not one.
bool is_heif_photo(local_files::ReadAt const& read)
{
    // Brands: the major one at 8, the compatible ones from 16 to the end of the box. A real box
    // holds a few of them; a box of another form (a size of 0 or 1) or far longer is not taken.
    constexpr std::size_t longest_box = 4096;
    auto head = read(0, 8);
    if (head.size() < 8 || head.substr(4, 4) != "ftyp")
        return false;
    std::size_t box_bytes = 0;
    for (unsigned char byte : head.substr(0, 4))
        box_bytes = box_bytes << 8 | byte;
    if (box_bytes < 16 || box_bytes > longest_box)
        return false;
    auto box = read(0, box_bytes);
    if (box.size() < box_bytes)
        return false;
    static constexpr std::string_view heif_brands[] = { "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1" };
    std::vector<std::string_view> brands { std::string_view(box).substr(8, 4) };
    for (std::size_t at = 16; at + 4 <= box.size(); at += 4)
        brands.push_back(std::string_view(box).substr(at, 4));
    auto const is_heif = [](std::string_view brand) { return std::ranges::find(heif_brands, brand) != std::end(heif_brands); };
    auto const is_avif = [](std::string_view brand) { return brand == "avif" || brand == "avis"; };
    return std::ranges::any_of(brands, is_heif) && std::ranges::none_of(brands, is_avif);
}

// The types the web view draws, of those a library holds; it shows the others (TIFF, HEIC) as
// having no preview.
bool page_draws(std::string_view mime_type)
{
    return mime_type == "image/jpeg" || mime_type == "image/png" || mime_type == "image/webp";
}

// What the web view holds to decode `image` sent to it whole.
std::uint64_t page_decode_bytes(local_files::ImageHeader const& image)
{
    return std::uint64_t { image.size.width } * image.size.height * 4 + image.coefficient_bytes;
}

bool too_much_for_page(std::optional<local_files::ImageHeader> const& claimed)
{
    return claimed && page_decode_bytes(*claimed) > max_page_decode_bytes;
}

std::string too_large_to_preview(local_files::ImageHeader const& image)
{
    return messages::too_large_to_preview_prefix + local_files::pixel_size_text(image.size);
}

bool is_jpeg(local_files::ReadAt const& read) { return read(0, 2) == "\xFF\xD8"; }

// A JPEG in CMYK (four components): the web view draws it without its colour profile, in colours
// far from the photo's, where the JPEG made here is converted to sRGB.
bool page_draws_wrongly(std::optional<local_files::ImageHeader> const& claimed, local_files::ReadAt const& read)
{
    return claimed && claimed->bands == 4 && is_jpeg(read);
}

// How much the decode that would make a JPEG smaller here may shrink it on load: that decode
// holds only the shrunk pixels (but for what is kept whatever the shrink, a progressive JPEG's
// coefficients), and the renderer judges it by its own shrink. What the page or a decode at full
// size would hold is no limit for it. 1 for what is not made here, or is no JPEG.
std::uint32_t shrink_here(bool made_smaller, local_files::ReadAt const& read)
{
    return made_smaller && is_jpeg(read) ? local_files::most_jpeg_shrink : 1;
}

// An image whose header claims more than a decode may hold, at the most it is shrunk on load
// (`shrink`): the web view would take gigabytes for it, and the smaller JPEG made of it would be
// refused the same way.
Status check_claimed_size(std::optional<local_files::ImageHeader> const& claimed, std::uint32_t shrink)
{
    if (claimed && local_files::exceeds_decode_limits(local_files::shrunk_on_load(*claimed, shrink)))
        return fail(too_large_to_preview(*claimed));
    return {};
}

// An image within the byte limit, sent whole or made smaller here: refused when its header claims
// too much (check_claimed_size) or does not tell what it holds (cut short, malformed, a JPEG
// without a frame header before its data, a format whose header is not read here), or when the
// data starts as no image read here at all, but for a HEIF photo, whose size the decoder here reads
// from it, and which the web view cannot decode.
Status check_told_size(std::optional<local_files::ImageHeader> const& claimed, local_files::ReadAt const& read, std::uint32_t shrink)
{
    if (auto checked = check_claimed_size(claimed, shrink); !checked)
        return checked;
    if (!claimed && !is_heif_photo(read)) {
        auto const why = local_files::starts_as_image(read) ? local_files::messages::decode_size_unknown : local_files::messages::not_an_image;
        return fail(std::string(messages::cannot_preview_prefix) + why);
    }
    return {};
}

// How an image of `length` bytes, checked by its header, goes to the page: refused when its
// header claims too much, or, within the byte limit, does not tell what it holds
// (check_told_size), a JPEG `made_smaller` here judged as shrunk on load. Past the limit, the
// refusal it gets when nothing smaller can be made of it (`prefix` and the counts); within it,
// nothing.
Result<std::optional<std::string>> check_for_page(std::optional<local_files::ImageHeader> const& claimed, local_files::ReadAt const& read,
    std::uint64_t length, std::uint64_t max_bytes, char const* prefix, bool made_smaller)
{
    auto const shrink = shrink_here(made_smaller, read);
    if (length > max_bytes) {
        if (auto checked = check_claimed_size(claimed, shrink); !checked)
            return std::unexpected(checked.error());
        return too_large(prefix, length, max_bytes);
    }
    if (auto checked = check_told_size(claimed, read, shrink); !checked)
        return std::unexpected(checked.error());
    return std::nullopt;
}

// Why the page does not get an image whole, if it does not: `past_limit`, or a decode there
// that would hold too much.
std::optional<std::string> not_sent_whole(std::optional<std::string> const& past_limit, std::optional<local_files::ImageHeader> const& claimed)
{
    if (past_limit)
        return past_limit;
    if (too_much_for_page(claimed))
        return too_large_to_preview(*claimed);
    return std::nullopt;
}

// What the page is sent of a smaller JPEG made here: its bytes and the picture's own size.
BlobData sent_as_made(SmallerJpeg const& made)
{
    return BlobData { base64_encode(made.bytes), "image/jpeg", made.source_shown };
}

// The smaller JPEG `made` of an image the page should not get whole. When none could be made, an
// image past the byte limit is refused with `past_limit` (the maker's reason is logged) and any
// other fails with the maker's own text, which says why it has no preview.
Result<BlobData> made_here(Result<SmallerJpeg> made, std::filesystem::path const& path, std::optional<std::string> const& past_limit,
    std::uint64_t max_bytes)
{
    if (!made) {
        if (!past_limit)
            return std::unexpected(made.error());
        std::cerr << "[desktop preview] no smaller preview of " << to_valid_utf8(path.native()) << ": " << made.error() << "\n";
        return fail(*past_limit);
    }
    if (made->bytes.size() > max_bytes)
        return fail(past_limit.value_or(too_large(messages::source_too_large_prefix, made->bytes.size(), max_bytes)));
    return sent_as_made(*made);
}

// A JPEG the page could take whole but for its size (see PreviewOptions::largest_edge_sent).
bool wider_than_sent(std::optional<local_files::ImageHeader> const& claimed, local_files::ReadAt const& read, std::uint32_t largest_edge)
{
    return largest_edge != 0 && claimed && is_jpeg(read) && std::max(claimed->size.width, claimed->size.height) > largest_edge;
}

// The smaller JPEG `made` of a photo the page could also take whole, or nothing when none could
// be made within `max_bytes` (the reason is logged): the page then gets the photo as it is.
std::optional<BlobData> made_smaller_for_size(Result<SmallerJpeg> made, std::filesystem::path const& path, std::uint64_t max_bytes)
{
    if (made && made->bytes.size() <= max_bytes)
        return sent_as_made(*made);
    std::cerr << "[desktop preview] sending " << to_valid_utf8(path.native())
              << " whole: " << (made ? std::string("its smaller preview is past the limit") : made.error()) << "\n";
    return std::nullopt;
}

// A file: a regular file (never a link, FIFO or device the photo was swapped for) whose header
// tells that its decode is within the limits, sent as it is up to the byte limit when the page
// can draw it within max_page_decode_bytes, and otherwise as the smaller preview made of it.
Result<BlobData> read_plain_image(std::filesystem::path const& path, std::string mime_type, PreviewOptions const& options)
{
    auto file = open_resolved_regular_file(path);
    if (!file)
        return fail(messages::image_metadata_unreadable_prefix + file.error());
    auto const read = local_files::reader_of(*file);
    auto const claimed = local_files::read_image_header(read);
    // A file past the limit is not sent whole: the renderer, which checks the header on its own,
    // makes a smaller JPEG of it.
    auto const past_limit =
        check_for_page(claimed, read, file->size(), options.max_bytes, messages::source_too_large_prefix, bool(options.smaller));
    if (!past_limit)
        return std::unexpected(past_limit.error());
    auto const refusal = not_sent_whole(*past_limit, claimed);
    if ((refusal || !page_draws(mime_type) || page_draws_wrongly(claimed, read)) && options.smaller)
        return made_here(options.smaller(path), path, *past_limit, options.max_bytes);
    if (refusal)
        return fail(*refusal);
    if (wider_than_sent(claimed, read, options.largest_edge_sent) && options.smaller) {
        if (auto smaller = made_smaller_for_size(options.smaller(path), path, options.max_bytes))
            return std::move(*smaller);
    }
    auto encoded = read_file_as_base64(*file);
    if (!encoded)
        return fail(messages::image_data_unreadable_prefix + encoded.error());
    return BlobData { std::move(*encoded), std::move(mime_type) };
}

// An image ExifTool can extract from a DNG, and the tags that say where it lies in the file.
struct EmbeddedImage {
    char const* option; // the option that extracts it with "-b"
    char const* name;
    char const* start;
    char const* length;
    char const* valid; // a tag that, when 0, says the image at start and length is not to be used
};

// In the order the previews are tried.
constexpr std::array<EmbeddedImage, 3> embedded_images { {
    { "-PreviewImage", "PreviewImage", "PreviewImageStart", "PreviewImageLength", "PreviewImageValid" },
    { "-JpgFromRaw", "JpgFromRaw", "JpgFromRawStart", "JpgFromRawLength", nullptr },
    { "-ThumbnailImage", "ThumbnailImage", "ThumbnailOffset", "ThumbnailLength", nullptr },
} };

// What one request to ExifTool says about every embedded image of the DNG, or nothing when it
// could not say (the run failed or printed something else). The request goes to the long-lived
// ExifTool, so it costs a few milliseconds instead of a start of the program per image.
Result<std::optional<Json>> locate_embedded_images(ExifTool& exiftool, std::string const& dng)
{
    std::vector<std::string> arguments { "-j", "-n" };
    for (auto const& image : embedded_images) {
        for (char const* tag : { image.name, image.start, image.length, image.valid }) {
            if (tag != nullptr)
                arguments.push_back(std::string("-") + tag);
        }
    }
    arguments.push_back(dng);
    auto output = exiftool.run(arguments);
    if (!output) {
        // A tool that cannot start cannot extract either; a request that ran too long leaves
        // each image to its own run, which has no time limit.
        if (output.error().starts_with(messages::run_failed_prefix))
            return std::unexpected(output.error());
        return std::optional<Json>();
    }
    if (!output->succeeded)
        return std::optional<Json>();
    auto listing = Json::parse(to_valid_utf8(output->standard_output), nullptr, false);
    if (listing.is_discarded() || !listing.is_array() || listing.size() != 1 || !listing[0].is_object())
        return std::optional<Json>();
    return std::optional<Json>(std::move(listing[0]));
}

struct ImagePlace {
    enum class Kind {
        Absent,  // ExifTool has no such image: its "-b" run would print nothing
        At,      // the image's bytes are `length` bytes from `start`
        Unknown, // ExifTool has the image but its place cannot be told
    };
    Kind kind = Kind::Unknown;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// ExifTool lists an image it found and checked as "(Binary data 1234 bytes, use -b option to
// extract)"; the number is the length of what "-b" would print.
std::optional<std::uint64_t> listed_length(Json const& value)
{
    constexpr std::string_view prefix = "(Binary data ";
    if (!value.is_string())
        return std::nullopt;
    std::string_view text = value.get_ref<std::string const&>();
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc {} || !std::string_view(end, text.data() + text.size()).starts_with(" bytes"))
        return std::nullopt;
    return length;
}

std::optional<std::uint64_t> whole_number(Json const& listing, char const* tag)
{
    auto it = listing.find(tag);
    if (it == listing.end() || !it->is_number_unsigned())
        return std::nullopt;
    return it->get<std::uint64_t>();
}

// Where `image` lies, as far as ExifTool's listing tells. ExifTool takes an image from the start
// and length it keeps last, or, when those do not hold a JPEG, from earlier ones; only the first
// case can be told from the listing, so an image of another length is left to ExifTool.
ImagePlace image_place(std::optional<Json> const& listing, EmbeddedImage const& image)
{
    if (!listing)
        return {};
    auto it = listing->find(image.name);
    if (it == listing->end())
        return { .kind = ImagePlace::Kind::Absent };
    auto const length = listed_length(*it);
    auto const start = whole_number(*listing, image.start);
    if (!length || !start || whole_number(*listing, image.length) != length)
        return {};
    if (image.valid != nullptr && whole_number(*listing, image.valid) == std::uint64_t { 0 })
        return {};
    return { .kind = ImagePlace::Kind::At, .start = *start, .length = *length };
}

// Reads the first `count` bytes of the `length` bytes from `offset`, or nothing when the file does
// not hold all `length` of them (checked first, so a wrong length never asks for more memory than
// the file's size).
std::optional<std::string> read_range(RegularFile const& file, std::uint64_t offset, std::uint64_t length, std::uint64_t count)
{
    auto const size = static_cast<std::uint64_t>(file.size());
    if (offset > size || length > size - offset || count > length)
        return std::nullopt;
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        auto read = ::pread(file.descriptor(), bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(read);
    }
    return bytes;
}

// The image at `place`, read straight from the file, as ExifTool's "-b" would print it; nothing
// when the bytes are not the JPEG ExifTool checked (the file changed since, say). A preview longer
// than `keep_bytes` is not read beyond the check of its start: only its length matters then.
std::optional<DngPreview> read_embedded_image(RegularFile const& dng, ImagePlace const& place, std::size_t keep_bytes)
{
    constexpr std::uint64_t checked_bytes = 4;
    if (place.length < checked_bytes)
        return std::nullopt;
    auto bytes = read_range(dng, place.start, place.length, place.length <= keep_bytes ? place.length : checked_bytes);
    if (!bytes)
        return std::nullopt;
    // ExifTool accepts what starts as a JPEG does, and mends the first byte of the previews of
    // some cameras that get it wrong.
    auto const head = std::string_view(*bytes).substr(0, checked_bytes);
    if (head.substr(1) == "\xd8\xff\xdb")
        (*bytes)[0] = '\xff';
    else if (!head.starts_with("\xff\xd8\xff"))
        return std::nullopt;
    return DngPreview { std::move(*bytes), place.length };
}

} // namespace

Result<DngPreview> extract_dng_preview(ExifTool& exiftool, std::filesystem::path const& dng, std::size_t keep_bytes)
{
    // ExifTool and the direct reads both take the file that was opened and checked here.
    auto photo = open_photo_file(dng);
    if (!photo)
        return std::unexpected(photo.error());
    auto found = locate_embedded_images(exiftool, photo->exiftool_name());
    if (!found)
        return std::unexpected(found.error());
    for (auto const& image : embedded_images) {
        auto place = image_place(*found, image);
        if (place.kind == ImagePlace::Kind::Absent)
            continue;
        if (place.kind == ImagePlace::Kind::At) {
            if (auto preview = read_embedded_image(photo->file(), place, keep_bytes))
                return std::move(*preview);
        }
        // ExifTool found the image but did not say where, or its bytes are not what it checked:
        // it extracts the image itself.
        auto output = exiftool.run({ "-b", image.option, photo->exiftool_name() }, keep_bytes);
        if (!output)
            return std::unexpected(output.error());
        if (output->succeeded && output->standard_output_length > 0)
            return DngPreview { std::move(output->standard_output), output->standard_output_length };
    }
    return fail(messages::no_embedded_preview);
}

Result<std::string> extract_dng_preview_within(ExifTool& exiftool, std::filesystem::path const& dng, std::uint64_t max_bytes)
{
    auto preview = extract_dng_preview(exiftool, dng, static_cast<std::size_t>(max_bytes));
    if (!preview)
        return std::unexpected(preview.error());
    if (preview->length > max_bytes)
        return fail(too_large(messages::preview_too_large_prefix, preview->length, max_bytes));
    return std::move(preview->bytes);
}

std::string base64_encode(std::string_view bytes)
{
    std::string encoded;
    encoded.resize_and_overwrite(base64_length(bytes.size()), [&](char* text, std::size_t) { return encode_base64_at(text, bytes.data(), bytes.size()); });
    return encoded;
}

Result<std::string> read_file_as_base64(RegularFile const& file)
{
    std::string encoded;
    encoded.reserve(base64_length(file.size()));
    // A multiple of 3 bytes, so that only the last chunk ends in padding.
    std::array<char, 3 * 16 * 1024> chunk;
    std::uint64_t offset = 0;
    while (offset < file.size()) {
        auto wanted = std::min<std::uint64_t>(chunk.size(), file.size() - offset);
        std::size_t got = 0;
        while (got < wanted) {
            auto read = ::pread(file.descriptor(), chunk.data() + got, wanted - got, static_cast<off_t>(offset + got));
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                return fail(std::generic_category().message(errno));
            if (read == 0)
                break;
            got += static_cast<std::size_t>(read);
        }
        auto at = encoded.size();
        encoded.resize_and_overwrite(at + base64_length(got), [&](char* text, std::size_t) { return at + encode_base64_at(text + at, chunk.data(), got); });
        offset += got;
        if (got < wanted) // the file shrank
            break;
    }
    return encoded;
}

Result<BlobData> read_image_blob(std::filesystem::path const& path, ExifToolLocator const& locate_exiftool,
    std::optional<std::filesystem::path> const& jpeg_companion, PreviewOptions const& options)
{
    auto const extension = local_files::extension(path);
    auto const mime_type = local_files::mime_type_of(path);
    if (extension.empty() || mime_type == "application/octet-stream")
        return fail(messages::unsupported_image_type);
    if (extension != "dng")
        return read_plain_image(path, mime_type, options);

    if (auto checked = check_photo_file(path); !checked)
        return fail(messages::image_data_unreadable_prefix + checked.error());
    auto exiftool = locate_exiftool();
    if (!exiftool)
        return std::unexpected(exiftool.error());
    // A preview past the byte limit is read to be made smaller, up to what an export reads of it.
    auto const kept = options.smaller_dng ? max_export_preview_bytes : options.max_bytes;
    auto preview = extract_dng_preview(**exiftool, path, kept);
    // A DNG without a preview of its own shows the picture of the JPEG taken with it.
    if (!preview && preview.error() == messages::no_embedded_preview && jpeg_companion)
        return read_plain_image(*jpeg_companion, "image/jpeg", options);
    if (!preview)
        return std::unexpected(preview.error());
    if (preview->length > kept)
        return fail(too_large(messages::preview_too_large_prefix, preview->length, kept));
    auto const read = local_files::reader_of(preview->bytes);
    auto const claimed = local_files::read_image_header(read);
    auto const past_limit =
        check_for_page(claimed, read, preview->length, options.max_bytes, messages::preview_too_large_prefix, bool(options.smaller_dng));
    if (!past_limit)
        return std::unexpected(past_limit.error());
    auto const refusal = not_sent_whole(*past_limit, claimed);
    if (refusal && !options.smaller_dng)
        return fail(*refusal);
    if ((refusal || page_draws_wrongly(claimed, read)) && options.smaller_dng)
        return made_here(options.smaller_dng(path, std::move(preview->bytes)), path, *past_limit, options.max_bytes);
    if (wider_than_sent(claimed, read, options.largest_edge_sent) && options.smaller_dng) {
        if (auto smaller = made_smaller_for_size(options.smaller_dng(path, preview->bytes), path, options.max_bytes))
            return std::move(*smaller);
    }
    return BlobData { base64_encode(preview->bytes), "image/jpeg" };
}

} // namespace velmora::metadata
