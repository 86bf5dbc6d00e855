#include "metadata/write_metadata.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/args.hpp"
#include "common/text.hpp"
#include "metadata/messages.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/photo_files.hpp"

namespace velmora::metadata {
namespace {

// ---- reading the input record -------------------------------------------------------------

Result<std::optional<double>> optional_number(Json const& record, char const* key)
{
    auto found = record.find(key);
    if (found == record.end() || found->is_null())
        return std::optional<double> {};
    if (!found->is_number())
        return fail(app::invalid_type_reason(*found, "f64"));
    return std::optional<double>(found->get<double>());
}

Result<std::optional<std::uint8_t>> optional_rating(Json const& record)
{
    auto found = record.find("rating");
    if (found == record.end() || found->is_null())
        return std::optional<std::uint8_t> {};
    if (found->is_number_unsigned() && found->get<std::uint64_t>() <= 255)
        return std::optional<std::uint8_t>(static_cast<std::uint8_t>(found->get<std::uint64_t>()));
    if (found->is_number_integer() && !found->is_number_unsigned() && found->get<std::int64_t>() >= 0 && found->get<std::int64_t>() <= 255)
        return std::optional<std::uint8_t>(static_cast<std::uint8_t>(found->get<std::int64_t>()));
    if (found->is_number_integer())
        return fail("invalid value: integer `" + found->dump() + "`, expected u8");
    return fail(app::invalid_type_reason(*found, "u8"));
}

Result<std::optional<std::vector<std::string>>> optional_keywords(Json const& record)
{
    auto found = record.find("keywords");
    if (found == record.end() || found->is_null())
        return std::optional<std::vector<std::string>> {};
    if (!found->is_array())
        return fail(app::invalid_type_reason(*found, "a sequence"));
    std::vector<std::string> keywords;
    for (auto const& keyword : *found) {
        if (!keyword.is_string())
            return fail(app::invalid_type_reason(keyword, "a string"));
        keywords.push_back(keyword.get<std::string>());
    }
    return std::optional(std::move(keywords));
}

Result<std::optional<MetadataLocation>> optional_location(Json const& record)
{
    auto found = record.find("location");
    if (found == record.end() || found->is_null())
        return std::optional<MetadataLocation> {};
    if (!found->is_object())
        return fail(app::invalid_type_reason(*found, "struct MetadataLocation"));
    MetadataLocation location;
    for (auto [key, target] : { std::pair { "name", &location.name }, { "city", &location.city }, { "region", &location.region }, { "country", &location.country } }) {
        auto text = app::RecordFields(*found).optional_text(key);
        if (!text)
            return std::unexpected(text.error());
        *target = std::move(*text);
    }
    for (auto [key, target] : { std::pair { "latitude", &location.latitude }, { "longitude", &location.longitude } }) {
        auto number = optional_number(*found, key);
        if (!number)
            return std::unexpected(number.error());
        *target = *number;
    }
    return std::optional(std::move(location));
}

// ---- building the arguments ---------------------------------------------------------------

// The code points Unicode gives the White_Space property.
bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence (1 to 4 bytes).
char32_t decode(std::string_view bytes)
{
    auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
    switch (bytes.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

std::size_t leading_length(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

std::string assignment(std::string_view tag, std::string_view value)
{
    std::string argument = "-";
    argument.append(tag).append("=").append(value);
    return argument;
}

// The bytes an IPTC tag can hold (its record's fixed maximum); tags not listed have no limit.
std::optional<std::size_t> max_value_bytes(std::string_view tag)
{
    static constexpr std::pair<std::string_view, std::size_t> limits[] = {
        { "IPTC:Caption-Abstract", 2000 },
        { "IPTC:Credit", 32 },
        { "IPTC:Headline", 256 },
        { "IPTC:CopyrightNotice", 128 },
        { "IPTC:Keywords", 64 },
        { "IPTC:Sub-location", 32 },
        { "IPTC:City", 32 },
        { "IPTC:Province-State", 32 },
        { "IPTC:Country-PrimaryLocationName", 64 },
    };
    for (auto const& [name, bytes] : limits) {
        if (name == tag)
            return bytes;
    }
    return std::nullopt;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// ExifTool's argument file takes one argument per line and drops white space at a line's start
// and one space after "=": such a value must travel escaped.
bool needs_escaping(std::string_view value)
{
    return (!value.empty() && value.front() == ' ') || std::ranges::any_of(value, [](char c) { return is_control(static_cast<unsigned char>(c)); });
}

// The C escapes ExifTool undoes under "-ec".
std::string escaped(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    bool leading = true;
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        leading = leading && c == ' ';
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (is_control(byte) || leading) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// "-TAG=value" as the tag and the value.
std::pair<std::string_view, std::string_view> split_assignment(std::string_view argument)
{
    auto equals = argument.find('=');
    return { argument.substr(1, equals - 1), argument.substr(equals + 1) };
}

// ---- writing one photo ------------------------------------------------------------------

// Puts the file ExifTool wrote (`written`, in the photo's folder) in the photo's place, with the
// photo's permissions. A rename replaces the name itself and never writes through a link; it is
// done only while the name still holds the file that was checked and read, so nothing put there
// meanwhile is written over. Both names are taken in the folder the photo was found in, whatever
// its path leads to by now.
Status take_place_of(OpenPhoto const& photo, std::string const& written)
{
    auto const name = local_files::file_name(photo.path());
    int const folder = photo.folder().descriptor();
    struct stat checked {};
    if (::fstat(photo.file().descriptor(), &checked) != 0)
        return fail("Cannot write " + name + ": " + std::strerror(errno));
    int const descriptor = ::openat(folder, written.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return fail("Cannot write " + name + ": " + std::strerror(errno));
    struct stat made {};
    bool const kept_mode = ::fstat(descriptor, &made) == 0 && S_ISREG(made.st_mode) && ::fchmod(descriptor, checked.st_mode & 0777) == 0;
    int const mode_error = errno;
    ::close(descriptor);
    if (!kept_mode)
        return fail("Cannot write " + name + ": " + std::strerror(mode_error));
    struct stat now {};
    if (::fstatat(folder, photo.name_in_folder().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != checked.st_dev
        || now.st_ino != checked.st_ino)
        return fail("Cannot write " + name + ": " + messages::replaced_while_written);
    if (::renameat(folder, written.c_str(), folder, photo.name_in_folder().c_str()) != 0)
        return fail("Cannot write " + name + ": " + std::strerror(errno));
    return {};
}

// A new file beside the photo under ExifTool's name for it, while this program's claim on the
// photo is held, was left by a write that was killed; ExifTool will not write over it, so one
// killed write would block every later one. It is removed through the folder the photo was
// found in, as the new file is written there.
void remove_leftover(OpenPhoto const& photo, std::string const& written)
{
    struct stat info {};
    int const folder = photo.folder().descriptor();
    if (::fstatat(folder, written.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
        return;
    if (::unlinkat(folder, written.c_str(), 0) == 0)
        std::cerr << "[desktop metadata] removed " << to_valid_utf8((photo.path().parent_path() / written).native())
                  << ", left by a write that was interrupted\n";
}

// ExifTool reads the photo through the descriptor it was checked on and writes the new file
// beside it ("-o"), in the folder the photo was found in; that file then takes the photo's place.
// Whatever fails, the new file goes. What ExifTool says names the photo, not the names in /proc
// it was handed.
Status write_photo(ExifTool& exiftool, std::vector<std::string> arguments, OpenPhoto const& photo)
{
    auto const written = photo.name_in_folder() + std::string(exiftool_temporary_suffix);
    remove_leftover(photo, written);
    auto const written_for_exiftool = photo.exiftool_name_in_folder(written);
    arguments.insert(arguments.end(), { "-o", written_for_exiftool, photo.exiftool_name() });
    auto ran = run_exiftool(exiftool, arguments);
    Status placed;
    if (!ran) {
        placed = fail(photo.named_as_photo(ran.error(), { written_for_exiftool }));
    } else if (!reports_created(*ran)) {
        // Exiting 0 is not enough: only ExifTool's own count says the file was written.
        auto said = photo.named_as_photo(std::string(trim(*ran)), { written_for_exiftool });
        if (said.size() > 200)
            said = said.substr(0, 200) + "…";
        placed = fail(said.empty() ? std::string(messages::write_not_confirmed) : messages::write_not_confirmed + (": " + said));
    } else {
        placed = take_place_of(photo, written);
    }
    if (!placed)
        ::unlinkat(photo.folder().descriptor(), written.c_str(), 0);
    return placed;
}

} // namespace

Result<WriteMetadataInput> parse_write_metadata_input(Json const& value)
{
    if (!value.is_object())
        return fail(app::invalid_type_reason(value, "struct WriteMetadataInput"));
    WriteMetadataInput input;
    for (auto [key, target] : { std::pair { "imageId", &input.image_id }, { "language", &input.language } }) {
        auto found = value.find(key);
        if (found == value.end() || found->is_null())
            return fail(std::string("missing field `") + key + "`");
        if (!found->is_string())
            return fail(app::invalid_type_reason(*found, "a string"));
        *target = found->get<std::string>();
    }
    for (auto [key, target] : { std::pair { "caption", &input.caption }, { "credit", &input.credit }, { "headline", &input.headline },
             { "copyrightNotice", &input.copyright_notice }, { "label", &input.label } }) {
        auto text = app::RecordFields(value).optional_text(key);
        if (!text)
            return std::unexpected(text.error());
        *target = std::move(*text);
    }
    auto keywords = optional_keywords(value);
    if (!keywords)
        return std::unexpected(keywords.error());
    input.keywords = std::move(*keywords);
    auto rating = optional_rating(value);
    if (!rating)
        return std::unexpected(rating.error());
    input.rating = *rating;
    auto location = optional_location(value);
    if (!location)
        return std::unexpected(location.error());
    input.location = std::move(*location);
    return input;
}

std::string_view trim_unicode_space(std::string_view text)
{
    if (!is_valid_utf8(text))
        return trim(text);
    while (!text.empty()) {
        auto length = leading_length(static_cast<unsigned char>(text.front()));
        if (!is_unicode_space(decode(text.substr(0, length))))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (!is_unicode_space(decode(text.substr(start))))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

void push_string_arg(WriteArguments& out, std::string_view tag, std::optional<std::string> const& value, std::string_view field)
{
    if (!value)
        return;
    auto trimmed = trim_unicode_space(*value);
    if (trimmed.empty())
        return;
    if (auto limit = max_value_bytes(tag); limit && trimmed.size() > *limit) {
        trimmed = cut_to_whole_characters(trimmed, *limit);
        bool const already = std::ranges::any_of(out.truncated, [&](TruncatedValue const& cut) { return cut.tag == tag; });
        if (!already)
            out.truncated.push_back({ std::string(field), std::string(tag), *limit });
    }
    out.arguments.push_back(assignment(tag, trimmed));
    out.written_fields.emplace_back(field);
}

std::string decimal_text(double value)
{
    char buffer[512];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc {})
        return "0";
    return std::string(buffer, end);
}

Result<WriteArguments> build_write_args(WriteMetadataInput const& input)
{
    WriteArguments tags;
    bool writes_iptc = false;
    auto pair = [&](char const* iptc_tag, char const* xmp_tag, std::optional<std::string> const& value, std::string_view field) {
        auto before = tags.arguments.size();
        push_string_arg(tags, iptc_tag, value, field);
        if (tags.arguments.size() == before)
            return;
        writes_iptc = true;
        tags.arguments.push_back(assignment(xmp_tag, trim_unicode_space(*value)));
    };
    pair("IPTC:Caption-Abstract", "XMP-dc:Description", input.caption, "caption");
    pair("IPTC:Credit", "XMP-photoshop:Credit", input.credit, "credit");
    pair("IPTC:Headline", "XMP-photoshop:Headline", input.headline, "headline");
    pair("IPTC:CopyrightNotice", "XMP-dc:Rights", input.copyright_notice, "copyrightNotice");

    if (input.keywords) {
        for (auto const& keyword : *input.keywords)
            pair("IPTC:Keywords", "XMP-dc:Subject", keyword, "keywords");
    }

    if (input.location) {
        auto const& location = *input.location;
        auto before = tags.arguments.size();
        push_string_arg(tags, "IPTC:Sub-location", location.name, "location");
        push_string_arg(tags, "IPTC:City", location.city, "location");
        push_string_arg(tags, "IPTC:Province-State", location.region, "location");
        push_string_arg(tags, "IPTC:Country-PrimaryLocationName", location.country, "location");
        writes_iptc = writes_iptc || tags.arguments.size() != before;
        if (location.latitude && !(*location.latitude >= -90 && *location.latitude <= 90))
            return fail(messages::latitude_out_of_range);
        if (location.longitude && !(*location.longitude >= -180 && *location.longitude <= 180))
            return fail(messages::longitude_out_of_range);
        // EXIF keeps a coordinate without its sign and the hemisphere in a reference tag beside
        // it: without the reference, a southern or western place reads back north or east.
        if (location.latitude) {
            tags.arguments.push_back(assignment("GPSLatitude", decimal_text(*location.latitude)));
            tags.arguments.push_back(assignment("GPSLatitudeRef", *location.latitude < 0 ? "S" : "N"));
            tags.written_fields.emplace_back("location");
        }
        if (location.longitude) {
            tags.arguments.push_back(assignment("GPSLongitude", decimal_text(*location.longitude)));
            tags.arguments.push_back(assignment("GPSLongitudeRef", *location.longitude < 0 ? "W" : "E"));
            tags.written_fields.emplace_back("location");
        }
    }

    // Ratings above 5 are accepted by the record but are not valid star ratings.
    if (input.rating && *input.rating <= 5) {
        tags.arguments.push_back(assignment("XMP-xmp:Rating", std::to_string(*input.rating)));
        tags.written_fields.emplace_back("rating");
    }

    if (input.label) {
        std::string lowered(trim_unicode_space(*input.label));
        std::ranges::transform(lowered, lowered.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (lowered == "red" || lowered == "green") {
            tags.arguments.push_back(assignment("XMP-xmp:Label", lowered == "red" ? "Red" : "Green"));
            tags.written_fields.emplace_back("label");
        }
    }

    // Written exactly as given: an empty language still clears the tag.
    tags.arguments.push_back(assignment("XMP-dc:Language", input.language));
    tags.written_fields.emplace_back("language");

    // An argument ends at its first NUL, so such a value would be written cut short without a word.
    bool escape = false;
    for (auto const& argument : tags.arguments) {
        auto [tag, value] = split_assignment(argument);
        if (value.find('\0') != std::string_view::npos)
            return fail("Cannot write metadata: the value for " + std::string(tag) + " contains a NUL character");
        escape = escape || needs_escaping(value);
    }

    WriteArguments result;
    // Through the argument file, not the command line, however long or many-lined a value is:
    // there a single argument may hold no more than 128 KiB.
    if (escape)
        result.arguments.emplace_back("-ec");
    // Without this, ExifTool stores IPTC text as Latin-1 and non-Latin captions and keywords
    // come back as question marks.
    if (writes_iptc)
        result.arguments.emplace_back("-IPTC:CodedCharacterSet=UTF8");
    for (auto const& argument : tags.arguments) {
        if (!escape) {
            result.arguments.push_back(argument);
            continue;
        }
        auto [tag, value] = split_assignment(argument);
        result.arguments.push_back(assignment(tag, escaped(value)));
    }

    result.truncated = std::move(tags.truncated);
    result.written_fields = std::move(tags.written_fields);
    std::ranges::sort(result.written_fields);
    auto duplicates = std::ranges::unique(result.written_fields);
    result.written_fields.erase(duplicates.begin(), duplicates.end());
    return result;
}

bool has_backup_beside(std::vector<std::filesystem::path> const& targets)
{
    for (auto const& target : targets) {
        auto name = target.filename().native();
        auto backup_name = is_valid_utf8(name) && !name.empty() ? name + "_original" : std::string("image_original");
        std::error_code error;
        if (std::filesystem::exists(target.parent_path() / backup_name, error))
            return true;
    }
    return false;
}

std::filesystem::path exiftool_temporary_of(std::filesystem::path const& target)
{
    auto name = target.filename().native();
    return target.parent_path() / (name + std::string(exiftool_temporary_suffix));
}

bool reports_created(std::string_view output)
{
    while (!output.empty()) {
        auto end = output.find('\n');
        if (trim(output.substr(0, end)) == "1 image files created")
            return true;
        if (end == std::string_view::npos)
            break;
        output.remove_prefix(end + 1);
    }
    return false;
}

WritesInProgress& WritesInProgress::of_this_program()
{
    static WritesInProgress writes;
    return writes;
}

WritesInProgress::Claim::~Claim()
{
    {
        std::scoped_lock lock(m_writes->m_mutex);
        for (auto const& target : m_targets) {
            auto queue = m_writes->m_queues.find(target);
            if (queue == m_writes->m_queues.end())
                continue;
            std::erase(queue->second, m_number);
            if (queue->second.empty())
                m_writes->m_queues.erase(queue);
        }
    }
    m_writes->m_released.notify_all();
}

WritesInProgress::Claim WritesInProgress::claim(std::vector<std::filesystem::path> const& targets)
{
    std::set<std::string> names;
    for (auto const& target : targets)
        names.insert(target.native());
    std::unique_lock lock(m_mutex);
    auto const number = ++m_claims_made;
    for (auto const& name : names)
        m_queues[name].push_back(number);
    // Waiting lets the lock go: only the queues are guarded, and only while they change.
    m_released.wait(lock, [&] { return std::ranges::all_of(names, [&](std::string const& name) { return m_queues.at(name).front() == number; }); });
    return Claim(*this, number, std::move(names));
}

std::size_t WritesInProgress::claims_on(std::filesystem::path const& target)
{
    std::scoped_lock lock(m_mutex);
    auto queue = m_queues.find(target.native());
    return queue == m_queues.end() ? 0 : queue->second.size();
}

Result<WriteMetadataResult> write_metadata(ExifTool& exiftool, WriteMetadataInput const& input, std::vector<std::filesystem::path> const& targets)
{
    auto built = build_write_args(input);
    if (!built)
        return std::unexpected(built.error());
    // Claimed before the photos are opened: a write waiting for its turn must read the file the
    // write before it put in place, not the one that write replaced.
    auto claim = WritesInProgress::of_this_program().claim(targets);
    std::vector<OpenPhoto> photos;
    for (auto const& target : targets) {
        auto photo = open_photo_file(target);
        if (!photo)
            return fail("Cannot write " + photo.error());
        photos.push_back(std::move(*photo));
    }
    for (auto const& photo : photos) {
        if (auto written = write_photo(exiftool, built->arguments, photo); !written)
            return std::unexpected(written.error());
    }
    return WriteMetadataResult { std::move(built->written_fields), has_backup_beside(targets), std::move(built->truncated) };
}

} // namespace velmora::metadata
