// The real GTK dialogs under Xvfb (no scripted answers). The folder dialog opens in the home
// folder, never on "Recent", where a typed path leads nowhere; a path typed as a user would (Ctrl+L,
// the path, Enter) picks that folder; and the next dialog opens in the folder picked last. The save
// dialog of a file the page makes opens in the user's documents folder (pictures for a ZIP), never
// in the program's working folder, and then where the last file was saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// Makes a file of `name` in the page and hands it to the window to save, as the zine's PDF and the
// carousel's ZIP are.
std::string save_from_page(std::string const& name, std::string const& type)
{
    return "const link = document.createElement('a');"
           " link.href = URL.createObjectURL(new Blob(['velmora'], { type: "
        + velmora::testing::js_string(type) + " }));"
           " link.download = " + velmora::testing::js_string(name) + ";"
           " document.body.append(link); link.click(); link.remove(); return true;";
}

TEST(FileDialogs, TheSaveDialogOpensInTheUsersFoldersThenWhereTheLastFileWasSaved)
{
    if (run_shell("command -v xdotool").status != 0)
        GTEST_SKIP() << "needs xdotool";
    START_APP(app);
    // The user's folders as the XDG user directories name them, read when the app starts again.
    auto papers = app.folder() / "Papers";
    auto photos = app.folder() / "Photos";
    auto elsewhere = app.folder() / "Print jobs";
    for (auto const& folder : { papers, photos, elsewhere })
        std::filesystem::create_directories(folder);
    std::filesystem::create_directories(app.folder() / "config");
    std::ofstream(app.folder() / "config" / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << papers.string() << "\"\nXDG_PICTURES_DIR=\"" << photos.string() << "\"\n";
    ASSERT_TRUE(app.restart()) << app.standard_error();

    ASSERT_TRUE(app.eval(save_from_page("zine.pdf", "application/pdf")).has_value());
    auto dialog = dialog_when_open(app);
    ASSERT_EQ(dialog["open"], true) << app.standard_error();
    EXPECT_EQ(canonical(dialog["folder"].get<std::string>()), canonical(papers.string())) << "a PDF: the documents folder";
    velmora::testing::screenshot(app, "save-dialog-documents");

    // The user saves it elsewhere, typing the whole path into the name field.
    auto saved = elsewhere / "zine.pdf";
    auto typing = app.run_tool({ "sh", "-c",
        "id=$(xdotool search --sync --onlyvisible --name 'Save file' | head -n 1) && xdotool windowfocus --sync \"$id\""
        " && xdotool key --clearmodifiers ctrl+a && sleep 0.3 && xdotool type --delay 20 " + velmora::testing::shell_quoted(saved.string())
            + " && sleep 0.5 && xdotool key Return" });
    ASSERT_EQ(typing.status, 0) << typing.standard_error;
    for (int waited = 0; waited < 15000 && !std::filesystem::exists(saved); waited += 100)
        velmora::testing::sleep_ms(100);
    EXPECT_TRUE(std::filesystem::exists(saved)) << app.standard_error();

    // The next file opens where the last one went, whatever its kind.
    ASSERT_TRUE(app.eval(save_from_page("carousel.zip", "application/zip")).has_value());
    dialog = dialog_when_open(app);
    ASSERT_EQ(dialog["open"], true);
    EXPECT_EQ(canonical(dialog["folder"].get<std::string>()), canonical(elsewhere.string())) << "the folder saved to last";
    ASSERT_EQ(app.request(Json { { "op", "cancel_file_dialog" } }).value_or(Json())["ok"], true);

    // A new run remembers nothing: a ZIP of photos opens in the pictures folder.
    ASSERT_TRUE(app.restart()) << app.standard_error();
    ASSERT_TRUE(app.eval(save_from_page("carousel.zip", "application/zip")).has_value());
    dialog = dialog_when_open(app);
    ASSERT_EQ(dialog["open"], true);
    EXPECT_EQ(canonical(dialog["folder"].get<std::string>()), canonical(photos.string())) << "a ZIP: the pictures folder";
    ASSERT_EQ(app.request(Json { { "op", "cancel_file_dialog" } }).value_or(Json())["ok"], true);
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
