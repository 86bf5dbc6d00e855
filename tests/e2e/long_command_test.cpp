// Commands that stay outstanding for a long time while the page sends nothing: a file dialog left
// open, a slow ExifTool run. WebKit retires the context it reads script messages in after some
// seconds without messages, so a reply must not depend on the context of its message.
#include <gtest/gtest.h>

#include "e2e/app_driver.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;

TEST(LongCommands, TheAppStillAnswersAfterTwoDialogsLeftOpenWhileThePageIsSilent)
{
    START_APP(app);
    // WebKit looks every 10 s whether its message context was idle for 10 s, so only a command
    // outstanding for more than 20 s is sure to outlive it.
    constexpr int dialog_open_ms = 21000;
    ASSERT_TRUE(app.request({ { "op", "answer_dialogs" }, { "paths", Json::array() }, { "delayMs", dialog_open_ms } }));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The command starts and the page then stays silent: no script runs until the dialog has
        // answered, and the control socket only asks for the window's state.
        auto started = app.eval(R"(
            window.__picked = undefined;
            window.__VELMORA__.invoke('pick_import_files', {}).then(
                (value) => { window.__picked = { resolved: value }; },
                (error) => { window.__picked = { rejected: String(error) }; });
            return true;)");
        ASSERT_TRUE(started) << started.error();
        velmora::testing::sleep_ms(dialog_open_ms + 1000);
        ASSERT_TRUE(app.wait_for_state([](Json const& state) { return state.value("loaded", false); }))
            << "the app stopped answering\napp stderr:\n" << app.standard_error();
        Json picked;
        for (int waited = 0; waited < 10000 && (picked.is_null() || picked.empty()); waited += 100) {
            picked = app.eval("return window.__picked ?? null").value_or(Json());
            velmora::testing::sleep_ms(100);
        }
        EXPECT_EQ(picked, (Json { { "resolved", Json::array() } })) << app.standard_error();
    }
    auto still = velmora::testing::invoke(app, "revoke_image_blob_url", { { "imageId", "img-1" } });
    ASSERT_TRUE(still) << still.error() << "\napp stderr:\n" << app.standard_error();

    // Quitting while a dialog is still open: the command gives up on a pool thread, and its reply
    // is let go on the main thread.
    ASSERT_TRUE(app.request({ { "op", "answer_dialogs" }, { "paths", Json::array() }, { "delayMs", 600000 } }));
    ASSERT_TRUE(app.eval("window.__VELMORA__.invoke('pick_import_files', {}).catch(() => {}); return true"));
    velmora::testing::sleep_ms(500);
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
