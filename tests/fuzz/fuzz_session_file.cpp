// The session file edited by hand, loaded as the first sign-in command of a run loads it (with a
// keychain that refuses, so a token in the file stays there and is written back; a file that is
// no session is set aside).
#include "auth/session.hpp"
#include "fuzz_support.hpp"

using namespace velmora;

namespace {

class RefusingKeychain final : public auth::CredentialStore {
public:
    Status store(std::string const&) override { return fail("no keychain while fuzzing"); }
    Result<std::optional<std::string>> read() override { return std::optional<std::string> {}; }
    Result<auth::Removal> remove() override { return auth::Removal::NotFound; }
    void stop_asking() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    (void)fuzzing::private_folder();
    static auto const file = auth::auth_session_path();
    if (!file)
        std::abort();
    fuzzing::write_file(*file, data, size);
    auth::DesktopAuthState state(std::make_unique<RefusingKeychain>());
    (void)auth::auth_session(state, [](std::optional<std::string>) {});
    // A file that is no session is set aside under a new name each time; thousands of them in
    // one second would leave no name free for the next.
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(file->parent_path(), ignored)) {
        if (entry.path().filename().string().starts_with("auth-session-unreadable-"))
            std::filesystem::remove(entry.path(), ignored);
    }
    return 0;
}
