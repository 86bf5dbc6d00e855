// The keychain on the Linux desktop: the Secret Service (gnome-keyring, KWallet, KeePassXC...)
// through libsecret's synchronous calls, which run their own main context and may block for as long
// as the keyring's unlock prompt is open; so they are called from the pool for blocking work, never
// from the main thread. Errors carry D-Bus causes, never the password.
#include <libsecret/secret.h>

#include "auth/credential_store.hpp"

namespace velmora::auth {
namespace {

// One generic password per service and account; the same attributes `secret-tool` uses, so a
// user can inspect or remove the item by hand.
SecretSchema const* generic_password_schema()
{
    static SecretSchema const schema = [] {
        SecretSchema built {};
        built.name = "org.freedesktop.Secret.Generic";
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        built.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return built;
    }();
    return &schema;
}

// Takes ownership of a GError and turns it into a cause.
std::string take_error_text(GError* error, char const* fallback)
{
    if (error == nullptr)
        return fallback;
    std::string text = error->message != nullptr ? error->message : fallback;
    g_error_free(error);
    return text;
}

class SecretServiceStore final : public CredentialStore {
public:
    SecretServiceStore(std::string service, std::string account)
        : m_service(std::move(service))
        , m_account(std::move(account))
        , m_label(m_service + " (" + m_account + ")")
    {
    }

    Status store(std::string const& secret) override
    {
        GError* error = nullptr;
        gboolean stored = secret_password_store_sync(generic_password_schema(), SECRET_COLLECTION_DEFAULT,
            m_label.c_str(), secret.c_str(), nullptr, &error, "service", m_service.c_str(), "account",
            m_account.c_str(), nullptr);
        if (!stored || error != nullptr)
            return fail(take_error_text(error, "the keychain did not store the item"));
        return {};
    }

    Result<std::optional<std::string>> read() override
    {
        GError* error = nullptr;
        gchar* password = secret_password_lookup_sync(generic_password_schema(), nullptr, &error, "service",
            m_service.c_str(), "account", m_account.c_str(), nullptr);
        if (error != nullptr) {
            if (password != nullptr)
                secret_password_free(password);
            return fail(take_error_text(error, "the keychain could not be read"));
        }
        if (password == nullptr)
            return std::optional<std::string> {};
        std::optional<std::string> found(password);
        // Wipes the daemon's copy of the secret from our heap before freeing it.
        secret_password_free(password);
        return found;
    }

    Result<Removal> remove() override
    {
        GError* error = nullptr;
        gboolean removed = secret_password_clear_sync(generic_password_schema(), nullptr, &error, "service",
            m_service.c_str(), "account", m_account.c_str(), nullptr);
        if (error != nullptr)
            return fail(take_error_text(error, "the keychain did not remove the item"));
        return removed ? Removal::Removed : Removal::NotFound;
    }

private:
    std::string m_service;
    std::string m_account;
    std::string m_label;
};

} // namespace

std::unique_ptr<CredentialStore> make_secret_service_store(std::string service, std::string account)
{
    return std::make_unique<SecretServiceStore>(std::move(service), std::move(account));
}

} // namespace velmora::auth
