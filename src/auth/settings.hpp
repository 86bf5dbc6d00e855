#pragma once
// The native sign-in settings and the sign-in configuration the interface asks for. There is no
// settings file: each value comes from its environment variable, else the value fixed at build
// time, else a fallback, and is read afresh on every use so a changed environment applies at the
// next call. Any thread.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::auth {

struct DesktopAuthConfig {
    std::string auth_url;
    std::string sign_in_url;
    std::string protocol; // the URL scheme followed by ":", e.g. "nimbra:"
    std::string redirect_url; // protocol + "//auth/callback"
    std::string brand_name;
};

// The brand name (also the window title): BRAND_NAME, else the build's, else "Velmora".
[[nodiscard]] std::string brand_name();

// The current configuration. Fails with "VL_DESKTOP_APP_PROTOCOL must be set" when neither the
// environment nor the build gives a scheme, or with the app-protocol text when it is not a valid
// scheme name.
[[nodiscard]] Result<DesktopAuthConfig> desktop_auth_config();

// {authUrl, signInUrl, protocol, redirectUrl, brandName}
[[nodiscard]] OrderedJson to_json(DesktopAuthConfig const& config);

// The sign-in page with `redirect_url` set to the percent-encoded redirect URL and `state` to
// `state` (percent-encoded too), which the service returns in the callback.
[[nodiscard]] std::string sign_in_page_url(DesktopAuthConfig const& config, std::string_view state);

} // namespace velmora::auth
