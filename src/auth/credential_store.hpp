#pragma once
// The keychain as sign-in sees it: one secret (the session token) under a fixed service and
// account. The desktop implementation talks to the Secret Service; tests use an in-memory fake.
// Calls block on the keychain daemon, for as long as a prompt (to create or unlock a keyring)
// stays open; sign-in calls them from the pool for blocking work, one at a time, never from the
// main thread.
//
// A keychain asks the user at most once per run: a prompt the user cancelled is not shown again
// at every later call, and "Checking session..." never waits on one after another. A call that
// would need a second question fails at once instead, and sign-in keeps the token in its session
// file.
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace velmora::auth {

enum class Removal {
    Removed,
    NotFound,
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Stores `secret` as the item's password, replacing an earlier one. Fails with the cause when
    // the keychain refuses (no keychain service, the user cancelled its prompt, locked and asking
    // no more in this run, ...).
    [[nodiscard]] virtual Status store(std::string const& secret) = 0;

    // The item's password, nothing when there is no item, or the cause of a failure (locked and
    // not unlocked, ...).
    [[nodiscard]] virtual Result<std::optional<std::string>> read() = 0;

    // Deletes the item. A missing item is `Removal::NotFound`, not an error. Never asks the user.
    [[nodiscard]] virtual Result<Removal> remove() = 0;

    // Asks the user nothing more in this run, not even the one question: for a run that finds the
    // token in the session file, because the user declined the keychain in an earlier run. The
    // keychain is still used when it is open.
    virtual void stop_asking() = 0;
};

// The desktop keychain (Secret Service through libsecret): one generic password whose attributes
// are `service` and `account`. Connects lazily, on the first call.
[[nodiscard]] std::unique_ptr<CredentialStore> make_secret_service_store(std::string service, std::string account);

} // namespace velmora::auth
