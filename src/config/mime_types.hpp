#pragma once
// Content types by file extension and by a file's first bytes. Pure; any thread.
#include <optional>
#include <string_view>

namespace velmora::config {

// The MIME type of a file extension (without the dot, any case), or nothing when unknown.
[[nodiscard]] std::optional<std::string_view> mime_type_for_extension(std::string_view extension);

// The MIME type recognised from a file's leading bytes (images, fonts, archives, PDF), or nothing
// when the bytes do not tell or look like text.
[[nodiscard]] std::optional<std::string_view> sniff_mime_type(std::string_view bytes);

} // namespace velmora::config
