#pragma once
// Random identifiers from the system's cryptographic generator (OpenSSL). Any thread.
#include <cstddef>
#include <string>

#include "common/result.hpp"

namespace velmora {

// A random version-4 UUID in lower-case hyphenated form (36 characters).
[[nodiscard]] Result<std::string> random_uuid_v4();

// `bytes` random bytes as lower-case hexadecimal (twice as many characters): safe as it stands in
// a URL's query, a file name or JSON.
[[nodiscard]] Result<std::string> random_hex(std::size_t bytes);

} // namespace velmora
