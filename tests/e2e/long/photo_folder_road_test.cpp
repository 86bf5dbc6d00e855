// The main road with real photographs, in the real app on an Xvfb of its own, long enough to
// find what a short test does not: a folder of 40 photos of 24 megapixels (about 11 MB each) is
// picked, every preview loads, "Generate Tags" runs against the stand-in, ten photos are rated,
// one is approved, and the ten are exported; three times in one process, after which the app
// must still answer. A fresh app then scans a folder of 60,000 files while the page reads their
// previews and metadata. Each preview and each metadata batch is a command reply of its own, so
// these roads carry thousands of replies, tens of megabytes each for the previews.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::click_button_script;
using velmora::testing::page_has_text_script;
using velmora::testing::RunningApp;
using velmora::testing::screenshot;
using velmora::testing::wait_until;
using Clock = std::chrono::steady_clock;

constexpr int photos_per_round = 40;
constexpr int exported_per_round = 10;
constexpr int files_in_big_folder = 60000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The tiles the grid has mounted (it mounts those near the view) whose preview has decoded, and
// how many it has mounted.
constexpr char const* count_previews = R"js(
const tiles = [...document.querySelectorAll('[aria-label="Local images"] [data-media-id]')];
const decoded = tiles.filter((tile) => { const image = tile.querySelector('img'); return !!image && image.complete && image.naturalWidth > 0; });
return { tiles: tiles.length, decoded: decoded.length };
)js";

// The library's header counts `shown` photos of the shown folder, every one of them ready (its
// preview read), and every mounted tile shows its preview decoded.
std::string every_preview_shown(int shown)
{
    return std::string("const seen = (() => {") + count_previews + "})();"
        + "return document.body.innerText.includes('" + std::to_string(shown) + " shown · " + std::to_string(shown)
        + " ready') && seen.tiles > 0 && seen.decoded === seen.tiles;";
}

// The folder panel row of `name` shows `count`.
std::string folder_row_shows(std::string const& name, int count)
{
    return "return [...document.querySelectorAll('[data-source-id]')].some((row) => row.querySelector('.name')?.textContent === "
        + velmora::dump_json(Json(name)) + " && row.querySelector('.count')?.textContent === '" + std::to_string(count) + "');";
}

// Clicks whichever of these buttons shows first.
std::string click_any_button_script(std::vector<std::string> const& texts)
{
    return "const texts = " + velmora::dump_json(Json(texts))
        + "; const button = [...document.querySelectorAll('button')].find((b) => texts.includes(b.textContent.trim()) && !b.disabled);"
          " if (!button) return false; button.click(); return true;";
}

// These roads take minutes and run beside the other end-to-end tests, some of which type and
// click into the shared display: their app shows its window on an X server of its own.
velmora::testing::StandInCaseOptions const on_own_display {
    .adjust = [](velmora::testing::AppOptions& options) { options.own_display = true; },
};

// How long a step of a road may go without its end. A step of many photos (previews read,
// tags generated, photos exported) counts as going on while the page's text changes (its counts
// move): it fails only after that long without a change, so a road at work may take as long as
// the machine needs while a hang fails within minutes.
struct StepLimit {
    int seconds;
    bool while_the_page_changes = false;
};

StepLimit within(int seconds) { return { seconds }; }
StepLimit without_change_for(int seconds) { return { seconds, true }; }

class Road {
public:
    Road(RunningApp& app) : m_app(app) { }

    // Waits for `script` to return true; on failure the message says how far the app got.
    ::testing::AssertionResult reaches(std::string const& what, std::string const& script, StepLimit limit)
    {
        auto start = Clock::now();
        // The text as the page holds it, which asks for no layout, unlike what it shows (innerText).
        auto page_text = [&] { return m_app.eval("return document.body.textContent;").value_or(Json()); };
        auto seen = limit.while_the_page_changes ? page_text() : Json();
        bool changed = false;
        auto done_or_changed = [&] {
            changed = false;
            if (auto value = m_app.eval(script); value && *value == Json(true))
                return true;
            if (!limit.while_the_page_changes)
                return false;
            auto now = page_text();
            changed = now != seen;
            seen = std::move(now);
            return changed;
        };
        // The whole page's text is a larger answer than the step's own script: once a second.
        auto const every = limit.while_the_page_changes ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(100);
        while (wait_until(done_or_changed, std::chrono::seconds(limit.seconds), every))
            if (!changed) {
                std::printf("  %-44s %7.1f s\n", what.c_str(), seconds_since(start));
                return ::testing::AssertionSuccess();
            }
        return ::testing::AssertionFailure() << what << " did not happen: "
                                             << (limit.while_the_page_changes ? "the page did not change for " : "not within ")
                                             << limit.seconds << " s, " << std::lround(seconds_since(start)) << " s after the step began; the app "
                                             << m_app.how_it_ended() << "\napp stderr (end):\n" << tail(m_app.standard_error());
    }

