// A page list exported from the real app under Xvfb: signed in at the local stand-in, the page
// opens in the editor, its list layer is opened (directly, as the page editor's list button
// will), and "Export" hands the CSV to the shell, which saves it through the save dialog. The
// file is the one the page named, with its byte-order mark and CR LF line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::click_button_script;
using velmora::testing::wait_for_script;

TEST(PageLists, ExportSavesTheListThroughTheSaveDialog)
{
    auto const records = Json::parse(R"json({
        "stack": [{ "id": "page-ada-links", "uid": "acc-ada", "type": "page", "slug": "page-ada-links",
                    "path": "/acc-ada/page-ada-links", "title": "Links", "visibility": "public", "expiresAt": null,
                    "contentDraft": { "title": "Links", "mediaIds": [], "blocks": [{
                        "id": "page-ada-links-b1", "type": "grid", "presetName": "page-text-section", "properties": {},
                        "composition": { "slots": [] }, "compositionM": { "slots": [] },
                        "slots": [{ "id": "page-ada-links-list", "type": "list", "sorting": 0, "level": 0, "primaryMediaId": null,
                                    "mediaIds": [], "text": "", "caption": "", "properties": { "listKind": "link-list" },
                                    "slots": [
                            { "id": "item-link-01", "name": "item", "type": "empty", "sorting": 0, "level": 1, "primaryMediaId": null,
                              "mediaIds": [], "caption": "About", "text": "", "slots": [],
                              "properties": { "link": "/about", "linkType": "internal" } },
                            { "id": "item-link-02", "name": "item", "type": "empty", "sorting": 1, "level": 1, "primaryMediaId": null,
                              "mediaIds": [], "caption": "=SUM(1)", "text": "", "slots": [],
                              "properties": { "link": "https://example.com/a,b", "linkType": "external" } }] }] }] } }]
    })json");
    START_STAND_IN_CASE(opening, "curl", { .records = records });
    auto& app = *opening.app;

    ASSERT_TRUE(wait_for_script(app,
        "const a = document.createElement('a'); a.href = '/acc-ada/page-ada-links'; document.body.append(a); a.click(); a.remove();"
        " return true;",
        15000));
    ASSERT_TRUE(wait_for_script(app, "return typeof window.__velmoraOpenLayer === 'function' && location.pathname === '/acc-ada/page-ada-links'", 20000))
        << app.standard_error();
    // Opened once: opening again would replace the open layer.
    ASSERT_TRUE(app.eval("window.__velmoraOpenLayer('page-list-settings', { slotId: 'page-ada-links-list' }, 'Link List'); return true;"));
    ASSERT_TRUE(wait_for_script(app,
        "return !!document.querySelector('[aria-label=\"Link List settings\"]') && document.body.innerText.includes('=SUM(1)');", 15000))
        << app.standard_error();
    // The name the page gives the file, as the save dialog would suggest it.
    ASSERT_TRUE(app.eval("const click = HTMLAnchorElement.prototype.click;"
                         " HTMLAnchorElement.prototype.click = function () { if (this.download) window.__savedAs = this.download; return click.call(this); };"
                         " return true;"));

    auto target = app.folder() / "saved-list.csv";
    ASSERT_TRUE(app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ target.string() }) } }));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Export"), 10000)) << app.standard_error();
    for (int waited = 0; waited < 10000 && !std::filesystem::exists(target); waited += 50)
        velmora::testing::sleep_ms(50);
    velmora::testing::sleep_ms(300);
    ASSERT_TRUE(std::filesystem::exists(target)) << app.standard_error();
    EXPECT_EQ(app.eval("return window.__savedAs ?? null").value_or(Json()), "link-list.csv");
    auto text = velmora::testing::read_text(target);
    EXPECT_EQ(text,
        "\xEF\xBB\xBFtitle,link,link-type,media-id\r\n"
        "About,/about,internal,\r\n"
        "'=SUM(1),\"https://example.com/a,b\",external,\r\n");
}

} // namespace
