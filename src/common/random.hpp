#pragma once
// Random identifiers from the system's cryptographic generator (OpenSSL). Any thread.
#include <string>

#include "common/result.hpp"

namespace velmora {

// A random version-4 UUID in lower-case hyphenated form (36 characters).
[[nodiscard]] Result<std::string> random_uuid_v4();

} // namespace velmora
