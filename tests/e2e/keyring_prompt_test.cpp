// The keyring's questions as a user without an unlocked keyring meets them: the app's private
// session bus starts gnome-keyring on demand with no keyring at all, so storing the session makes
// it ask (through the real prompter, on the app's own X server) to create one. A watcher on the
// bus counts every question the keyring puts to the prompter and answers each with Escape, as a
// user pressing Cancel would.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;

constexpr char const* prompter_service = "/usr/share/dbus-1/services/org.gnome.keyring.SystemPrompter.service";
constexpr char const* keyring_service = "/usr/share/dbus-1/services/org.freedesktop.secrets.service";

// Counts the keyring's questions on the app's bus and cancels each one; stopped with its
// process group when it goes.
class KeyringQuestionCanceller {
public:
    explicit KeyringQuestionCanceller(RunningApp const& app) : m_log(app.folder() / "keyring-questions")
    {
        std::string const script = "dbus-monitor \"interface='org.gnome.keyring.internal.Prompter',member='PerformPrompt'\" > "
            + velmora::testing::shell_quoted(m_log.string())
            + " 2>/dev/null & while :; do if xdotool search --class gcr-prompter >/dev/null 2>&1; then"
              " sleep 0.5; xdotool key Escape 2>/dev/null; fi; sleep 0.2; done";
        auto environment = app.environment();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            for (auto const& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            ::execlp("sh", "sh", "-c", script.c_str(), nullptr);
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
    }
    ~KeyringQuestionCanceller()
    {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    KeyringQuestionCanceller(KeyringQuestionCanceller const&) = delete;
    KeyringQuestionCanceller& operator=(KeyringQuestionCanceller const&) = delete;

    // The questions asked so far (the monitor writes each call as it passes).
    int questions() const
    {
        auto log = velmora::testing::read_text(m_log);
        int count = 0;
        for (auto at = log.find("member=PerformPrompt"); at != std::string::npos; at = log.find("member=PerformPrompt", at + 1))
            ++count;
        return count;
    }

private:
    std::filesystem::path m_log;
    int m_pid = -1;
};

// Waits until the session commands queued before this call have ended (they run one at a time,
// in call order): a keychain question they asked has been answered by then.
Json session_after_pending_saves(RunningApp& app)
{
    return velmora::testing::invoke(app, "get_auth_session").value_or(Json("get_auth_session failed"));
}

TEST(KeyringQuestions, ACancelledQuestionIsAskedOnceAndNotAgainAtTheNextStart)
{
    if (!std::filesystem::exists(prompter_service) || !std::filesystem::exists(keyring_service))
        GTEST_SKIP() << "needs gnome-keyring and its prompter on the session bus";
    START_STAND_IN_CASE(opening, "xdotool dbus-monitor",
        { .sign_in = false, .adjust = [](velmora::testing::AppOptions& options) {
             options.keyring = false;
             options.own_display = true;
         } });
    auto& app = *opening.app;
    KeyringQuestionCanceller canceller(app);
    auto session_file = app.folder() / "data" / "com.velmora.desktop" / "auth-session.json";

    auto signed_in = velmora::testing::sign_in(app, *opening.stand_in);
    ASSERT_TRUE(signed_in) << signed_in.error();
    auto session = session_after_pending_saves(app);
    ASSERT_TRUE(session["jwt"].is_string()) << velmora::dump_json(session) << app.standard_error();
    EXPECT_EQ(canceller.questions(), 1) << "storing the session asks to create a keyring";
    // Cancelled: the token falls back to the session file.
    auto stored = velmora::parse_json(velmora::testing::read_text(session_file));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ((*stored)["jwt"], session["jwt"]);

    // Saving the session again in this run asks nothing.
    auto saved = velmora::testing::invoke(app, "set_auth_jwt", { { "input", session } });
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    session_after_pending_saves(app);
    EXPECT_EQ(canceller.questions(), 1);

    // The next start finds the token in the file: it signs in and asks nothing, neither while
    // "Checking session..." nor when the checked session is saved again.
    ASSERT_TRUE(app.restart());
    ASSERT_TRUE(velmora::testing::wait_for_script(app, "return document.querySelector('.desktop-app') !== null", 30000))
        << app.standard_error();
    auto restored = session_after_pending_saves(app);
    EXPECT_EQ(restored["account"]["id"], "acc-ada") << velmora::dump_json(restored);
    EXPECT_EQ(canceller.questions(), 1);
    stored = velmora::parse_json(velmora::testing::read_text(session_file));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE((*stored)["jwt"].is_string()) << "the token stays in the file";
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
