#pragma once
// The page scripts embedded at build time (scripts/*.js). Any thread.
#include <string_view>

namespace velmora::shell {

// The page's command object (default script world, top frame).
[[nodiscard]] std::string_view page_api_script();

// The bridge to the native command handler (private script world, top frame); its placeholders
// are filled by the shell before injection.
[[nodiscard]] std::string_view bridge_script();

} // namespace velmora::shell
