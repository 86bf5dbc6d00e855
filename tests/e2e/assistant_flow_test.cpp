// The assistant's road end to end: the real windowed app under Xvfb, signed in at the local
// stand-in, the user enabling desktop access on the Connections page and the official MCP SDK
// client starting our program from the configuration shown there. Every tool call goes through
// the real socket to the interface's own request handler, which reads, opens and selects in the
// real page and refuses in one sentence.
#include <gtest/gtest.h>

#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/assistant_client.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/shell_command.hpp"

namespace {

using velmora::Json;
using velmora::testing::AssistantClient;
using velmora::testing::click_button_script;
using velmora::testing::click_link_script;
using velmora::testing::js_string;
using velmora::testing::StandInProcess;
using velmora::testing::tool_error_text;
using velmora::testing::wait_for_script;

constexpr char const* ada = "acc-ada";
constexpr char const* story = "story-ada-1";

std::string at_path(std::string const& path) { return "return location.pathname === " + js_string(path); }


Json context_of(velmora::Result<Json> const& result)
{
    if (!result || result->value("isError", false))
        return Json { { "failed", result ? velmora::dump_json(*result) : result.error() } };
    return (*result)["structuredContent"];
}

// Holds the next POST "/action" at the stand-in for a while, as a slow service would.
void hold_actions(StandInProcess const& stand_in, int milliseconds)
{
    auto held = velmora::testing::post_to_stand_in(stand_in, "/__standin/fail",
        Json { { "method", "POST" }, { "pathPattern", "^/api/action$" }, { "delayMs", milliseconds } });
    ASSERT_TRUE(held) << held.error();
}

// The user enables desktop access from the footer's Connections page; the SDK client starts our
// program from the configuration shown there.
velmora::Result<std::unique_ptr<AssistantClient>> connect_assistant(velmora::testing::RunningApp& app)
{
    if (!wait_for_script(app, click_link_script("/connections"), 15000)
        || !wait_for_script(app, click_button_script("Enable desktop access"), 15000)
        || !wait_for_script(app, "return !!document.getElementById('connection')?.value", 15000))
        return std::unexpected(std::string("desktop access was not enabled on the Connections page"));
    auto text = app.eval("return document.getElementById('connection').value");
    if (!text)
        return std::unexpected(text.error());
    auto config = velmora::parse_json(text->get<std::string>());
    if (!config)
        return std::unexpected("the configuration is not JSON: " + text->get<std::string>());
    auto const& server = (*config)["mcpServers"]["velmora-desktop"];
    return AssistantClient::start(
        server["command"].get<std::string>(), server["args"].get<std::vector<std::string>>(), app.environment());
}

TEST(AssistantRoad, TheSdkClientReadsOpensAndSelectsThroughTheInterfacesHandler)
{
    auto const records = Json::parse(R"({
            "stack": [{ "id": "story-ada-query", "uid": "acc-ada", "type": "story", "slug": "story-ada-query",
                        "path": "/acc-ada/a?b", "title": "Query", "contentDraft": { "blocks": [] }, "expiresAt": null }],
            "board": [{ "id": "board-ada-road", "uid": "acc-ada", "name": "Road trip", "type": "planning", "version": 1,
                        "archivedAt": null, "deletesAt": null, "expiresAt": null,
                        "content": { "version": 1, "items": {
                            "road-h1": { "kind": "headline", "id": "road-h1", "x": 0, "y": 0, "text": "Day one" },
                            "road-n1": { "kind": "note", "id": "road-n1", "x": 170, "y": 0, "text": "Fuel at the border" },
                            "road-n2": { "kind": "note", "id": "road-n2", "x": 340, "y": 0, "text": "Ferry at nine" } } } },
                      { "id": "board-grace-1", "uid": "acc-grace", "name": "Grace's board", "type": "planning",
                        "archivedAt": null, "deletesAt": null, "content": { "version": 1, "items": {} }, "expiresAt": null }]
        })");
    START_STAND_IN_CASE(opening, "curl", { .records = records });
    auto& app = *opening.app;
    auto assistant = connect_assistant(app);
    ASSERT_TRUE(assistant.has_value()) << assistant.error() << app.standard_error();
    auto& client = **assistant;

    // 1. What is open: the library, no subject, the signed-in account.
    ASSERT_TRUE(wait_for_script(app, click_link_script("/library"), 15000));
    ASSERT_TRUE(wait_for_script(app, at_path("/library"), 15000));
    auto context = context_of(client.call("get_desktop_context", Json::object()));
    EXPECT_EQ(context["view"], "/library") << context;
    EXPECT_EQ(context["subject"], nullptr) << context;
    EXPECT_EQ(context["accountId"], ada) << context;

