#pragma once
// The registry of every native command the page may call: each concern contributes its own
// commands; the two blob-URL notices live here because nothing native backs them.
#include <vector>

#include "app/command.hpp"

namespace velmora::app {

[[nodiscard]] std::vector<CommandSpec> command_table();

} // namespace velmora::app
