#pragma once
// Error texts of sign-in: the interface shows some of them and matches none, but they are the
// wording users and logs see, so they live in one place. Pure constants; any thread.
#include <string_view>

namespace velmora::auth::messages {

inline constexpr std::string_view protocol_missing = "VL_DESKTOP_APP_PROTOCOL must be set";
inline constexpr std::string_view protocol_invalid = "VL_DESKTOP_APP_PROTOCOL must be an app protocol such as velmora:";
inline constexpr std::string_view start_sign_in_failed = "Failed to start sign in: ";
inline constexpr std::string_view open_sign_in_failed = "Failed to open sign in URL: ";
// Follows the cause when no browser opened; the sign-in address comes last, so the interface can
// show it apart for the user to open by hand.
inline constexpr std::string_view open_sign_in_by_hand = ". Open this address in a browser to sign in: ";

inline constexpr std::string_view lock_account = "Failed to lock desktop auth account state";
inline constexpr std::string_view lock_loaded = "Failed to lock desktop auth load state";
inline constexpr std::string_view lock_callbacks = "Failed to lock desktop auth callback state";
inline constexpr std::string_view lock_jwt = "Failed to lock desktop auth JWT state";
inline constexpr std::string_view lock_sign_in = "Failed to lock desktop auth sign-in state";
inline constexpr std::string_view lock_payment_returns = "Failed to lock desktop payment return state";

inline constexpr std::string_view save_session_failed = "Failed to save desktop auth session: ";
inline constexpr std::string_view session_too_large = "the account and its token are larger than a session may be";
inline constexpr std::string_view session_missing_file_name = "Persistence path is missing a file name";
inline constexpr std::string_view write_temporary_failed = "Failed to write temporary desktop auth session: ";
inline constexpr std::string_view secure_temporary_failed = "Failed to secure temporary desktop auth session: ";
inline constexpr std::string_view replace_session_failed = "Failed to replace desktop auth session: ";
inline constexpr std::string_view clear_session_failed = "Failed to clear desktop auth session: ";
inline constexpr std::string_view read_session_failed = "Failed to read desktop auth session: ";
inline constexpr std::string_view parse_session_failed = "Failed to parse desktop auth session: ";
inline constexpr std::string_view sign_in_task_failed = "Sign-in task failed: ";
inline constexpr std::string_view session_task_failed = "Session task failed: ";
inline constexpr std::string_view remove_keychain_item_failed = "Failed to remove the saved session from the keychain: ";

} // namespace velmora::auth::messages
