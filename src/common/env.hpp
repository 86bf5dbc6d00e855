#pragma once
// Native settings: read afresh on every use, so a changed environment takes effect at the next use.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The environment variable trimmed when it is set, valid text and not blank; else the build-time
// value trimmed when it is not blank; else the fallback trimmed. Pass "" for "no build-time value".
[[nodiscard]] std::string env_value(char const* variable, std::string_view build_value, std::string_view fallback);

// The environment variable trimmed when it is set, valid text and not blank.
[[nodiscard]] std::optional<std::string> env_text(char const* variable);

} // namespace velmora
