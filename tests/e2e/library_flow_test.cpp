// The library in the real app under Xvfb: signed in at the local stand-in, the user adds a
// folder of photos (generated here, picked through the test hook's scripted file dialog) from
// the library page's empty state, then a second one from the folder panel, and sees them
// scanned (the folder panel's counts), previewed (decoded images from the native preview reads)
// and shown in the grid with the file names as plain text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::click_button_script;
using velmora::testing::wait_for_script;

// The grid's tiles as the user sees them: file name text, whether the preview image has decoded,
// where it comes from, and whether any markup slipped into the footer.
constexpr char const* read_tiles = R"js(
const tiles = [...document.querySelectorAll('[aria-label="Local images"] [data-media-id]')];
return tiles.map((tile) => {
  const image = tile.querySelector('img');
  const name = tile.querySelector('.filename');
  return {
    name: name ? name.textContent : null,
    markup: name ? name.children.length : -1,
    preview: image ? image.src.split(':')[0] : null,
    decoded: !!image && image.complete && image.naturalWidth > 0
  };
});
)js";

TEST(Library, FoldersPickedFromTheLibraryPageAreScannedPreviewedAndShownInTheGrid)
{
    START_STAND_IN_CASE(opening, "vips");
    auto& app = *opening.app;

    auto folder = app.folder() / "Harbour walk";
    std::filesystem::create_directories(folder);
    std::vector<std::string> names { "boats.jpg", "dusk <b>pier.jpg", "gulls.jpeg" };
    for (std::size_t index = 0; index < names.size(); ++index)
        velmora::testing::make_jpeg(folder / names[index], 48 + 8 * static_cast<int>(index), 32);
    velmora::testing::write_text(folder / "notes.txt", "not a photo");

    auto answered = app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ folder.string() }) } });
    ASSERT_TRUE(answered.has_value()) << answered.error();
    ASSERT_TRUE(wait_for_script(app, click_button_script("Select folders"), 15000)) << app.standard_error();

    ASSERT_TRUE(wait_for_script(app,
        "const row = document.querySelector('[data-source-id]');"
        "return !!row && row.querySelector('.name').textContent === 'Harbour walk' && row.querySelector('.count').textContent === '3';",
        20000))
        << app.standard_error();

    // With a folder remembered, the folder panel's "Add folders" adds the next one beside it.
    auto second = app.folder() / "Lighthouse";
    std::filesystem::create_directories(second);
    velmora::testing::make_jpeg(second / "lamp.jpg", 40, 40);
    answered = app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ second.string() }) } });
    ASSERT_TRUE(answered.has_value()) << answered.error();
    ASSERT_TRUE(wait_for_script(app, click_button_script("Add folders"), 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app,
        "const rows = [...document.querySelectorAll('[data-source-id]')].map((row) => row.querySelector('.name').textContent + '=' + row.querySelector('.count').textContent);"
        "return rows.length === 2 && rows.includes('Harbour walk=3') && rows.includes('Lighthouse=1');",
        20000))
        << app.standard_error();
    names.push_back("lamp.jpg");
    std::ranges::sort(names);
    // Picking shows the new folder alone; "All images" shows both.
    ASSERT_TRUE(wait_for_script(app,
        "const all = [...document.querySelectorAll('button')].find((b) => b.querySelector('.name')?.textContent === 'All images');"
        "if (!all || all.querySelector('.count').textContent !== '4') return false; all.click(); return true;",
        15000));

    Json tiles;
    bool all_previewed = false;
    for (int waited = 0; waited < 20000 && !all_previewed; waited += 200) {
        auto read = app.eval(read_tiles);
        ASSERT_TRUE(read.has_value()) << read.error();
        tiles = *read;
        all_previewed = tiles.size() == names.size()
            && std::ranges::all_of(tiles, [](Json const& tile) { return tile["decoded"] == Json(true); });
        if (!all_previewed)
            velmora::testing::sleep_ms(200);
    }
    ASSERT_TRUE(all_previewed) << velmora::dump_json(tiles) << app.standard_error();

    std::vector<std::string> shown;
    for (auto const& tile : tiles) {
        shown.push_back(tile["name"].get<std::string>());
        EXPECT_EQ(tile["markup"], 0) << "the file name became markup: " << velmora::dump_json(tile);
        EXPECT_EQ(tile["preview"], "blob") << velmora::dump_json(tile);
    }
    std::ranges::sort(shown);
    EXPECT_EQ(shown, names);
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
