#include "auth/session.hpp"

#include <iostream>
#include <system_error>

#include "app/args.hpp"
#include "auth/callbacks.hpp"
#include "auth/messages.hpp"
#include "common/app_dirs.hpp"
#include "common/atomic_write.hpp"
#include "common/read_file.hpp"
#include "common/set_aside.hpp"
#include "common/text.hpp"

namespace velmora::auth {
namespace {

constexpr char const* session_file_name = "auth-session.json";
constexpr std::string_view set_input_wanted = "a session object {jwt, account} or an array [jwt, account]";

Result<std::optional<std::string>> read_token_field(Json const& value)
{
    if (value.is_null())
        return std::optional<std::string> {};
    if (!value.is_string())
        return fail(app::invalid_type_reason(value, "a string"));
    return std::optional<std::string>(value.get<std::string>());
}

std::optional<Json> account_or_none(Json const& value)
{
    if (value.is_null())
        return std::nullopt;
    return value;
}

struct PersistedAuthSession {
    std::optional<std::string> jwt;
    std::optional<Json> account;
};

// What can never be a session file would otherwise fail, or hang, every session command at every
// start: it is set aside untouched (for the user to look at), and the run starts as if the file
// were not there. `why` says what is wrong with it; only the log is told.
Status set_aside_session_file(std::filesystem::path const& path, std::string const& why)
{
    auto aside = set_aside_unreadable(path);
    if (!aside)
        return fail(why + " (it could not be set aside: " + aside.error() + ")");
    std::cerr << "[desktop auth] " << why << "; the file was kept as " << to_valid_utf8(aside->native()) << "\n";
    return {};
}

// The whole file, or nothing when there is none (or it was set aside).
Result<std::optional<std::string>> read_session_file(std::filesystem::path const& path)
{
    auto read = read_state_file(path, max_session_file_bytes);
    if (!read)
        return fail(std::string(messages::read_session_failed) + read.error());
    if (read->found == StateFileRead::Found::Text)
        return std::optional<std::string>(std::move(read->text));
    if (read->found == StateFileRead::Found::Unusable) {
        if (auto aside = set_aside_session_file(path, std::string(messages::read_session_failed) + read->text); !aside)
            return fail(aside.error());
    }
    return std::optional<std::string> {};
}

Result<PersistedAuthSession> parse_persisted_session(std::string_view text)
{
    auto parsed = parse_json(text);
    if (!parsed)
        return fail(std::string(messages::parse_session_failed) + parsed.error());
    if (!parsed->is_object())
        return fail(std::string(messages::parse_session_failed) + app::invalid_type_reason(*parsed, "a session object"));
    PersistedAuthSession session;
    if (auto jwt = parsed->find("jwt"); jwt != parsed->end()) {
        auto token = read_token_field(*jwt);
        if (!token)
            return fail(std::string(messages::parse_session_failed) + token.error());
        session.jwt = std::move(*token);
    }
    if (auto account = parsed->find("account"); account != parsed->end())
        session.account = account_or_none(*account);
    return session;
}

std::optional<std::string> non_empty(std::optional<std::string> token)
{
    if (token && token->empty())
        return std::nullopt;
    return token;
}

Status store_state(DesktopAuthState& state, std::optional<std::string> token, std::optional<Json> account)
{
    auto stored_token = with_lock_or(state.jwt, messages::lock_jwt, [&](std::optional<std::string>& jwt) { jwt = std::move(token); });
    if (!stored_token)
        return stored_token;
    auto stored_account = with_lock_or(state.account, messages::lock_account, [&](std::optional<Json>& held) { held = std::move(account); });
    if (!stored_account)
        return stored_account;
    return with_lock_or(state.loaded, messages::lock_loaded, [](bool& loaded) { loaded = true; });
}

Status report_keychain_removal(PersistOutcome const& outcome)
{
    if (outcome.keychain_removal_error)
        return fail(std::string(messages::remove_keychain_item_failed) + *outcome.keychain_removal_error);
    return {};
}

} // namespace

Result<SetAuthJwtInput> parse_set_auth_jwt_input(Json const& value)
{
    SetAuthJwtInput input;
    if (value.is_object()) {
        if (auto jwt = value.find("jwt"); jwt != value.end()) {
            auto token = read_token_field(*jwt);
            if (!token)
                return fail(token.error());
            input.jwt = std::move(*token);
        }
        if (auto account = value.find("account"); account != value.end())
            input.account = account_or_none(*account);
        return input;
    }
    if (value.is_array()) {
        if (value.size() != 2)
            return fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(set_input_wanted));
        auto token = read_token_field(value[0]);
        if (!token)
            return fail(token.error());
        input.jwt = std::move(*token);
        input.account = account_or_none(value[1]);
        return input;
    }
    return fail(app::invalid_type_reason(value, set_input_wanted));
}

std::optional<std::string> account_id(std::optional<Json> const& account)
{
    if (!account || !account->is_object())
        return std::nullopt;
    auto id = account->find("id");
    if (id == account->end() || !id->is_string())
        return std::nullopt;
    return id->get<std::string>();
}

Result<std::filesystem::path> auth_session_path()
{
    auto dir = app_data_dir();
    if (!dir)
        return fail(dir.error());
    return *dir / session_file_name;
}

