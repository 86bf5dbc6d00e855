/*
 * Checks that app_data_dir and webview_folders create the app's folders under XDG_DATA_HOME and
 * XDG_CACHE_HOME with private modes even under a zero umask. Folders that others can write are
 * tightened, a user's mode that others cannot write is kept, and a file standing where the folder
 * belongs is an error. The fixture redirects both variables into a temporary folder, sets the
 * umask to 0, and on teardown restores the umask and any earlier values.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

#include "common/app_dirs.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::TempDir;

// The XDG folders inside a private folder, and the widest umask, for one test.
class AppDirsTest : public ::testing::Test {
protected:
    AppDirsTest()
    {
        // Only variables that were set are saved; the destructor unsets both and re-sets only the
        // saved ones, so an unset variable stays unset.
        for (auto const* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
            if (char const* old = std::getenv(name))
                m_saved.emplace_back(name, old);
        }
        ::setenv("XDG_DATA_HOME", (m_dir / "home/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_dir / "home/cache").c_str(), 1);
        // umask returns the previous mask, which the destructor restores. With a mask of 0, every
        // 0700 seen must come from the code itself.
        m_umask = ::umask(0);
    }
    ~AppDirsTest() override
    {
        ::umask(m_umask);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
        for (auto const& [name, value] : m_saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

    TempDir m_dir;
    mode_t m_umask = 0;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(AppDirsTest, TheAppsOwnFoldersArePrivateUnderAnyUmask)
{
    auto const data = m_dir / "home/data";
    auto const cache = m_dir / "home/cache";
    struct Case {
        char const* shows;
        std::function<void()> before; // what exists before the app makes its folders
        std::vector<std::pair<fs::path, mode_t>> modes;
    };
    // A base folder the app creates is made 0700. An existing base folder keeps its mode (data
    // stays 0777 in the second case), while the app's own folders are always tightened.
    Case const cases[] = {
        { "nothing exists yet: the base folders are made private too", [] {},
            { { data, 0700 }, { data / app_identifier, 0700 }, { data / app_identifier / "webview", 0700 }, { cache, 0700 },
                { cache / app_identifier, 0700 }, { cache / app_identifier / "webview", 0700 } } },
        { "folders an earlier run made writable by all are made private",
            [&] {
                for (auto const& folder : { data / app_identifier / "webview", cache / app_identifier / "webview" }) {
                    fs::create_directories(folder);
                    fs::permissions(folder.parent_path(), fs::perms(0777));
                    fs::permissions(folder, fs::perms(0777));
                }
                fs::permissions(data, fs::perms(0777));
            },
            { { data, 0777 }, { data / app_identifier, 0700 }, { data / app_identifier / "webview", 0700 }, { cache / app_identifier, 0700 },
                { cache / app_identifier / "webview", 0700 } } },
        { "a mode the user chose that lets no one else write is kept",
            [&] {
                fs::create_directories(data / app_identifier);
                // 0750 lets the group read but not write, so it is left alone.
                fs::permissions(data / app_identifier, fs::perms(0750));
            },
            { { data / app_identifier, 0750 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // Each case starts with no home folder at all.
        fs::remove_all(m_dir / "home");
        c.before();
        auto app = app_data_dir();
        ASSERT_TRUE(app) << app.error();
        EXPECT_EQ(*app, data / app_identifier);
        auto webview = webview_folders();
        ASSERT_TRUE(webview) << webview.error();
        EXPECT_EQ(webview->data, data / app_identifier / "webview");
        EXPECT_EQ(webview->cache, cache / app_identifier / "webview");
        for (auto const& [folder, mode] : c.modes)
            EXPECT_EQ(mode_of(folder), mode) << folder;
    }
}

TEST_F(AppDirsTest, AFileWhereTheFolderBelongsFails)
{
    fs::create_directories(m_dir / "home/data");
    testing::write_text(m_dir / "home/data" / app_identifier, "not a folder");
    auto app = app_data_dir();
    ASSERT_FALSE(app);
    // The message appends the system error text for a path that is not a folder.
    EXPECT_EQ(app.error(), "Failed to create app data directory: Not a directory");
}

} // namespace
} // namespace velmora
