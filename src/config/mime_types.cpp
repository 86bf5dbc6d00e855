/*
 * Two lookups for content types: a case-insensitive scan of a fixed extension list, and a match of
 * a file's leading bytes against fixed signatures. Both return views into static data, and nothing
 * when they do not recognise the input.
 */
#include "config/mime_types.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace velmora::config {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 27> extension_types { {
    { "html", "text/html" },
    { "htm", "text/html" },
    { "js", "text/javascript" },
    { "mjs", "text/javascript" },
    { "css", "text/css" },
    { "json", "application/json" },
    { "map", "application/json" },
    { "svg", "image/svg+xml" },
    { "ico", "image/vnd.microsoft.icon" },
    { "woff", "font/woff" },
    { "woff2", "font/woff2" },
    { "ttf", "font/ttf" },
    { "otf", "font/otf" },
    { "txt", "text/plain" },
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "gif", "image/gif" },
    { "webp", "image/webp" },
    { "tif", "image/tiff" },
    { "tiff", "image/tiff" },
    { "heic", "image/heic" },
    { "dng", "image/x-adobe-dng" },
    { "xmp", "application/rdf+xml" },
    { "pdf", "application/pdf" },
    { "wasm", "application/wasm" },
    { "webmanifest", "application/manifest+json" },
} };

// Shorter input gives a shorter substring, which never equals the prefix, so the result is false
// rather than an out-of-range read.
bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

} // namespace

std::optional<std::string_view> mime_type_for_extension(std::string_view extension)
{
    std::string lower(extension);
    // Each char passes through unsigned char because std::tolower on a negative char is undefined;
    // only ASCII letters change.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto const& [known, type] : extension_types) {
        if (known == lower)
            return type;
    }
    return std::nullopt;
}

std::optional<std::string_view> sniff_mime_type(std::string_view bytes)
{
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n"sv))
        return "image/png";
    if (starts_with(bytes, "\xFF\xD8\xFF"sv))
        return "image/jpeg";
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv))
        return "image/gif";
    // The size check comes first because substr(8, 4) throws when bytes holds fewer than eight
    // bytes.
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv)
        return "image/webp";
    // The sv suffix keeps the embedded zero bytes in the literal; a plain C string would give an
    // empty prefix that matches every input.
    if (starts_with(bytes, "\x00\x00\x01\x00"sv))
        return "image/vnd.microsoft.icon";
    if (starts_with(bytes, "wOFF"sv))
        return "font/woff";
    if (starts_with(bytes, "wOF2"sv))
        return "font/woff2";
    if (starts_with(bytes, "%PDF-"sv))
        return "application/pdf";
    if (starts_with(bytes, "\x00\x01\x00\x00"sv))
        return "font/ttf";
    if (starts_with(bytes, "OTTO"sv))
        return "font/otf";
    if (starts_with(bytes, "\0asm"sv))
        return "application/wasm";
    return std::nullopt;
}

} // namespace velmora::config
