// The keychain on the Linux desktop: the Secret Service (gnome-keyring, KWallet, KeePassXC...)
// through libsecret's synchronous calls, which run their own main context and may block for as long
// as the keyring's prompt is open; so they are called from the pool for blocking work, never
// from the main thread. Errors carry D-Bus causes, never the password.
//
// Before a call that could make the keyring ask the user (storing while the default keyring is
// missing or locked, reading an item that sits in a locked keyring), the store looks without
// asking; only the first such call of a run goes ahead. Deleting never asks.
#include <libsecret/secret.h>

#include <atomic>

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

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectRef = std::unique_ptr<T, ObjectUnref>;

struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

constexpr char const* asks_no_more = "the keyring is locked or missing, and this run asks no more";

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
        auto service = connect();
        if (!service)
            return fail(service.error());
        if (!default_keyring_open(service->get()) && !take_the_question())
            return fail(asks_no_more);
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
        auto found = find_item();
        if (!found)
            return fail(found.error());
        if (*found == Found::Nothing)
            return std::optional<std::string> {};
        if (*found == Found::Locked && !take_the_question())
            return fail(asks_no_more);
        GError* error = nullptr;
        gchar* password = secret_password_lookup_sync(generic_password_schema(), nullptr, &error, "service",
            m_service.c_str(), "account", m_account.c_str(), nullptr);
        if (error != nullptr) {
            if (password != nullptr)
                secret_password_free(password);
            return fail(take_error_text(error, "the keychain could not be read"));
        }
        if (password == nullptr) {
            // A cancelled unlock looks like no item at all.
            if (*found == Found::Locked)
                return fail("the keyring stayed locked");
            return std::optional<std::string> {};
        }
        std::optional<std::string> value(password);
        // Wipes the daemon's copy of the secret from our heap before freeing it.
        secret_password_free(password);
        return value;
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

    void stop_asking() override { m_may_ask = false; }

private:
    enum class Found {
        Nothing,
        Unlocked,
        Locked, // only in locked keyrings: reading it makes the keyring ask to unlock
    };

    // True for the one question of this run; false once it has been asked (or asking stopped).
    bool take_the_question() { return m_may_ask.exchange(false); }

    Result<ObjectRef<SecretService>> connect()
    {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (service == nullptr || error != nullptr) {
            if (service != nullptr)
                g_object_unref(service);
            return fail(take_error_text(error, "no Secret Service answered"));
        }
        return ObjectRef<SecretService>(service);
    }

    // Whether the default keyring exists and is unlocked, so that storing asks nothing. A service
    // that cannot tell counts as one that may ask.
    static bool default_keyring_open(SecretService* service)
    {
        GError* error = nullptr;
        ObjectRef<SecretCollection> keyring(
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
        if (error != nullptr) {
            g_error_free(error);
            return false;
        }
        return keyring != nullptr && !secret_collection_get_locked(keyring.get());
    }

    // Looks for the item without unlocking anything.
    Result<Found> find_item()
    {
        auto service = connect();
        if (!service)
            return fail(service.error());
        std::unique_ptr<GHashTable, HashTableUnref> attributes(secret_attributes_build(generic_password_schema(),
            "service", m_service.c_str(), "account", m_account.c_str(), nullptr));
        GError* error = nullptr;
        std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(service->get(), generic_password_schema(),
            attributes.get(), SECRET_SEARCH_ALL, nullptr, &error));
        if (error != nullptr)
            return fail(take_error_text(error, "the keychain could not be searched"));
        if (!items)
            return Found::Nothing;
        for (GList* item = items.get(); item != nullptr; item = item->next) {
            if (!secret_item_get_locked(SECRET_ITEM(item->data)))
                return Found::Unlocked;
        }
        return Found::Locked;
    }

    std::string m_service;
    std::string m_account;
    std::string m_label;
    std::atomic<bool> m_may_ask { true };
};

} // namespace

std::unique_ptr<CredentialStore> make_secret_service_store(std::string service, std::string account)
{
    return std::make_unique<SecretServiceStore>(std::move(service), std::move(account));
}

} // namespace velmora::auth
