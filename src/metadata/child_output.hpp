#pragma once
// Reading a child's standard output and standard error together, so a chatty child can never
// block on a full pipe while the other one is being waited for. Used by the one-shot runs (read
// until the child closes both) and by the long-lived process (read until its reply is complete,
// with a time limit).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "metadata/exiftool_runner.hpp"

namespace velmora::metadata {

enum class OutputEnd {
    complete, // `complete` said so while both pipes were open
    closed,   // at least one pipe reached its end (every open one is read to its end)
    timed_out,
    too_large, // the two outputs together passed `output_limit`
    failed,    // waiting on the pipes failed
};

struct OutputReading {
    // Standard output keeps at most this many bytes (plus the rest of the chunk that crossed it);
    // every byte is counted in `standard_output_length`.
    std::size_t keep_output_bytes = keep_all_output;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // What a child may print on both outputs together before the reading gives up on it, so a
    // child that prints for ever cannot take the program's memory with it.
    std::uint64_t output_limit = std::numeric_limits<std::uint64_t>::max();
    // Asked after every read while both pipes are open: true ends the reading.
    std::function<bool(ProcessOutput const&)> complete;
};

// Appends what `out_fd` and `err_fd` deliver to `output` until one of the ends above.
[[nodiscard]] OutputEnd read_child_output(int out_fd, int err_fd, ProcessOutput& output, OutputReading const& reading);

} // namespace velmora::metadata
