#pragma once
// Errors as values: every fallible function returns Result<T>, whose error is the sentence a user
// or caller sees. Nothing here throws.
#include <expected>
#include <string>

namespace velmora {

template <typename T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message)
{
    return std::unexpected<std::string>(std::move(message));
}

} // namespace velmora