    static std::string tail(std::string const& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

private:
    RunningApp& m_app;
};

std::size_t files_in(std::filesystem::path const& folder)
{
    std::size_t count = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        count += entry.is_regular_file() && entry.path().extension() == ".jpg";
    return count;
}


TEST(PhotoFolderRoad, FortyCameraPhotosPreviewedTaggedRatedApprovedAndExportedThreeTimesInOneProcess)
{
    if (auto missing = velmora::testing::missing_for_stand_in_case("vips exiftool Xvfb"); !missing.empty())
        GTEST_SKIP() << missing;
    velmora::testing::TempDir photos;
    auto pool = photos.path() / "pool";
    std::filesystem::create_directories(pool);
    velmora::testing::make_camera_jpegs(pool, photos_per_round);

    auto opening = velmora::testing::start_stand_in_case(on_own_display);
    ASSERT_TRUE(opening.has_value()) << opening.error();
    auto& app = *opening->app;
    Road road(app);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::printf("round %d\n", round);
        auto name = "Round " + std::to_string(round);
        auto folder = photos.path() / name;
        std::filesystem::create_directories(folder);
        // Names of their own: the library takes a file of the same name, size and time in another
        // folder for the same photo.
        auto prefix = "R" + std::to_string(round) + "-";
        for (auto const& entry : std::filesystem::directory_iterator(pool))
            std::filesystem::create_hard_link(entry.path(), folder / (prefix + entry.path().filename().string()));

        // The first folder comes from the empty library's "Select folders", the later ones from
        // the folder panel; a "Back" from the annotations asks, and the scripted dialog agrees.
        ASSERT_TRUE(app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ folder.string() }) }, { "confirm", true } }));
        ASSERT_TRUE(road.reaches("folder picked", click_any_button_script({ "Select folders", "Add folders" }), within(60)));
        ASSERT_TRUE(road.reaches("folder scanned", folder_row_shows(name, photos_per_round), within(120)));
        ASSERT_TRUE(road.reaches("every preview read and shown", every_preview_shown(photos_per_round), without_change_for(240)));
        if (round == 1) {
            screenshot(app, "library-previews");
            ASSERT_TRUE(road.reaches("card editor open",
                "const name = document.querySelector('[aria-label=\"Local images\"] [data-media-id] .filename');"
                "if (!name) return false; name.click(); return !!document.querySelector('.card-editor');",
                within(30)));
            screenshot(app, "card-editor");
        }

        ASSERT_TRUE(road.reaches("annotation mode", click_button_script("Annotate"), within(30)));
        ASSERT_TRUE(road.reaches("tag generation started", click_button_script("Generate Tags"), within(30)));
        ASSERT_TRUE(road.reaches("tags generated", page_has_text_script("Duduza finished for " + std::to_string(photos_per_round) + " images."), without_change_for(240)));

        // Rating keys act on the card last pointed at.
        ASSERT_TRUE(road.reaches("ten photos rated",
            "const tiles = [...document.querySelectorAll('[aria-label=\"Local images\"] [data-media-id]')].slice(0, "
                + std::to_string(exported_per_round)
                + ");"
                  "if (tiles.length < " + std::to_string(exported_per_round) + ") return false;"
                  "for (const tile of tiles) { tile.dispatchEvent(new MouseEvent('mouseenter'));"
                  "  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '5', bubbles: true })); }"
                  "return true;",
            within(30)));
        ASSERT_TRUE(road.reaches("one photo approved",
            "const button = document.querySelector('[aria-label=\"Approve captions and tags\"]');"
            "if (!button || button.disabled) return false; button.click(); return true;",
            within(30)));
        ASSERT_TRUE(road.reaches("approval written", page_has_text_script("Wrote metadata for \u2068" + prefix + "IMG_"), within(120)));

        ASSERT_TRUE(road.reaches("back in the library", click_button_script("Back"), within(30)));
        ASSERT_TRUE(road.reaches("export view", click_button_script("Export"), within(30)));
        auto target = photos.path() / ("Export " + std::to_string(round));
        std::filesystem::create_directories(target);
        ASSERT_TRUE(app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ target.string() }) }, { "confirm", true } }));
        ASSERT_TRUE(road.reaches("destination picker opened", click_any_button_script({ "Select folder", "Change" }), within(30)));
        // The pick answers on its own time; an export started before then goes to the old folder.
        ASSERT_TRUE(road.reaches("destination chosen", page_has_text_script(target.string()), within(60)));
        ASSERT_TRUE(road.reaches("export started", click_button_script("Export " + std::to_string(exported_per_round) + " images"), within(60)));
        // The view still shows the summary of the round before until this run has begun.
        ASSERT_TRUE(road.reaches("export running", page_has_text_script("Exporting…"), within(60)));
        ASSERT_TRUE(road.reaches("export finished",
            "return !document.body.innerText.includes('Exporting…') && document.body.innerText.includes("
                + velmora::dump_json(Json(std::to_string(exported_per_round) + " exported · 0 already done · 0 failed")) + ");",
            without_change_for(240)));
        EXPECT_EQ(files_in(target), static_cast<std::size_t>(exported_per_round));
        if (round == 1)
            screenshot(app, "export-view");
        ASSERT_TRUE(road.reaches("back from the export", click_button_script("Back"), within(30)));
    }

    auto alive = velmora::testing::invoke(app, "list_import_sources");
    ASSERT_TRUE(alive.has_value()) << alive.error() << "; the app " << app.how_it_ended();
    EXPECT_EQ(alive->size(), 3u);
    EXPECT_EQ(app.quit(), 0) << Road::tail(app.standard_error());
}

