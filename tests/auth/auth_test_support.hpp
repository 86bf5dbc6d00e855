#pragma once
// Test helpers of sign-in: environment variables set for one test and restored afterwards, and an
// in-memory keychain whose refusals the test switches on.
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "auth/credential_store.hpp"

namespace velmora::auth::testing {

// Sets or unsets variables for the lifetime of the object. Starts by unsetting every sign-in
// setting, so the machine's own environment never leaks into a test.
class ScopedEnv {
public:
    ScopedEnv()
    {
        for (char const* name : { "VL_AUTH_URL", "VL_SIGN_IN_URL", "VL_DESKTOP_APP_PROTOCOL", "BRAND_NAME" })
            unset(name);
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;
    ~ScopedEnv()
    {
        for (auto const& [name, old] : m_saved) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void set(std::string const& name, std::string const& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    void unset(std::string const& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(std::string const& name)
    {
        if (m_saved.contains(name))
            return;
        char const* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> m_saved;
};

// What the fake keychain holds and how it behaves; shared between the test and the store.
struct FakeKeychainData {
    std::optional<std::string> secret;
    bool refuse_store = false;
    bool refuse_read = false;
    bool refuse_remove = false;
    int stores = 0;
    // Set once sign-in has told the keychain to ask the user nothing more in this run.
    bool asking_stopped = false;
};

class FakeKeychain final : public CredentialStore {
public:
    explicit FakeKeychain(std::shared_ptr<FakeKeychainData> data) : m_data(std::move(data)) {}

    Status store(std::string const& secret) override
    {
        if (m_data->refuse_store)
            return fail("keychain locked");
        m_data->secret = secret;
        ++m_data->stores;
        return {};
    }

    Result<std::optional<std::string>> read() override
    {
        if (m_data->refuse_read)
            return fail("keychain locked");
        return m_data->secret;
    }

    Result<Removal> remove() override
    {
        if (m_data->refuse_remove)
            return fail("keychain locked");
        if (!m_data->secret)
            return Removal::NotFound;
        m_data->secret.reset();
        return Removal::Removed;
    }

    void stop_asking() override { m_data->asking_stopped = true; }

private:
    std::shared_ptr<FakeKeychainData> m_data;
};

inline std::unique_ptr<CredentialStore> fake_keychain(std::shared_ptr<FakeKeychainData> const& data)
{
    return std::make_unique<FakeKeychain>(data);
}

} // namespace velmora::auth::testing
