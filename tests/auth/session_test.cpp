/*
 * Checks how the desktop sign-in session persists across runs. set_auth_session puts the token in
 * the keychain when it can, and otherwise in auth-session.json beside the account. auth_session
 * and auth_jwt load it back, and clear_auth_session removes both. The account listener hears the
 * account id, or none, after each change that succeeds. A "run" is a fresh DesktopAuthState over
 * the same data folder and the same shared fake keychain, whose refuse flags make single calls
 * fail and whose asking_stopped flag records whether prompting was turned off. Session files that
 * are damaged or cannot be one are set aside under an auth-session-unreadable- name, and the run
 * goes on with the keychain's token alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "auth/session.hpp"
#include "auth_test_support.hpp"
#include "support/hostile_state_files.hpp"
#include "support/temp_dir.hpp"

namespace velmora::auth {
namespace {

using testing::FakeKeychainData;
using testing::ScopedEnv;
using velmora::testing::mode_of;
using velmora::testing::read_text;
using velmora::testing::TempDir;
using velmora::testing::write_text;

// A data directory of its own, a fake keychain, and a way to "restart": a new state reading the
// same directory and keychain.
class SessionPersistence : public ::testing::Test {
protected:
    // session_file() expects the file under this variable, so both must point at the same
    // temporary folder.
    SessionPersistence() { env.set("XDG_DATA_HOME", dir.path().string()); }

    // Every state built here shares the one keychain pointer: stored secrets outlive the "run"
    // while in-memory state does not.
    DesktopAuthState new_run() { return DesktopAuthState(testing::fake_keychain(keychain)); }
    std::filesystem::path session_file() const { return dir.path() / "com.velmora.desktop" / "auth-session.json"; }

    AccountListener listener()
    {
        // Records every id the code reports, including none on sign-out, in the order reported.
        return [this](std::optional<std::string> id) { told.push_back(std::move(id)); };
    }

    Result<DesktopAuthSession> load(DesktopAuthState& state) { return auth_session(state, listener()); }

    TempDir dir;
    ScopedEnv env;
    // Shared so the test body can flip the refuse flags and read the secret that every run sees.
    std::shared_ptr<FakeKeychainData> keychain = std::make_shared<FakeKeychainData>();
    std::vector<std::optional<std::string>> told;
    Json const account = Json { { "id", "acc-1" }, { "email", "a@example.test" } };
};

TEST_F(SessionPersistence, AWorkingKeychainKeepsTheTokenOutOfTheFile)
{
    auto state = new_run();
    ASSERT_TRUE(set_auth_session(state, { "tok-1", account }, listener()));
    // With the keychain working, the token lives only there and the file keeps just the account.
    EXPECT_EQ(keychain->secret, "tok-1");
    EXPECT_EQ(read_text(session_file()), R"({"account":{"email":"a@example.test","id":"acc-1"}})");
    // The file is owner-only because on a failing keychain it holds the token.
    EXPECT_EQ(mode_of(session_file()), 0600u);
    // One successful save reports the new account's id exactly once.
    EXPECT_EQ(told, (std::vector<std::optional<std::string>> { "acc-1" }));

    auto next_run = new_run();
    auto session = load(next_run);
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->jwt, "tok-1");
    EXPECT_EQ(session->account, account);
}

TEST_F(SessionPersistence, ARefusingKeychainKeepsTheTokenInTheFileUntilItWorksAgain)
{
    // Both storing and reading fail, so the token has nowhere to go but the file.
    keychain->refuse_store = true;
    keychain->refuse_read = true;
    auto state = new_run();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(set_auth_session(state, { "tok-1", account }, listener()));
    auto diagnostic = ::testing::internal::GetCapturedStderr();
    // The diagnostic about the refusal must never contain the token itself.
    EXPECT_EQ(diagnostic.find("tok-1"), std::string::npos);
    EXPECT_EQ(read_text(session_file()), R"({"jwt":"tok-1","account":{"email":"a@example.test","id":"acc-1"}})");
    EXPECT_EQ(mode_of(session_file()), 0600u);

    ::testing::internal::CaptureStderr();
    auto refused_again = new_run();
    // With reading still refused, the token comes from the file.
    auto session = load(refused_again);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->jwt, "tok-1");

    keychain->refuse_store = false;
    keychain->refuse_read = false;
    // Once the keychain works again, loading moves the token into it and rewrites the file without
    // the jwt key.
    auto working = new_run();
    session = load(working);
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->jwt, "tok-1");
    EXPECT_EQ(keychain->secret, "tok-1");
    EXPECT_EQ(read_text(session_file()), R"({"account":{"email":"a@example.test","id":"acc-1"}})");
}

// The user declined the keychain when the token went into the file: a later run does not ask
// again (the keychain is still used when it is open), while a run with the token in the keychain
// may be asked to unlock it.
TEST_F(SessionPersistence, ARunThatFindsTheTokenInTheFileStopsTheKeychainAsking)
{
    // The first save lands in the keychain, and a run that loads from the keychain keeps
    // prompting.
    auto state = new_run();
    ASSERT_TRUE(set_auth_session(state, { "tok-1", account }, listener()));
    auto in_keychain = new_run();
    ASSERT_TRUE(load(in_keychain));
    EXPECT_FALSE(keychain->asking_stopped);

    // From here saves fail, so tok-2 goes to the file. The save alone does not stop prompting;
    // only the next run that finds the token in the file does.
    keychain->refuse_store = true;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(set_auth_session(in_keychain, { "tok-2", account }, listener()));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(keychain->asking_stopped);
    auto in_file = new_run();
    ::testing::internal::CaptureStderr();
    auto session = load(in_file);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->jwt, "tok-2");
    EXPECT_TRUE(keychain->asking_stopped);
}

// An older token still in the keychain would otherwise win over the newer one in the file.
TEST_F(SessionPersistence, ARefusedTokenDoesNotLeaveAnOlderOneToComeBack)
{
    // The keychain already holds an older token when the new save is refused. Because the
    // keychain's token wins over the file's (see FileContentsAsTheyAreRead), old-token would come
    // back if it survived the refused save.
    keychain->secret = "old-token";
    keychain->refuse_store = true;
    auto state = new_run();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(set_auth_session(state, { "new-token", account }, listener()));
    (void)::testing::internal::GetCapturedStderr();

    keychain->refuse_store = false;
    auto next_run = new_run();
    auto session = load(next_run);
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->jwt, "new-token");
}

TEST_F(SessionPersistence, NoTokenRemovesWhatIsStoredAndKeepsTheAccountInMemoryOnly)
{
    auto state = new_run();
    ASSERT_TRUE(set_auth_session(state, { "tok-1", account }, listener()));
    // A null token removes both the keychain secret and the file. The account stays only in this
    // state, so the next run has neither.
    ASSERT_TRUE(set_auth_session(state, { std::nullopt, account }, listener()));
    EXPECT_FALSE(keychain->secret);
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    auto session = load(state);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->jwt);
    EXPECT_EQ(session->account, account);

    auto next_run = new_run();
    session = load(next_run);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->jwt);
    EXPECT_FALSE(session->account);
}

TEST_F(SessionPersistence, ClearingSucceedsWhenNothingIsStored)
{
    auto state = new_run();
    // Clearing with nothing stored still succeeds and still reports that no account is signed in.
    ASSERT_TRUE(clear_auth_session(state, listener()));
    EXPECT_EQ(told, (std::vector<std::optional<std::string>> { std::nullopt }));
    auto session = load(state);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->jwt);
}

TEST_F(SessionPersistence, AKeychainThatCannotDeleteIsReportedAfterEverythingElseIsCleared)
{
    auto state = new_run();
    ASSERT_TRUE(set_auth_session(state, { "tok-1", account }, listener()));
    // Removal from the keychain fails with the fake's "keychain locked" message. The file, the
    // listener and the in-memory token are all cleared before the error is returned.
    keychain->refuse_remove = true;
    auto cleared = clear_auth_session(state, listener());
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "Failed to remove the saved session from the keychain: keychain locked");
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_EQ(told.back(), std::nullopt);
    auto jwt = auth_jwt(state);
    ASSERT_TRUE(jwt);
    EXPECT_FALSE(*jwt);
}

TEST_F(SessionPersistence, AFailedSaveChangesNothingAndTellsNoOne)
{
    auto state = new_run();
    ASSERT_TRUE(set_auth_session(state, { "tok-1", account }, listener()));
    told.clear();
    // The data directory's parent is a file, so the directory cannot be created.
    write_text(dir / "not-a-dir", "");
    env.set("XDG_DATA_HOME", (dir / "not-a-dir").string());
    // Creating the data folder fails, so the save must leave the listener silent and the in-memory
    // token at tok-1.
    auto stored = set_auth_session(state, { "tok-2", Json { { "id", "acc-2" } } }, listener());
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().starts_with("Failed to create app data directory: ")) << stored.error();
    EXPECT_TRUE(told.empty());
    auto jwt = auth_jwt(state);
    ASSERT_TRUE(jwt);
    EXPECT_EQ(*jwt, "tok-1");
}

// Content that is not a session would otherwise fail every load of every run: the file is set
// aside byte for byte, as the other state files are, and the run starts without it.
TEST_F(SessionPersistence, ContentThatIsNotASessionIsSetAsideAndTheRunStartsWithoutIt)
{
    struct Case {
        char const* shows;
        std::string file;
        std::optional<std::string> keychain_token;
    };
    // Each case gives a file that cannot be a session, optionally with a token in the keychain.
    // The loaded token must equal the keychain's token, or be none, and the account must be none.
    // The folder must then hold exactly one entry: the set-aside copy, byte for byte.
    Case const cases[] {
        { "a token that is a number", R"({"jwt":5,"account":{"id":"acc-1"}})", std::nullopt },
        { "a token that is a list, beside a token in the keychain", R"({"jwt":["tok"]})", "chain" },
        { "a list instead of an object", R"([{"jwt":"tok"}])", std::nullopt },
        { "null", "null", std::nullopt },
        { "no JSON at all", "jwt=tok", "chain" },
        { "an empty file", "", std::nullopt },
        { "a string that is not UTF-8", "{\"jwt\":\"t\xff\"}", std::nullopt },
        { "arrays nested 100,000 deep", std::string(100000, '[') + std::string(100000, ']'), std::nullopt },
    };
    auto const folder = session_file().parent_path();
    std::filesystem::create_directories(folder);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        write_text(session_file(), c.file);
        keychain->secret = c.keychain_token;
        // A new run for each case, since a state loads the file only once.
        auto state = new_run();
        ::testing::internal::CaptureStderr();
        auto session = load(state);
        auto log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(session) << session.error();
        EXPECT_EQ(session->jwt, c.keychain_token);
        EXPECT_EQ(session->account, std::nullopt);
        EXPECT_NE(log.find("Failed to parse desktop auth session: "), std::string::npos) << log;
        EXPECT_FALSE(std::filesystem::exists(session_file()));
        std::vector<std::filesystem::path> aside;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(aside[0].filename().string().starts_with("auth-session-unreadable-")) << aside[0];
        EXPECT_EQ(read_text(aside[0]), c.file);

        // Loaded once per run, and the next run finds nothing left to set aside.
        EXPECT_TRUE(load(state));
        auto next_run = new_run();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(load(next_run));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // Removing the copy leaves the folder empty, so the next case's count of one holds again.
        std::filesystem::remove(aside[0]);
    }
}

TEST_F(SessionPersistence, WhatCanNeverBeASessionFileIsSetAsideAndTheRunStartsWithoutOne)
{
    auto const folder = session_file().parent_path();
    std::filesystem::create_directories(folder);
    // Each hostile entry builds a bad file shape at the session path, names the text expected in
    // the log, and checks what was set aside.
    for (auto const& hostile : velmora::testing::hostile_state_files(max_session_file_bytes)) {
        SCOPED_TRACE(hostile.shows);
        hostile.make(session_file());
        keychain->secret = "chain";
        auto state = new_run();
        ::testing::internal::CaptureStderr();
        auto session = load(state);
        auto log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(session) << session.error();
        // Setting the file aside does not discard the keychain's token.
        EXPECT_EQ(session->jwt, "chain") << "the keychain's token still counts";
        EXPECT_EQ(session->account, std::nullopt);
        EXPECT_NE(log.find(hostile.reason), std::string::npos) << log;

        std::vector<std::filesystem::path> aside;
        // Only entries with the set-aside prefix are counted.
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("auth-session-unreadable-"))
                aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        hostile.check_kept(aside[0]);
        // symlink_status is used so that a dangling link left at the path would still count as
        // existing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(session_file())));
        // The next session is stored as usual.
        ASSERT_TRUE(set_auth_session(state, { "tok-1", account }, listener()));
        auto next_run = new_run();
        EXPECT_TRUE(load(next_run));
        // remove_all also removes a set-aside entry that is a folder.
        std::filesystem::remove_all(aside[0]);
        std::filesystem::remove(session_file());
    }
}

TEST_F(SessionPersistence, FileContentsAsTheyAreRead)
{
    struct Case {
        char const* shows;
        char const* file;
        std::optional<std::string> keychain_token;
        std::optional<std::string> jwt;
        std::optional<Json> account;
    };
    // An empty token counts as none, whether it comes from the file or the keychain. A non-empty
    // keychain token wins over the file's, unknown keys are ignored, and both keys may be missing.
    Case const cases[] {
        { "an empty token in the file counts as none", R"({"jwt":"","account":{"id":"a"}})", std::nullopt, std::nullopt, Json { { "id", "a" } } },
        { "the keychain's token wins over the file's", R"({"jwt":"file","account":null})", "chain", "chain", std::nullopt },
        { "unknown keys are ignored and both keys are optional", R"({"extra":1})", std::nullopt, std::nullopt, std::nullopt },
        { "an empty keychain token counts as none", R"({"jwt":"file"})", "", "file", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        std::filesystem::create_directories(session_file().parent_path());
        write_text(session_file(), c.file);
        keychain->secret = c.keychain_token;
        auto state = new_run();
        auto session = load(state);
        ASSERT_TRUE(session) << session.error();
        EXPECT_EQ(session->jwt, c.jwt);
        EXPECT_EQ(session->account, c.account);
    }
}

TEST(AuthAccountId, OnlyATextIdOfAnObjectCounts)
{
    // Only a string id inside an object yields an id. A number id, a missing id, a bare string or
    // no account all yield none.
    EXPECT_EQ(account_id(Json { { "id", "acc" } }), "acc");
    EXPECT_EQ(account_id(Json { { "id", 5 } }), std::nullopt);
    EXPECT_EQ(account_id(Json { { "name", "x" } }), std::nullopt);
    EXPECT_EQ(account_id(Json("acc")), std::nullopt);
    EXPECT_EQ(account_id(std::nullopt), std::nullopt);
}

TEST(AuthSetInput, ReadsTheObjectAndTheTwoElementArrayAlike)
{
    // The object form ignores extra keys; the array form is positional, token then account.
    auto from_object = parse_set_auth_jwt_input(Json { { "jwt", "t" }, { "account", { { "id", "a" } } }, { "other", 1 } });
    auto from_array = parse_set_auth_jwt_input(Json::array({ "t", { { "id", "a" } } }));
    ASSERT_TRUE(from_object);
    ASSERT_TRUE(from_array);
    EXPECT_EQ(from_object->jwt, from_array->jwt);
    EXPECT_EQ(from_object->account, from_array->account);

    auto nulls = parse_set_auth_jwt_input(Json::array({ nullptr, nullptr }));
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->jwt);
    EXPECT_FALSE(nulls->account);

    // Refused inputs: a bare string, a one-element array, a three-element array, a number token,
    // and null.
    for (auto const& bad : { Json("t"), Json::array({ "t" }), Json::array({ "t", nullptr, 1 }), Json { { "jwt", 5 } }, Json(nullptr) }) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(parse_set_auth_jwt_input(bad));
    }
}

} // namespace
} // namespace velmora::auth
