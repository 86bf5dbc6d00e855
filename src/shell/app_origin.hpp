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
// Where the page's bridge posts command requests and asks for events, under the app's own origin.
// No interface file has these names (the asset table holds the built interface only).
inline constexpr std::string_view page_request_path = "/.velmora/command";
inline constexpr std::string_view page_events_path = "/.velmora/events";

} // namespace velmora::shell
