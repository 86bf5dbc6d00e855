// A `nimbra:` callback URL, as a later launch hands it over to the running instance while a
// sign-in opened by this process waits for it; accepted URLs are drained with their codes.
#include <cstdlib>

#include "app/platform.hpp"
#include "auth/callbacks.hpp"
#include "auth/deep_links.hpp"
#include "fuzz_support.hpp"

using namespace velmora;

namespace {

// Platform whose calls do nothing and report success or empty selections, so no window or browser
// is touched.
class QuietPlatform final : public app::Platform {
public:
    void emit_event(std::string_view, OrderedJson, app::EventTarget) override {}
    Result<std::vector<std::filesystem::path>> pick_files(app::FileFilter const&, app::Selection) override { return {}; }
    Result<std::vector<std::filesystem::path>> pick_folders(app::Selection) override { return {}; }
    Status open_url(std::string const&) override { return {}; }
    void focus_main_window() override {}
};

// Keychain that refuses to store, holds nothing and reports nothing to remove.
class NoKeychain final : public auth::CredentialStore {
public:
    Status store(std::string const&) override { return fail("none"); }
    Result<std::optional<std::string>> read() override { return std::optional<std::string> {}; }
    Result<auth::Removal> remove() override { return auth::Removal::NotFound; }
    void stop_asking() override {}
};

} // namespace

// Runs once before any input: auth and sign-in addresses point at a local port, and any protocol
// override from the environment is cleared.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("VL_AUTH_URL", "http://127.0.0.1:9", 1);
    ::setenv("VL_SIGN_IN_URL", "http://127.0.0.1:9/sign-in", 1);
    ::unsetenv("VL_DESKTOP_APP_PROTOCOL");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string url(fuzzing::as_text(data, size));
    (void)auth::parse_auth_code(url, "nimbra:");

    QuietPlatform platform;
    auth::DesktopAuthState state(std::make_unique<NoKeychain>());
    auto now = auth::Clock::now();
    // A sign-in must be waiting, or the callback has nothing to complete.
    if (!auth::open_auth_sign_in(state, platform, now))
        std::abort();
    // Laid out like a launch's argv: program path first, then the URL.
    std::string const args[] = { "/usr/bin/velmora-desktop", url };
    auth::handle_deep_link_args(state, platform, args);
    auto results = auth::drain_auth_results(state);
    if (!results)
        std::abort();
    for (auto const& result : *results) {
        // Every accepted callback must carry a code and the URL exactly as given.
        if (result.auth_code.empty() || result.callback_url != url)
            std::abort();
    }
    return 0;
}