    // 2. A planning board opens on its page; two placed items are selected against the read
    //    revision and shown selected; the same call with the older revision is refused.
    auto board = context_of(client.call("open_desktop_item", Json { { "kind", "board" }, { "id", "board-ada-road" } }));
    EXPECT_EQ(board["view"], "board") << board;
    EXPECT_EQ(board["subject"], (Json { { "type", "board" }, { "id", "board-ada-road" } })) << board;
    EXPECT_TRUE(wait_for_script(app, at_path("/board/board-ada-road"), 5000));
    EXPECT_TRUE(wait_for_script(app, "return !!document.querySelector('[data-board-node=\"road-n1\"]')", 10000)) << app.standard_error();
    // A board that has just opened may still settle (its saved revision arrives), which moves the
    // context on: an assistant then reads again and selects against the new revision, as told.
    Json on_board;
    Json picked;
    for (int attempt = 0; attempt < 3; ++attempt) {
        on_board = context_of(client.call("get_desktop_context", Json::object()));
        auto selected = client.call("set_desktop_selection",
            Json { { "ids", Json::array({ "road-h1", "road-n1" }) }, { "expectedContextRevision", on_board["contextRevision"] } });
        if (tool_error_text(selected) != "Desktop context changed; read it again before selecting") {
            picked = context_of(selected);
            break;
        }
    }
    EXPECT_EQ(picked["selectedIds"], Json::array({ "road-h1", "road-n1" })) << picked;
    EXPECT_EQ(tool_error_text(client.call("set_desktop_selection",
                  Json { { "ids", Json::array({ "road-h1", "road-n1" }) }, { "expectedContextRevision", on_board["contextRevision"] } })),
        "Desktop context changed; read it again before selecting");

    // An edit on the board that the service holds: navigating away is refused until it settles.
    hold_actions(*opening.stand_in, 4000);
    ASSERT_TRUE(wait_for_script(app,
        "const node = document.querySelector('[data-board-node=\"road-n2\"]'); if (!node) return false;"
        " const box = node.getBoundingClientRect();"
        " node.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.x + 10, clientY: box.y + 10 }));"
        " return true;",
        5000));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Remove from Board"), 5000)) << app.standard_error();
    EXPECT_EQ(tool_error_text(client.call("open_desktop_item", Json { { "kind", "story" }, { "id", story } })),
        "Wait for the current edits to finish before navigating");
    EXPECT_TRUE(wait_for_script(app, at_path("/board/board-ada-road"), 1000));
    EXPECT_TRUE(wait_for_script(app, "return !document.querySelector('[data-board-node=\"road-n2\"]')", 10000));

    // The held edit settles; only then does the story open below.
    bool settled = false;
    for (int attempt = 0; attempt < 100 && !settled; ++attempt) {
        settled = context_of(client.call("get_desktop_context", Json::object())).value("pendingEdits", true) == false;
        if (!settled)
            (void)wait_for_script(app, "return false", 100);
    }
    EXPECT_TRUE(settled);

    // 3. A story opens in the editor route; a slot is selected and reported,
    //    two ids are refused.
    auto opened = context_of(client.call("open_desktop_item", Json { { "kind", "story" }, { "id", story } }));
    EXPECT_EQ(opened["view"], "story") << opened;
    EXPECT_EQ(opened["subject"], (Json { { "type", "stack" }, { "id", story } })) << opened;
    EXPECT_TRUE(wait_for_script(app, at_path("/acc-ada/story-ada-1"), 5000));
    EXPECT_TRUE(wait_for_script(app, "return document.querySelector('h1')?.textContent === 'Morning at the harbour'", 5000));
    std::string const slot = "story-ada-1-b2-s1";
    auto selected = context_of(client.call("set_desktop_selection",
        Json { { "ids", Json::array({ slot }) }, { "expectedContextRevision", opened["contextRevision"] } }));
    EXPECT_EQ(selected["selectedIds"], Json::array({ slot })) << selected;
    EXPECT_TRUE(wait_for_script(app,
        "return document.querySelector('[aria-current=\"true\"][aria-label^=\"Slot \"]')?.getAttribute('aria-label') === "
            + js_string("Slot image " + slot),
        5000));
    EXPECT_EQ(tool_error_text(client.call("set_desktop_selection",
                  Json { { "ids", Json::array({ "story-ada-1-b1", slot }) }, { "expectedContextRevision", selected["contextRevision"] } })),
        "This editor selects one block or slot at a time");
    EXPECT_EQ(tool_error_text(client.call("set_desktop_selection",
                  Json { { "ids", Json::array() }, { "expectedContextRevision", opened["contextRevision"] } })),
        "Desktop context changed; read it again before selecting");

