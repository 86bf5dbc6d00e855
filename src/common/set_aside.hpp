#pragma once
// Keeping a state file the program cannot read out of its way, byte for byte: it is renamed in
// its own folder to "<stem>-unreadable-<local time><extension>" (for example
// "export-state-unreadable-2025-06-01-143005.json"), so the program can start afresh and the
// user still has every byte of the old file. Any thread; the caller serialises the loads of one file.
#include <chrono>
#include <filesystem>

#include "common/result.hpp"

namespace velmora {

// Renames `file` aside and returns its new path; a name already taken gets "-2", "-3", ... Fails
// with the system's text, and with "No such file or directory" when the file has gone meanwhile.
[[nodiscard]] Result<std::filesystem::path> set_aside_unreadable(std::filesystem::path const& file,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace velmora
