#pragma once
// The native commands of this concern: thin wrappers that read arguments, call the concern's free
// functions and format the result.
#include <vector>

#include "app/command.hpp"

namespace velmora::auth {

[[nodiscard]] std::vector<app::CommandSpec> command_specs();

} // namespace velmora::auth
