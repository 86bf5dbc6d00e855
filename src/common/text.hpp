#pragma once
// Small text helpers shared by every concern. Pure functions; any thread.
#include <string>
#include <string_view>

namespace velmora {

// Removes ASCII white space (space, tab, CR, LF, FF, VT) at both ends.
[[nodiscard]] std::string_view trim(std::string_view text);

// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The longest start of `text` within `max_bytes` that ends on a whole character (of valid UTF-8;
// other bytes are cut at `max_bytes`).
[[nodiscard]] std::string_view cut_to_whole_characters(std::string_view text, std::size_t max_bytes);

// Replaces every ill-formed UTF-8 sequence by U+FFFD, so the text can travel in JSON.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// The bytes as valid text that tells any two byte strings apart: every byte outside a well-formed
// UTF-8 sequence, and every "%", is written as "%XX" (upper-case hex), the rest as it is.
[[nodiscard]] std::string escape_invalid_utf8(std::string_view bytes);

// The system's text for an errno value ("No such file or directory").
[[nodiscard]] std::string system_error_text(int error);

} // namespace velmora
