#pragma once
// What a state file can have turned into that can never be read as one, for the suites of every
// state file: each case puts one such thing at a path, and checks that what was set aside is that
// same thing, untouched (the link still a link, the FIFO still a FIFO, no byte lost).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora::testing {

struct HostileStateFile {
    char const* shows;
    // The start of what the log says of it, after the file's own "Failed to ..." prefix.
    std::string reason;
    std::function<void(std::filesystem::path const&)> make;
    std::function<void(std::filesystem::path const& aside)> check_kept;
};

// `max_bytes` is the state file's size cap; a file one byte larger is among the cases.
std::vector<HostileStateFile> hostile_state_files(std::uintmax_t max_bytes);

// JSON arrays nested a million deep: parsed, it ended the program on a full stack at the first
// recursive walk over the value before nesting was limited.
std::string const& nested_million_deep();

} // namespace velmora::testing
