#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "auth/auth_test_support.hpp"
#include "auth/messages.hpp"
#include "auth/session.hpp"
#include "export/export_state.hpp"
#include "local_files/import_sources.hpp"
#include "local_files/messages.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;

// Every state file the program writes has a size past which the next start refuses to read it
// and sets it aside, with everything it held. Each writer is grown step by step until it refuses:
// the refusal changes nothing on disk, and the largest file it did write is read back whole at
// the next start, nothing set aside.
class StateFileCaps : public ::testing::Test {
protected:
    StateFileCaps() { m_env.set("XDG_DATA_HOME", m_data.path().string()); }

    fs::path app_data() const { return m_data.path() / "com.velmora.desktop"; }

    // The names in the data folder other than the state files themselves: what a read set aside.
    std::vector<std::string> set_aside() const
    {
        std::vector<std::string> found;
        for (auto const& name : testing::names_in(app_data())) {
            if (name.find("-unreadable-") != std::string::npos)
                found.push_back(name);
        }
        return found;
    }

    TempDir m_data;
    TempDir m_files;
    auth::testing::ScopedEnv m_env;
};

// One state file: a step that makes it larger (the writer's own way to change it), the text the
// writer refuses with, and a read as the next start makes it, giving how many steps it holds.
struct StateFileCase {
    char const* what;
    char const* file_name;
    std::uintmax_t cap;
    std::function<Status(int step)> grow;
    std::string refusal;
    std::function<Result<int>()> read_back;
};

TEST_F(StateFileCaps, NoWriterWritesAFileItsReaderWouldSetAside)
{
    // Remembered folders whose entries are as long as a path can make them: every byte of the
    // names a control character, which the file spells in six.
    std::string const filler(250, '\x01');
    fs::path deep = m_files.path();
    while (deep.native().size() < 3500)
        deep /= filler;
    fs::create_directories(deep);
    int const folders_per_pick = 64;
    local_files::LocalFileStore library;
    auto pick_folders = [&](int step) -> Status {
        std::vector<fs::path> picked;
        for (int i = 0; i < folders_per_pick; ++i) {
            auto folder = deep / (filler.substr(0, 240) + std::to_string(step * folders_per_pick + i));
            fs::create_directory(folder);
            picked.push_back(folder);
        }
        auto remembered = local_files::with_import_lock(library, [&] { return local_files::remember_selected_folders(library, picked, true); });
        if (!remembered)
            return fail(remembered.error());
        return {};
    };
    auto read_folders = [&]() -> Result<int> {
        local_files::LocalFileStore next_start;
        auto listed = local_files::list_import_sources(next_start);
        if (!listed)
            return fail(listed.error());
        return static_cast<int>(listed->size()) / folders_per_pick;
    };

    // An export history of records with long destination paths: one that takes most of the room
    // at once (each save writes the whole history), then smaller ones.
    exports::PersistedExportState history;
    auto const history_file = app_data() / "export-state.json";
    auto record_export = [&](int step) -> Status {
        std::size_t const path_length = step == 1 ? exports::max_export_state_file_bytes - 2 * 1024 * 1024 : 3 * 1024 * 1024;
        exports::append_export_record(history, "/photos/" + std::to_string(step) + ".jpg",
            { "local", std::nullopt, "natural", Json("max"), std::string(path_length, 'p'), std::nullopt, 1 });
        return exports::save_export_state(history_file, history);
    };
    auto read_history = [&]() -> Result<int> {
        exports::ExportStateStore store;
        auto state = exports::read_export_state(store, history_file);
        if (!state)
            return fail(state.error());
        return static_cast<int>(state->records.size());
    };

    // A session whose account (as the service returned it) grows.
    auto keychain = std::make_shared<auth::testing::FakeKeychainData>();
    auto const quiet = [](std::optional<std::string>) {};
    auth::DesktopAuthState signed_in(auth::testing::fake_keychain(keychain));
    auto account_of = [](int step) { return Json { { "id", "acc-1" }, { "bio", std::string(static_cast<std::size_t>(step) * 96 * 1024, 'b') } }; };
    auto sign_in = [&](int step) { return auth::set_auth_session(signed_in, { "tok-1", account_of(step) }, quiet); };
    auto read_session = [&]() -> Result<int> {
        auth::DesktopAuthState next_start(auth::testing::fake_keychain(keychain));
        auto session = auth::auth_session(next_start, quiet);
        if (!session)
            return fail(session.error());
        if (!session->account || !session->account->contains("bio"))
            return 0;
        return static_cast<int>((*session->account)["bio"].get<std::string>().size() / (96 * 1024));
    };

    StateFileCase const cases[] = {
        { "remembered folders", "import-sources.json", local_files::max_import_sources_file_bytes, pick_folders,
            local_files::messages::too_many_folders, read_folders },
        { "the export history", "export-state.json", exports::max_export_state_file_bytes, record_export, exports::export_history_full,
            read_history },
        { "the session", "auth-session.json", auth::max_session_file_bytes, sign_in,
            std::string(auth::messages::save_session_failed) + std::string(auth::messages::session_too_large), read_session },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const file = app_data() / c.file_name;
        int step = 1;
        Status grown;
        for (; step < 1000; ++step) {
            grown = c.grow(step);
            if (!grown)
                break;
            // A writer that lost its check would grow on for as long as the loop lets it, each
            // save writing the whole file again: stop at the first file past the cap instead.
            std::error_code unknown;
            auto const written = fs::file_size(file, unknown);
            ASSERT_FALSE(!unknown && written > c.cap) << "the writer wrote " << written << " bytes, past the cap of " << c.cap;
        }
        ASSERT_FALSE(grown) << "the writer never refused";
        ASSERT_GT(step, 1) << "the writer refused even a small file";
        EXPECT_EQ(grown.error(), c.refusal);
        auto const kept = read_text(file);
        EXPECT_LE(kept.size(), c.cap);
        EXPECT_GT(kept.size(), c.cap / 2) << "the file filled most of its room before the writer refused";

        auto read = c.read_back();
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, step - 1) << "everything written before the refusal is read back";
        EXPECT_TRUE(set_aside().empty()) << set_aside().front();
        EXPECT_EQ(read_text(file), kept);
    }
}

