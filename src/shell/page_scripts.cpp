/*
 * Returns the two scripts linked in as byte arrays, as views over static data. The length comes
 * from each size symbol, not from a terminator.
 */
#include "shell/page_scripts.hpp"

#include <cstddef>

extern "C" {
extern char const velmora_page_api_js[];
extern std::size_t const velmora_page_api_js_size;
extern char const velmora_bridge_js[];
extern std::size_t const velmora_bridge_js_size;
}

namespace velmora::shell {

std::string_view page_api_script() { return { velmora_page_api_js, velmora_page_api_js_size }; }

std::string_view bridge_script() { return { velmora_bridge_js, velmora_bridge_js_size }; }

} // namespace velmora::shell