TEST(PhotoFolderRoad, AFreshAppScansSixtyThousandFilesAndStaysUp)
{
    if (auto missing = velmora::testing::missing_for_stand_in_case("vips exiftool Xvfb"); !missing.empty())
        GTEST_SKIP() << missing;
    velmora::testing::TempDir photos;
    auto folder = photos.path() / "Archive";
    std::filesystem::create_directories(folder);
    // Tiny files: the scan and the page's work per item are what this road is about.
    auto first = photos.path() / "small.jpg";
    velmora::testing::make_jpeg(first, 24, 16);
    for (int i = 0; i < files_in_big_folder; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%05d.jpg", i);
        std::filesystem::create_hard_link(first, folder / name);
    }

    auto opening = velmora::testing::start_stand_in_case(on_own_display);
    ASSERT_TRUE(opening.has_value()) << opening.error();
    auto& app = *opening->app;
    Road road(app);

    ASSERT_TRUE(app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ folder.string() }) } }));
    ASSERT_TRUE(road.reaches("folder picked", click_button_script("Select folders"), within(60)));
    ASSERT_TRUE(road.reaches("folder scanned", folder_row_shows("Archive", files_in_big_folder), within(300)));
    ASSERT_TRUE(road.reaches("first previews decoded",
        std::string("const seen = (() => {") + count_previews + "})(); return seen.decoded >= 8;", within(300)));
    // The page goes on reading previews and metadata meanwhile: half a minute of it, which is
    // when fresh apps used to die.
    velmora::testing::sleep_ms(30000);
    auto alive = velmora::testing::invoke(app, "list_import_sources");
    ASSERT_TRUE(alive.has_value()) << alive.error() << "; the app " << app.how_it_ended();
    ASSERT_EQ(alive->size(), 1u);
    EXPECT_EQ((*alive)[0]["itemCount"], files_in_big_folder);
    EXPECT_EQ(app.quit(), 0) << Road::tail(app.standard_error());
}

} // namespace
