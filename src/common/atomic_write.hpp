#pragma once
// Atomic replacement of a small state file: the bytes go to a sibling temporary file named
// "<file>.tmp-<pid>", reach the disk, and are renamed over the target. A crash therefore leaves
// the old file or the new one, never an empty or half-written one. Any thread; the caller
// serialises writes to one target.
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/result.hpp"

namespace velmora {

// The error texts differ per state file; each caller passes its own. Each prefix is followed by
// the cause.
struct AtomicWriteTexts {
    std::string missing_file_name = "Persistence path is missing a file name";
    std::string write_failed = "Failed to write temporary persistence file: ";
    std::string secure_failed = "Failed to write temporary persistence file: ";
    std::string replace_failed = "Failed to replace persistence file: ";
};

// Writes `bytes` to `target`. The temporary file is created with `mode` from the start (so a
// secret never sits in a readable file), a stale temporary file of an earlier process with the
// same id is replaced, and the temporary file is removed when any step fails.
[[nodiscard]] Status write_file_atomically(std::filesystem::path const& target, std::string_view bytes,
    AtomicWriteTexts const& texts, mode_t mode = 0644);

// The temporary sibling's path for `target`, or nothing when the target has no usable file name.
[[nodiscard]] Result<std::filesystem::path> temporary_sibling(std::filesystem::path const& target);

} // namespace velmora