    // 4. Refusals, each in one sentence, without leaving the story.
    EXPECT_EQ(tool_error_text(client.call("open_desktop_item", Json { { "kind", "board" }, { "id", "board-grace-1" } })), "Board unavailable");
    EXPECT_EQ(tool_error_text(client.call("open_desktop_item", Json { { "kind", "story" }, { "id", "story-ada-query" } })),
        "Unsupported story route");
    EXPECT_TRUE(wait_for_script(app, at_path("/acc-ada/story-ada-1"), 1000));

    // 5. The user revokes access on the page: the next call fails with the bridge's text and the
    //    client still ends cleanly.
    ASSERT_TRUE(wait_for_script(app, click_link_script("/connections"), 15000));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Revoke desktop access"), 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, "return !document.getElementById('connection')", 15000));
    EXPECT_EQ(tool_error_text(client.call("get_desktop_context", Json::object())),
        "Desktop connection unavailable; enable it in desktop settings");
    auto closed = client.close();
    ASSERT_TRUE(closed.has_value()) << closed.error();
    EXPECT_EQ((*closed)["exitStatus"], 0) << (*closed)["stderr"];
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

// A board opened by the assistant while a story editor is open shows its photographs, as the same
// board opened from Selects does, and an edit made there keeps the photographs on the board.
TEST(AssistantRoad, ABoardOpenedFromAStoryEditorShowsItsPhotos)
{
    START_STAND_IN_CASE(opening, "curl");
    auto& app = *opening.app;
    // "Harbour walk": four photographs placed on a planning board.
    auto seeded = velmora::testing::post_to_stand_in(*opening.stand_in, "/__standin/boards/pages-seed", Json { { "accountId", ada } });
    ASSERT_TRUE(seeded) << seeded.error();
    auto assistant = connect_assistant(app);
    ASSERT_TRUE(assistant.has_value()) << assistant.error() << app.standard_error();
    auto& client = **assistant;

    auto story_open = context_of(client.call("open_desktop_item", Json { { "kind", "story" }, { "id", story } }));
    EXPECT_EQ(story_open["view"], "story") << story_open;
    ASSERT_TRUE(wait_for_script(app, "return document.querySelector('h1')?.textContent === 'Morning at the harbour'", 10000))
        << app.standard_error();

    auto board = context_of(client.call("open_desktop_item", Json { { "kind", "board" }, { "id", "board-photos" } }));
    EXPECT_EQ(board["subject"], (Json { { "type", "board" }, { "id", "board-photos" } })) << board;
    std::string const photos_shown =
        "return ['photo-own-1', 'photo-own-2', 'photo-sample-1', 'photo-sample-2'].every((id) => {"
        " const image = document.querySelector(`[data-board-node=\"${id}\"] img`);"
        " return !!image && image.complete && image.naturalWidth > 0; })";
    EXPECT_TRUE(wait_for_script(app, photos_shown, 15000)) << app.standard_error();
    EXPECT_TRUE(wait_for_script(app, velmora::testing::button_enabled_script("Export"), 5000));
    velmora::testing::screenshot(app, "board-opened-by-assistant");

    // Removing one photograph writes the board with the other three still on it.
    ASSERT_TRUE(wait_for_script(app,
        "const node = document.querySelector('[data-board-node=\"photo-own-2\"]'); if (!node) return false;"
        " const box = node.getBoundingClientRect();"
        " node.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.x + 10, clientY: box.y + 10 }));"
        " return true;",
        5000));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Remove from Board"), 5000)) << app.standard_error();
    Json on_board;
    for (int attempt = 0; attempt < 100; ++attempt) {
        on_board = context_of(client.call("get_desktop_context", Json::object()));
        if (on_board.value("pendingEdits", true) == false && on_board.value("savedRevision", Json(0)) != board["savedRevision"])
            break;
        (void)wait_for_script(app, "return false", 100);
    }
    EXPECT_EQ(on_board["pendingEdits"], false) << on_board;
    // What the service stored comes back on a reload of the board's address.
    ASSERT_TRUE(app.eval("location.reload(); return true").has_value());
    std::string const three_left =
        "return ['photo-own-1', 'photo-sample-1', 'photo-sample-2'].every((id) => {"
        " const image = document.querySelector(`[data-board-node=\"${id}\"] img`);"
        " return !!image && image.complete && image.naturalWidth > 0; })"
        " && !document.querySelector('[data-board-node=\"photo-own-2\"]')";
    EXPECT_TRUE(wait_for_script(app, three_left, 15000)) << app.standard_error();

    auto closed = client.close();
    ASSERT_TRUE(closed.has_value()) << closed.error();
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