Result<PersistOutcome> persist_auth_session(CredentialStore& keychain, std::optional<std::string> const& token, std::optional<Json> const& account)
{
    auto path = auth_session_path();
    if (!path)
        return fail(path.error());

    PersistOutcome outcome;
    if (!token || token->empty()) {
        // Without a token nothing is kept, not even the account.
        auto removed = keychain.remove();
        if (!removed)
            outcome.keychain_removal_error = removed.error();
        std::error_code error;
        std::filesystem::remove(*path, error);
        if (error)
            return fail(std::string(messages::clear_session_failed) + error.message());
        return outcome;
    }

    OrderedJson file = OrderedJson::object();
    file["jwt"] = *token;
    file["account"] = account ? OrderedJson(*account) : OrderedJson(nullptr);
    // Measured with the token in the file, the most it can hold, and before the keychain is
    // touched: a file the next start would refuse to read is set aside there, and the session
    // with it, so such a session is refused now and the stored one stays.
    if (dump_json(file).size() > max_session_file_bytes)
        return fail(std::string(messages::save_session_failed) + std::string(messages::session_too_large));

    bool token_in_file = false;
    if (auto stored = keychain.store(*token); !stored) {
        token_in_file = true;
        std::cerr << "[desktop auth] The keychain refused the session token (" << stored.error()
                  << "); keeping it in the session file\n";
        // An older token still in the keychain would win over the file's at the next start.
        (void)keychain.remove();
    }
    if (!token_in_file)
        file.erase("jwt");

    AtomicWriteTexts texts {
        .missing_file_name = std::string(messages::session_missing_file_name),
        .write_failed = std::string(messages::write_temporary_failed),
        .secure_failed = std::string(messages::secure_temporary_failed),
        .replace_failed = std::string(messages::replace_session_failed),
    };
    if (auto written = write_file_atomically(*path, dump_json(file), texts, 0600); !written)
        return fail(std::string(messages::save_session_failed) + written.error());
    return outcome;
}

Status ensure_auth_jwt_loaded(DesktopAuthState& state)
{
    auto already = with_lock_or(state.loaded, messages::lock_loaded, [](bool& loaded) { return loaded; });
    if (!already)
        return fail(already.error());
    if (*already)
        return {};

    auto path = auth_session_path();
    if (!path)
        return fail(path.error());
    auto text = read_session_file(*path);
    if (!text)
        return fail(text.error());
    PersistedAuthSession stored;
    if (*text) {
        auto parsed = parse_persisted_session(**text);
        if (parsed)
            stored = std::move(*parsed);
        else if (auto aside = set_aside_session_file(*path, parsed.error()); !aside)
            return fail(aside.error());
    }

    auto file_token = non_empty(stored.jwt);
    // A token in the file means the user declined the keychain (or had none) when it was stored:
    // this run does not ask again, at start-up or later, and moves the token into the keychain
    // only once that needs no question (the user has unlocked or set up a keyring since).
    if (file_token)
        state.keychain().stop_asking();
    std::optional<std::string> keychain_token;
    if (auto read = state.keychain().read(); read)
        keychain_token = non_empty(std::move(*read));
    auto token = keychain_token ? keychain_token : file_token;

    // A token left in the file moves into the keychain as soon as the keychain takes it.
    if (file_token) {
        auto moved = persist_auth_session(state.keychain(), token, stored.account);
        if (!moved)
            return fail(moved.error());
    }
    return store_state(state, std::move(token), std::move(stored.account));
}

Status set_auth_session(DesktopAuthState& state, SetAuthJwtInput input, AccountListener const& tell_account)
{
    // The interface hands a session over once it has one (or gives it up): no callback is waited
    // for any longer, even if storing it fails below.
    end_pending_sign_in(state);
    auto persisted = persist_auth_session(state.keychain(), input.jwt, input.account);
    if (!persisted)
        return fail(persisted.error());
    tell_account(account_id(input.account));
    if (auto stored = store_state(state, std::move(input.jwt), std::move(input.account)); !stored)
        return stored;
    return report_keychain_removal(*persisted);
}

Result<DesktopAuthSession> auth_session(DesktopAuthState& state, AccountListener const& tell_account)
{
    if (auto loaded = ensure_auth_jwt_loaded(state); !loaded)
        return fail(loaded.error());
    auto token = with_lock_or(state.jwt, messages::lock_jwt, [](std::optional<std::string>& jwt) { return jwt; });
    if (!token)
        return fail(token.error());
    auto account = with_lock_or(state.account, messages::lock_account, [](std::optional<Json>& held) { return held; });
    if (!account)
        return fail(account.error());
    tell_account(account_id(*account));
    return DesktopAuthSession { std::move(*token), std::move(*account) };
}

Result<std::optional<std::string>> auth_jwt(DesktopAuthState& state)
{
    if (auto loaded = ensure_auth_jwt_loaded(state); !loaded)
        return fail(loaded.error());
    return with_lock_or(state.jwt, messages::lock_jwt, [](std::optional<std::string>& jwt) { return jwt; });
}

Status clear_auth_session(DesktopAuthState& state, AccountListener const& tell_account)
{
    end_pending_sign_in(state);
    tell_account(std::nullopt);
    auto persisted = persist_auth_session(state.keychain(), std::nullopt, std::nullopt);
    if (!persisted)
        return fail(persisted.error());
    if (auto stored = store_state(state, std::nullopt, std::nullopt); !stored)
        return stored;
    // Reported last: sign-out has removed everything it could, and the interface tells the user
    // to remove the keychain item by hand.
    return report_keychain_removal(*persisted);
}

} // namespace velmora::auth
