/*
 * Builds the sign-in state around a keychain: a Secret Service store under the app identifier and
 * a fixed account, or one passed in.
 */
#include "auth/auth_state.hpp"

#include "common/app_dirs.hpp"

namespace velmora::auth {

namespace {
constexpr char const* keychain_account = "auth-jwt";
}

DesktopAuthState::DesktopAuthState()
    : m_keychain(make_secret_service_store(app_identifier, keychain_account))
{
}

DesktopAuthState::DesktopAuthState(std::unique_ptr<CredentialStore> keychain)
    : m_keychain(std::move(keychain))
{
}

} // namespace velmora::auth
