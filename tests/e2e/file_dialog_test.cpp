// The real GTK folder dialog under Xvfb (no scripted answers): it opens in the home folder, never
// on "Recent", where a typed path leads nowhere; a path typed as a user would (Ctrl+L, the path,
// Enter) picks that folder; and the next dialog opens in the folder picked last.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/app_driver.hpp"
#include "support/shell_command.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;
using velmora::testing::run_shell;

// Starts a folder pick from the page; its outcome lands in window.__picked.
constexpr char const* start_folder_pick = R"js(
window.__picked = null;
window.__VELMORA__.invoke('pick_import_folders', {}).then(
  (value) => { window.__picked = { value }; },
  (error) => { window.__picked = { error: String(error) }; });
return true;
)js";

// The dialog once it is open and shows a folder (GTK settles on its folder a moment after it
// opens), or the last state seen.
Json dialog_when_open(RunningApp& app)
{
    Json dialog;
    for (int waited = 0; waited < 15000; waited += 100) {
        auto answer = app.request(Json { { "op", "file_dialog" } });
        if (answer)
            dialog = *answer;
        if (dialog["open"] == true && dialog["folder"].is_string())
            return dialog;
        velmora::testing::sleep_ms(100);
    }
    return dialog;
}

Json picked(RunningApp& app)
{
    Json outcome;
    for (int waited = 0; waited < 15000 && outcome.is_null(); waited += 100) {
        outcome = app.eval("return window.__picked").value_or(Json());
        if (outcome.is_null())
            velmora::testing::sleep_ms(100);
    }
    return outcome;
}

std::string canonical(std::string const& path)
{
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

TEST(FileDialogs, TheFolderDialogOpensAtHomeTakesATypedPathAndReopensInTheFolderPickedLast)
{
    if (run_shell("command -v xdotool").status != 0)
        GTEST_SKIP() << "needs xdotool";
    START_APP(app);
    auto typed = app.folder() / "Typed folder";
    std::filesystem::create_directories(typed);

    ASSERT_TRUE(app.eval(start_folder_pick).has_value());
    auto dialog = dialog_when_open(app);
    ASSERT_EQ(dialog["open"], true) << app.standard_error();
    ASSERT_TRUE(dialog["folder"].is_string()) << "the dialog shows no folder (\"Recent\"): " << dialog.dump();
    EXPECT_EQ(canonical(dialog["folder"].get<std::string>()), canonical(std::getenv("HOME")));

    // The user types the path: Ctrl+L opens the location field.
    auto typing = app.run_tool({ "sh", "-c",
        "id=$(xdotool search --sync --onlyvisible --name 'Choose folders' | head -n 1) && xdotool windowfocus --sync \"$id\""
        " && xdotool key --clearmodifiers ctrl+l && sleep 0.5 && xdotool type --delay 20 " + velmora::testing::shell_quoted(typed.string())
            + " && sleep 0.5 && xdotool key Return" });
    ASSERT_EQ(typing.status, 0) << typing.standard_error;
    auto first = picked(app);
    ASSERT_TRUE(first.contains("value")) << first.dump() << app.standard_error();
    ASSERT_EQ(first["value"]["sources"].size(), 1u) << first.dump();
    EXPECT_EQ(first["value"]["sources"][0]["path"], canonical(typed.string()));

    ASSERT_TRUE(app.eval(start_folder_pick).has_value());
    dialog = dialog_when_open(app);
    ASSERT_EQ(dialog["open"], true);
    ASSERT_TRUE(dialog["folder"].is_string()) << dialog.dump();
    EXPECT_EQ(canonical(dialog["folder"].get<std::string>()), canonical(typed.string()));
    ASSERT_EQ(app.request(Json { { "op", "cancel_file_dialog" } }).value_or(Json())["ok"], true);
    auto cancelled = picked(app);
    EXPECT_EQ(cancelled["value"], (Json { { "sources", Json::array() }, { "items", Json::array() } })) << cancelled.dump();
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
