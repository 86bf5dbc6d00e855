#pragma once
// Writing one exported file into the destination folder without ever following a link planted
// there: the bytes go to a new temporary file in the folder (a short name of its own, so the
// longest name that fits the folder still exports), opened exclusively, and are renamed
// into place — without replacing anything when overwriting is off, so "skipped" keeps its meaning
// even when a file appears meanwhile. Any thread.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace velmora::exports {

enum class Overwrite {
    No,
    Yes,
};

enum class WriteOutcome {
    Written,
    AlreadyExists,
};

[[nodiscard]] Result<WriteOutcome> write_export_file(std::filesystem::path const& target, std::string_view bytes, Overwrite overwrite);

} // namespace velmora::exports
