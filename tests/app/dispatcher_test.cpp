/*
 * Tests the command layer that the page calls into. The first test checks the command table: its
 * names, how each command is run, and which commands share a serial lane. Several tests check
 * CommandArgs, which reads typed arguments and words its failures as "invalid args `key` for
 * command `name`: reason". The remaining tests build a Dispatcher from hand-made CommandSpec
 * tables and a poster that queues work on FakeApp's main queue, then drain that queue to see the
 * replies. Together they show that Sync commands reply inside dispatch, Blocking bodies overlap on
 * other threads, and lane commands run one at a time.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <future>
#include <mutex>
#include <set>

#include "app/args.hpp"
#include "app/command_table.hpp"
#include "support/fake_app.hpp"

namespace velmora::app {
namespace {

using testing::FakeApp;

TEST(CommandTable, HoldsEveryCommandOnceWithItsExecutionClass)
{
    // This map gives the baseline class of each command. Some Sync entries are expected to be
    // Blocking after the moved_off_main and session_lane overrides below.
    std::map<std::string_view, ExecutionClass> const expected {
        { "get_desktop_auth_config", ExecutionClass::Sync }, { "get_auth_config", ExecutionClass::Sync },
        { "open_auth_sign_in", ExecutionClass::Sync }, { "authorize", ExecutionClass::Sync },
        { "take_auth_callback_urls", ExecutionClass::Sync }, { "take_payment_returns", ExecutionClass::Sync },
        { "drain_auth_results", ExecutionClass::Sync },
        { "set_auth_jwt", ExecutionClass::Sync }, { "get_auth_session", ExecutionClass::Sync },
        { "get_auth_jwt", ExecutionClass::Sync }, { "clear_auth_jwt", ExecutionClass::Sync },
        { "pick_import_files", ExecutionClass::Blocking }, { "pick_import_folders", ExecutionClass::Blocking },
        { "list_import_sources", ExecutionClass::Sync }, { "resync_import_source", ExecutionClass::Blocking },
        { "resync_all_import_sources", ExecutionClass::Blocking }, { "forget_import_source", ExecutionClass::Sync },
        { "clear_import_session", ExecutionClass::Sync }, { "read_blob_data", ExecutionClass::Blocking },
        { "revoke_image_blob_url", ExecutionClass::Sync }, { "revoke_all_image_blob_urls", ExecutionClass::Sync },
        { "read_exif", ExecutionClass::Blocking }, { "read_exif_batch", ExecutionClass::Blocking },
        { "write_exif", ExecutionClass::Blocking }, { "check_path_online", ExecutionClass::Sync },
        { "pick_export_destination", ExecutionClass::Blocking }, { "get_export_state", ExecutionClass::Blocking },
        { "get_annotation_state", ExecutionClass::Blocking }, { "set_annotation_confirmed", ExecutionClass::Blocking },
        { "export_images", ExecutionClass::Blocking }, { "scale_for_upload", ExecutionClass::Blocking },
        { "record_platform_export", ExecutionClass::Blocking }, { "mcp_enable", ExecutionClass::Runtime },
        { "mcp_disable", ExecutionClass::Runtime }, { "mcp_connection_status", ExecutionClass::Sync },
        { "mcp_request_active", ExecutionClass::Sync }, { "mcp_respond", ExecutionClass::Sync },
    };
    auto table = command_table();
    // The expected map has 37 entries. With no duplicates and no unknown names allowed, a size of
    // 37 means every listed command is registered.
    EXPECT_EQ(table.size(), 37u);
    std::set<std::string_view> seen;
    for (auto const& spec : table) {
        SCOPED_TRACE(spec.name);
        EXPECT_TRUE(seen.insert(spec.name).second) << "registered twice";
        // ASSERT ends the test here, so expected.at below never sees a name the map lacks.
        ASSERT_TRUE(expected.contains(spec.name)) << "not a command of the application";
        // Moved off the main thread: check_path_online may hang on a dead network mount,
        // forget/clear wait for the import lock that a rescan holds for its whole run, listing
        // reads the sources file, opening the sign-in waits on the desktop's opener, and the
        // session commands on the keychain (an unlock prompt) and the session file.
        static std::set<std::string_view> const moved_off_main { "check_path_online", "forget_import_source",
            "clear_import_session", "list_import_sources", "open_auth_sign_in", "authorize" };
        static std::set<std::string_view> const session_lane { "set_auth_jwt", "get_auth_session", "get_auth_jwt", "clear_auth_jwt" };
        // For these commands the expected class is Blocking, whatever the map lists for them.
        if (moved_off_main.contains(spec.name) || session_lane.contains(spec.name)) {
            EXPECT_EQ(spec.execution, ExecutionClass::Blocking);
        } else {
            EXPECT_EQ(spec.execution, expected.at(spec.name));
        }
        // The session commands keep their call order: a sign-out never overtakes the store before it.
        EXPECT_EQ(spec.serial_lane.empty(), !session_lane.contains(spec.name));
        if (session_lane.contains(spec.name)) {
            EXPECT_EQ(spec.serial_lane, "sign-in session");
        }
    }
}

TEST(Dispatch, UnknownCommandsAreRefusedByName)
{
    FakeApp app;
    // Even a near miss of read_exif fails, and the error names the command exactly as it was
    // requested.
    auto reply = app.call("read_exiff", Json::object());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Command read_exiff not found");
}

TEST(Dispatch, TheBlobUrlNoticesReadTheirArgumentAndReplyNull)
{
    FakeApp app;
    // The unknown "extra" key is ignored.
    EXPECT_EQ(*app.call("revoke_image_blob_url", { { "imageId", "abc" }, { "extra", 1 } }), Json(nullptr));
    // A null argument value is accepted by a command that reads nothing.
    EXPECT_EQ(*app.call("revoke_all_image_blob_urls", nullptr), Json(nullptr));
    auto missing = app.call("revoke_image_blob_url", Json::object());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "invalid args `imageId` for command `revoke_image_blob_url`: command revoke_image_blob_url missing required key imageId");
}

TEST(CommandArgs, ReasonsFollowTheReaderWording)
{
    struct Case {
        char const* name;
        Json args;
        std::string expected;
    };
    // Each reason names the JSON kind that was found and, for scalars, its value, followed by
    // "expected a string".
    Case const cases[] = {
        { "missing key", Json::object(),
            "invalid args `sourceId` for command `resync_import_source`: command resync_import_source missing required key sourceId" },
        { "number for text", { { "sourceId", 7 } },
            "invalid args `sourceId` for command `resync_import_source`: invalid type: integer `7`, expected a string" },
        { "null for text", { { "sourceId", nullptr } },
            "invalid args `sourceId` for command `resync_import_source`: invalid type: null, expected a string" },
        { "float", { { "sourceId", 1.5 } },
            "invalid args `sourceId` for command `resync_import_source`: invalid type: floating point `1.5`, expected a string" },
        { "list", { { "sourceId", Json::array() } },
            "invalid args `sourceId` for command `resync_import_source`: invalid type: sequence, expected a string" },
        { "object", { { "sourceId", Json::object() } },
            "invalid args `sourceId` for command `resync_import_source`: invalid type: map, expected a string" },
        { "boolean", { { "sourceId", true } },
            "invalid args `sourceId` for command `resync_import_source`: invalid type: boolean `true`, expected a string" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = CommandArgs("resync_import_source", c.args).string("sourceId");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.expected);
    }
    // Unknown keys are ignored when the wanted key holds text.
    Json const good { { "sourceId", "s1" }, { "unknown", 1 } };
    EXPECT_EQ(*CommandArgs("resync_import_source", good).string("sourceId"), "s1");
}

TEST(CommandArgs, ListsOptionalsAndRecords)
{
    // The arguments hold a good string list, a list with a number in it, a nested object, and an
    // explicit null.
    Json const args { { "imageIds", { "a", "b" } }, { "bad", { "a", 2 } }, { "input", { { "recursive", true } } }, { "none", nullptr } };
    CommandArgs reader("read_exif_batch", args);
    EXPECT_EQ(*reader.string_list("imageIds"), (std::vector<std::string> { "a", "b" }));
    // A bad element fails the whole list. The error names the list's key and the bad element's
    // value (integer `2`), not its index.
    EXPECT_EQ(reader.string_list("bad").error(),
        "invalid args `bad` for command `read_exif_batch`: invalid type: integer `2`, expected a string");
    // A null value and a missing key both read as a successful, empty optional; the outer result
    // succeeds, which is why it can be dereferenced.
    EXPECT_FALSE(reader.optional_string("none")->has_value());
    EXPECT_FALSE(reader.optional_string("absent")->has_value());

    // The parser handed to the record readers rejects non-objects using the same reason wording,
    // and it reads a missing "recursive" as false.
    auto parse_recursive = [](Json const& value) -> Result<bool> {
        if (!value.is_object())
            return fail(invalid_type_reason(value, "struct PickImportFoldersInput"));
        return value.value("recursive", false);
    };
    EXPECT_TRUE(**reader.optional_record<bool>("input", parse_recursive));
    EXPECT_FALSE(reader.optional_record<bool>("none", parse_recursive)->has_value());
    // record requires the key. The string "yes" reaches the parser, which fails, and the reader
    // adds the usual prefix to the parser's reason.
    auto bare = CommandArgs("pick_import_folders", Json { { "input", "yes" } }).record<bool>("input", parse_recursive);
    EXPECT_EQ(bare.error(),
        "invalid args `input` for command `pick_import_folders`: invalid type: string \"yes\", expected struct PickImportFoldersInput");
    // No argument object at all reads like an empty one.
    EXPECT_FALSE(CommandArgs("pick_import_folders", nullptr).optional_record<bool>("input", parse_recursive)->has_value());
}

// Both slow bodies wait on one shared future. They can only both be waiting (started == 2) if they
// run off the main thread, since draining the main queue would otherwise block on the first.
TEST(Dispatch, BlockingCommandsOverlapWithoutDelayingSyncOnes)
{
    FakeApp app;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> started = 0;
    std::vector<CommandSpec> table {
        { "slow", ExecutionClass::Blocking, [&](Json const&, AppContext&) -> CommandResult {
             ++started;
             released.wait();
             return Json("slow done");
         } },
        { "quick", ExecutionClass::Sync, [](Json const&, AppContext&) -> CommandResult { return Json("quick"); } },
        { "throws", ExecutionClass::Blocking, [](Json const&, AppContext&) -> CommandResult { throw std::runtime_error("boom"); },
            "Export task failed: " },
    };
    // The poster sends work back through app.main_queue, so replies from Blocking bodies appear
    // only while the test drains that queue.
    Dispatcher dispatcher(table, app.context, [&](std::function<void()> task) { app.main_queue.post(std::move(task)); });
    std::vector<CommandResult> slow_replies;
    dispatcher.dispatch("slow", Json::object(), [&](CommandResult r) { slow_replies.push_back(r); });
    dispatcher.dispatch("slow", Json::object(), [&](CommandResult r) { slow_replies.push_back(r); });
    ASSERT_TRUE(app.main_queue.drain_until([&] { return started == 2; }));

    std::optional<CommandResult> quick;
    dispatcher.dispatch("quick", Json::object(), [&](CommandResult r) { quick = r; });
    // The quick command is checked without any draining while both slow bodies are still blocked,
    // so its reply must have come during dispatch.
    ASSERT_TRUE(quick.has_value()) << "a sync command replies at once";
    EXPECT_EQ(**quick, "quick");

    release.set_value();
    ASSERT_TRUE(app.main_queue.drain_until([&] { return slow_replies.size() == 2; }));
    EXPECT_EQ(*slow_replies[0], "slow done");

    std::optional<CommandResult> thrown;
    dispatcher.dispatch("throws", Json::object(), [&](CommandResult r) { thrown = r; });
    // A body that throws still sends one reply, an error, through the main queue.
    ASSERT_TRUE(app.main_queue.drain_until([&] { return thrown.has_value(); }));
    EXPECT_EQ(thrown->error(), "Export task failed: boom");
}

// What a body keeps until its reply (an upload's share of the decode budget, which counts the
// reply's text) is still held while the reply is made and let go right after, wherever the body
// ran; called outside a body, it keeps nothing.
TEST(Dispatch, WhatABodyKeepsLastsUntilItsReplyIsMade)
{
    FakeApp app;
    std::atomic<int> alive = 0;
    struct Held {
        std::atomic<int>& alive;
        explicit Held(std::atomic<int>& count) : alive(count) { ++alive; }
        ~Held() { --alive; }
    };
    auto const keeping = [&](Json const&, AppContext&) -> CommandResult {
        // The Held object raises alive while it exists and lowers it when destroyed, so alive
        // counts what the body has kept.
        keep_until_replied(std::make_shared<Held>(alive));
        return Json("kept");
    };
    std::vector<CommandSpec> table {
        { "sync", ExecutionClass::Sync, keeping },
        { "blocking", ExecutionClass::Blocking, keeping },
        { "runtime", ExecutionClass::Runtime, keeping },
    };
    Dispatcher dispatcher(table, app.context, [&](std::function<void()> task) { app.main_queue.post(std::move(task)); });
    for (auto const* name : { "sync", "blocking", "runtime" }) {
        SCOPED_TRACE(name);
        std::optional<int> alive_at_reply;
        dispatcher.dispatch(name, Json::object(), [&](CommandResult reply) {
            EXPECT_EQ(*reply, "kept");
            // Reading alive inside the reply callback shows whether the kept object is still alive
            // at that moment; the test expects 1 there and 0 right after.
            alive_at_reply = alive.load();
        });
        // For the Sync command the reply has already arrived, so drain_until only has to confirm
        // it.
        ASSERT_TRUE(app.main_queue.drain_until([&] { return alive_at_reply.has_value(); }));
        EXPECT_EQ(*alive_at_reply, 1);
        EXPECT_EQ(alive.load(), 0);
    }
    // The temporary shared_ptr is the only owner here, so alive is back to 0 by the next line.
    keep_until_replied(std::make_shared<Held>(alive));
    EXPECT_EQ(alive.load(), 0);
}

// Commands of one lane run one at a time, in call order, off the main thread; a Sync command is
// not held up by them, and a command outside the lane overlaps them.
TEST(Dispatch, CommandsOfALaneRunOneAtATimeInCallOrder)
{
    FakeApp app;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::mutex mutex;
    std::vector<std::string> steps;
    // The lock is needed because lane bodies push steps from worker threads while the main thread
    // reads steps in drain predicates.
    auto step = [&](std::string what) {
        std::scoped_lock lock(mutex);
        steps.push_back(std::move(what));
    };
    std::atomic<bool> outside_ran = false;
    std::vector<CommandSpec> table {
        { "held", ExecutionClass::Blocking, [&](Json const&, AppContext&) -> CommandResult {
             step("held starts");
             released.wait();
             step("held ends");
             return Json("held");
         }, "Command task failed: ", "lane" },
        { "numbered", ExecutionClass::Blocking, [&](Json const& args, AppContext&) -> CommandResult {
             step("numbered " + std::to_string(args["n"].get<int>()));
             return Json(args["n"]);
         }, "Command task failed: ", "lane" },
        { "throws", ExecutionClass::Blocking, [](Json const&, AppContext&) -> CommandResult { throw std::runtime_error("boom"); },
            "Session task failed: ", "lane" },
        { "outside", ExecutionClass::Blocking, [&](Json const&, AppContext&) -> CommandResult {
             outside_ran = true;
             return Json("outside");
         } },
        { "quick", ExecutionClass::Sync, [](Json const&, AppContext&) -> CommandResult { return Json("quick"); } },
    };
    Dispatcher dispatcher(table, app.context, [&](std::function<void()> task) { app.main_queue.post(std::move(task)); });
    std::vector<CommandResult> replies;
    auto keep = [&](CommandResult r) { replies.push_back(std::move(r)); };
    // Dispatch order is held, throws, then numbered 0 to 19, which makes 22 lane replies in total.
    dispatcher.dispatch("held", Json::object(), keep);
    dispatcher.dispatch("throws", Json::object(), keep);
    for (int n = 0; n < 20; ++n)
        dispatcher.dispatch("numbered", Json { { "n", n } }, keep);
    // Waiting for the first step ensures held is already occupying the lane before quick and
    // outside are dispatched.
    ASSERT_TRUE(app.main_queue.drain_until([&] {
        std::scoped_lock lock(mutex);
        return !steps.empty();
    }));

    std::optional<CommandResult> quick;
    dispatcher.dispatch("quick", Json::object(), [&](CommandResult r) { quick = r; });
    ASSERT_TRUE(quick.has_value()) << "a sync command replies while the lane is busy";
    std::optional<CommandResult> outside;
    dispatcher.dispatch("outside", Json::object(), [&](CommandResult r) { outside = r; });
    ASSERT_TRUE(app.main_queue.drain_until([&] { return outside.has_value(); })) << "other blocking work is not queued behind the lane";
    // Nothing from the lane has replied yet. Even throws, which would fail at once, is still
    // waiting behind held.
    EXPECT_TRUE(replies.empty());

    release.set_value();
    ASSERT_TRUE(app.main_queue.drain_until([&] { return replies.size() == 22; }));
    std::vector<std::string> expected_steps { "held starts", "held ends" };
    for (int n = 0; n < 20; ++n)
        expected_steps.push_back("numbered " + std::to_string(n));
    // throws records no step, so after held the steps run straight through numbered 0 to 19 in
    // call order.
    EXPECT_EQ(steps, expected_steps);
    EXPECT_EQ(*replies[0], "held");
    // The error uses the throwing command's own prefix, "Session task failed: ", not the one its
    // lane-mates use.
    EXPECT_EQ(replies[1].error(), "Session task failed: boom") << "a failing command does not stall the lane";
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(*replies[static_cast<std::size_t>(n) + 2], n);
}

} // namespace
} // namespace velmora::app
