#pragma once
// The signed-in session between runs: the token in the keychain and the account in the session
// file "auth-session.json" in the application data directory. The token goes into that file
// (mode 0600) only when the keychain refuses it (no keyring, or the user cancelled its prompt),
// and moves into the keychain at the next load that finds the keychain open; a run that finds it
// in the file never makes the keychain ask the user. The assistant bridge is told the account id through an
// `AccountListener` whenever a session is stored, loaded or cleared.
// The commands run on the pool for blocking work, one at a time in call order (the keychain may
// wait for an unlock prompt); no sign-in lock is held across a keychain or file call, so the
// main thread's callback queue never waits for them. The token is never logged.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "auth/auth_state.hpp"
#include "auth/credential_store.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::auth {

// Told the signed-in account's id (none when signed out or when the account has no text "id").
using AccountListener = std::function<void(std::optional<std::string>)>;

struct SetAuthJwtInput {
    std::optional<std::string> jwt;
    std::optional<Json> account; // none for an absent or null account
};

struct DesktopAuthSession {
    std::optional<std::string> jwt;
    std::optional<Json> account;
};

// Reads the `input` of set_auth_jwt: an object {jwt?, account?} or an array [jwt, account].
// Fails with the reason (the caller wraps it in the invalid-args text).
[[nodiscard]] Result<SetAuthJwtInput> parse_set_auth_jwt_input(Json const& value);

// The value under "id" when the account is an object and that value is text.
[[nodiscard]] std::optional<std::string> account_id(std::optional<Json> const& account);

// The session file's path; creates the application data directory.
[[nodiscard]] Result<std::filesystem::path> auth_session_path();

// A session holds a token and an account: a few kilobytes.
inline constexpr std::uintmax_t max_session_file_bytes = 1024 * 1024;

struct PersistOutcome {
    // Set when a sign-out could not delete the keychain item (a missing item is not a failure).
    // Everything else was removed; the caller reports it once it has cleared what it can.
    std::optional<std::string> keychain_removal_error;
};

// Stores the session: a non-empty token goes to the keychain (or, when it refuses, into the file)
// and the account into the file; no token removes the keychain item and the file. Fails with the
// save or clear texts; the keychain refusing to store is not a failure.
[[nodiscard]] Result<PersistOutcome> persist_auth_session(CredentialStore& keychain,
    std::optional<std::string> const& token, std::optional<Json> const& account);

// Takes the stored session into `state` once per run (a no-op when already loaded). What can
// never be a session file (a link, a FIFO, a device, a folder, more than
// `max_session_file_bytes`, content that is not a session object of the right types) is set
// aside and the run starts without the file; a token in the keychain still counts. Fails with
// the read text (a read that may work later) or with the set-aside failure, or the save text
// when moving a token out of the file fails; the state then stays unloaded so the next call tries
// again.
[[nodiscard]] Status ensure_auth_jwt_loaded(DesktopAuthState& state);

// set_auth_jwt: persists, tells the listener, then updates the state. When persisting fails,
// nothing else happens.
[[nodiscard]] Status set_auth_session(DesktopAuthState& state, SetAuthJwtInput input, AccountListener const& tell_account);

// get_auth_session: loads when needed and tells the listener the account again on every call.
[[nodiscard]] Result<DesktopAuthSession> auth_session(DesktopAuthState& state, AccountListener const& tell_account);

// get_auth_jwt
[[nodiscard]] Result<std::optional<std::string>> auth_jwt(DesktopAuthState& state);

// clear_auth_jwt: tells the listener first, removes what is stored, clears the state, and only
// then reports a keychain item that could not be deleted.
[[nodiscard]] Status clear_auth_session(DesktopAuthState& state, AccountListener const& tell_account);

} // namespace velmora::auth
