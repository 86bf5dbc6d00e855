#pragma once
// The program's arguments as they travel to the primary instance. GApplication runs its option
// parser over the command line before handing it over, and that parser drops a "--" after other
// arguments; so the arguments are packed into one argument the parser leaves alone and unpacked
// by the primary, byte for byte. Pure functions; any thread.
#include <optional>
#include <string>
#include <vector>

namespace velmora::shell {

[[nodiscard]] std::string pack_launch_args(std::vector<std::string> const& args);

// The arguments packed by pack_launch_args, or nothing when `packed` is not such a package.
[[nodiscard]] std::optional<std::vector<std::string>> unpack_launch_args(std::string const& packed);

} // namespace velmora::shell
