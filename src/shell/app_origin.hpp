#pragma once
// Where the interface is served from. The web view loads the embedded asset table under the app's
// own URI scheme; the page's origin is exactly `app_origin`, which the Nimbra service (and the
// local stand-in service of the browser flows) must echo in their CORS answers. No GTK here: any
// module or test may include it. Constant data; any thread.
#include <string_view>

namespace velmora::shell {

inline constexpr std::string_view app_scheme = "velmora";
inline constexpr std::string_view app_host = "app";
inline constexpr std::string_view app_origin = "velmora://app";

} // namespace velmora::shell
