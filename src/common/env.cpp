/*
 * Resolves each setting in three tiers: a usable environment value, then the build-time value,
 * then the fallback, each one trimmed.
 */
#include "common/env.hpp"

#include <cstdlib>

#include "common/text.hpp"

namespace velmora {

std::optional<std::string> env_text(char const* variable)
{
    char const* raw = std::getenv(variable);
    // Text that is not valid UTF-8 counts as unset, as does text that is blank after trimming.
    if (raw == nullptr || !is_valid_utf8(raw))
        return std::nullopt;
    auto trimmed = trim(raw);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::string env_value(char const* variable, std::string_view build_value, std::string_view fallback)
{
    if (auto from_environment = env_text(variable))
        return *from_environment;
    if (auto built = trim(build_value); !built.empty())
        return std::string(built);
    return std::string(trim(fallback));
}

} // namespace velmora
