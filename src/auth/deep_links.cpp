#include "auth/deep_links.hpp"

namespace velmora::auth {

Status setup_deep_links(DesktopAuthState&, app::Platform&, std::span<std::string const>) { return {}; }

void handle_deep_link_args(DesktopAuthState&, app::Platform& platform, std::span<std::string const>)
{
    platform.focus_main_window();
}

} // namespace velmora::auth