// A refused pick leaves the library as it was: the folders it held stay, with their settings,
// and none of the refused ones is remembered, in memory or in the file.
TEST_F(StateFileCaps, ARefusedPickOfFoldersRemembersNoneOfThem)
{
    std::string const filler(250, '\x01');
    fs::path deep = m_files.path();
    while (deep.native().size() < 3500)
        deep /= filler;
    auto const kept_folder = deep / "kept";
    fs::create_directories(kept_folder);
    local_files::LocalFileStore library;
    auto pick = [&](std::vector<fs::path> const& folders, bool recursive) {
        return local_files::with_import_lock(library, [&] { return local_files::remember_selected_folders(library, folders, recursive); });
    };
    ASSERT_TRUE(pick({ kept_folder }, false));
    auto const file = app_data() / "import-sources.json";
    auto const before = read_text(file);

    // Far more than fit, the folder already known among them with its recursion changed.
    std::vector<fs::path> many { kept_folder };
    for (int i = 0; i < 1000; ++i) {
        many.push_back(deep / (filler.substr(0, 240) + std::to_string(i)));
        fs::create_directory(many.back());
    }
    auto refused = pick(many, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), local_files::messages::too_many_folders);
    EXPECT_EQ(read_text(file), before);
    auto listed = local_files::list_import_sources(library);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().root, kept_folder);
    EXPECT_FALSE(listed->front().recursive);

    // The library still takes a pick that fits.
    auto const another = m_files.path() / "another";
    fs::create_directory(another);
    ASSERT_TRUE(pick({ another }, false));
    listed = local_files::list_import_sources(library);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2u);
}

} // namespace
} // namespace velmora
