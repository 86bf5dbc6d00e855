#pragma once
// The sign-in state shared by the sign-in commands: the stored session as this run knows it, the
// queue of sign-in callbacks, the sign-in this process opened and waits for, the queue of payment
// returns (the other deep link the browser sends back), and the keychain they use.
// Created empty when the windowed application starts and alive until it exits. Each field has its
// own lock, held only to copy or store; no two are ever held at once. Any thread.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/credential_store.hpp"
#include "common/guarded.hpp"
#include "common/json.hpp"

namespace velmora::auth {

using Clock = std::chrono::steady_clock;

// A sign-in opened in the browser. Any web page can make the browser open a callback URL with a
// code of its choosing (someone else's account, or junk), so a callback counts only when it
// brings back `state`, the random value sent with this sign-in's address; it is kept in memory
// only, for this attempt.
struct PendingSignIn {
    std::string state;
    // The callback is waited for until then.
    Clock::time_point deadline;
};

class DesktopAuthState {
public:
    // Uses the desktop keychain.
    DesktopAuthState();
    // Uses `keychain` instead (tests).
    explicit DesktopAuthState(std::unique_ptr<CredentialStore> keychain);

    // The signed-in account as the service returned it (opaque), or none.
    Guarded<std::optional<Json>> account;
    // Whether the stored session has been taken over into this state.
    Guarded<bool> loaded;
    // Accepted sign-in callback URLs, oldest first.
    Guarded<std::vector<std::string>> callback_urls;
    // The session token, or none.
    Guarded<std::optional<std::string>> jwt;
    // The sign-in this process opened and still waits for; none when no sign-in is open.
    Guarded<std::optional<PendingSignIn>> pending_sign_in;
    // Accepted payment-return URLs (back from a checkout in the browser), oldest first.
    Guarded<std::vector<std::string>> payment_return_urls;

    [[nodiscard]] CredentialStore& keychain() { return *m_keychain; }

    // Replaces the keychain before the state is first used (tests that build the whole
    // application with its default states).
    void use_keychain(std::unique_ptr<CredentialStore> keychain) { m_keychain = std::move(keychain); }

private:
    std::unique_ptr<CredentialStore> m_keychain;
};

} // namespace velmora::auth
