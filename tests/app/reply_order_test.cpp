/*
 * Checks the exact text of the replies and events the page receives, with key order treated as
 * part of the contract. The test points the data and config folders at a temporary directory and
 * sets the sign-in and brand variables. It then imports one folder holding one generated JPEG,
 * rescans it, exports the image, and scales it. Finally it compares each reply's compact text, or
 * its top-level keys in order, against an expected string.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>

#include "support/fake_app.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::app {
namespace {

using testing::FakeApp;
using testing::TempDir;

// A JSON string literal of a text, as it appears inside a compact reply.
std::string json_string(std::string const& text) { return dump_json(Json(text)); }

// Returns the top-level keys of a JSON object joined by commas, in the order they appear in the
// text. Anything else becomes a "not an object" message, which cannot match a key list, so a
// failing case shows the text it received.
std::string keys_in_order(std::string const& object_text)
{
    auto parsed = parse_ordered_json(object_text);
    if (!parsed || !parsed->is_object())
        return "not an object: " + object_text;
    std::string keys;
    for (auto const& item : parsed->items())
        keys += (keys.empty() ? "" : ",") + item.key();
    return keys;
}

// The page reads these records as they arrive, so their key order is part of the reply; a sorted
// JSON object anywhere on the way would put "brandName" first and "warning" before "itemCount".
TEST(ReplyText, RecordsReachThePageWithTheirKeysInRecordOrder)
{
    // The variables are set before the FakeApp exists. The expected get_desktop_auth_config reply
    // below is built from the auth, protocol and brand values given here.
    TempDir data;
    TempDir files;
    ::setenv("XDG_DATA_HOME", (data / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
    ::setenv("VL_AUTH_URL", "https://auth.example.test", 1);
    ::setenv("VL_SIGN_IN_URL", "https://auth.example.test/sign-in", 1);
    ::setenv("VL_DESKTOP_APP_PROTOCOL", "velmora", 1);
    ::setenv("BRAND_NAME", "Velmora", 1);
    FakeApp app;

    // canonical resolves any symlinks in the temporary path; the source path and written path are
    // compared as text.
    auto folder = std::filesystem::canonical(files.path()) / "Trip";
    std::filesystem::create_directories(folder);
    testing::make_jpeg(folder / "P.jpg", 40, 30);
    auto jpeg_size = std::to_string(std::filesystem::file_size(folder / "P.jpg"));
    // The next folder dialog answers with this folder.
    app.platform.answer_dialogs_with({ folder });
    auto picked = app.call("pick_import_folders", { { "input", { { "recursive", false } } } });
    ASSERT_TRUE(picked) << picked.error();
    ASSERT_EQ((*picked)["sources"].size(), 1u);
    auto source_id = (*picked)["sources"][0]["id"].get<std::string>();
    // Every scan hands out fresh image ids, so this one scan names the item for the rest.
    auto rescan_text = app.call_text("resync_import_source", { { "sourceId", source_id } });
    ASSERT_TRUE(rescan_text) << rescan_text.error();
    auto rescan = parse_ordered_json(*rescan_text);
    ASSERT_TRUE(rescan && (*rescan)["items"].size() == 1u) << *rescan_text;
    auto image_id = (*rescan)["items"][0]["id"].get<std::string>();
    // lastSyncedAt is spliced into the expected text exactly as the app dumped it, whatever its
    // JSON type.
    auto synced_at = (*rescan)["sources"][0]["lastSyncedAt"].dump();

    auto export_input = Json { { "imageIds", { image_id } }, { "destinationDir", (folder / "out").string() },
        { "filterSlug", "natural" }, { "overwrite", false } };
    auto exported = app.call_text("export_images", { { "input", export_input } });
    ASSERT_TRUE(exported) << exported.error();
    auto events = app.platform.events();
    // The single exported image produces two events: one when it starts and one when it is
    // written.
    ASSERT_EQ(events.size(), 2u);
    auto written = json_string((folder / "out" / "P.jpg").string());

    // A failed call becomes "error: ..." text, so a mismatch shows the reason instead of stopping
    // the test.
    auto text_of = [&](std::string_view command, Json args = Json::object()) {
        auto reply = app.call_text(command, std::move(args));
        return reply ? *reply : "error: " + reply.error();
    };
    auto scaled = text_of("scale_for_upload", { { "input", { { "imageId", image_id } } } });

    struct Case {
        char const* shows;
        std::string actual;
        std::string expected;
    };
    // The expected redirect URL is the protocol scheme followed by "://auth/callback", and the
    // protocol keeps its trailing colon.
    Case const cases[] = {
        { "sign-in configuration", text_of("get_desktop_auth_config"),
            R"({"authUrl":"https://auth.example.test","signInUrl":"https://auth.example.test/sign-in","protocol":"velmora:",)"
            R"("redirectUrl":"velmora://auth/callback","brandName":"Velmora"})" },
        { "a folder source in the source list", text_of("list_import_sources"),
            R"([{"id":)" + json_string(source_id) + R"(,"name":"Trip","kind":"folder","path":)"
                + json_string(folder.string()) + R"(,"itemCount":1,"recursive":false,"lastSyncedAt":)" + synced_at
                + R"(,"lastScanStatus":"ok","warning":null}])" },
        { "a rescan lists sources before items", keys_in_order(*rescan_text), "sources,items" },
        { "an item descriptor", dump_json((*rescan)["items"][0]),
            R"({"id":)" + json_string(image_id) + R"(,"sourceId":)" + json_string(source_id) + R"(,"name":"P.jpg","mimeType":"image/jpeg","size":)"
                + jpeg_size + R"(,"status":"selected","error":null,"pairedExtensions":null})" },
        { "the keys of a scaled upload", keys_in_order(scaled), "data,mimeType,filename,width,height,size,sourceKey" },
        { "progress when an image starts", events[0].payload_text,
            R"({"imageId":)" + json_string(image_id) + R"(,"index":0,"total":1,"status":"started"})" },
        { "progress when an image is written", events[1].payload_text,
            R"({"imageId":)" + json_string(image_id) + R"(,"index":0,"total":1,"status":"done","path":)" + written + "}" },
        { "the export result", *exported, R"({"entries":[{"imageId":)" + json_string(image_id) + R"(,"status":"done","path":)" + written + "}]}" },
        { "the export state of the item", keys_in_order(text_of("get_export_state", { { "imageIds", { image_id } } })),
            "lastDestinationRoot,recordsById" },
        { "the bridge's own objects stay sorted", text_of("mcp_connection_status"), R"({"config":null,"enabled":false})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(c.actual, c.expected);
    }
}

} // namespace
} // namespace velmora::app
