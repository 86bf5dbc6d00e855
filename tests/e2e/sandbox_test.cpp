// The web process's sandbox in environments a user may have: its set-up must never take the
// program down.
#include <gtest/gtest.h>

#include "e2e/app_driver.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::testing::RunningApp;

TEST(WebSandbox, AnAccessibilityBusWhoseFolderIsGoneDoesNotStopTheApp)
{
    // What a cleared cache folder leaves behind on a system without a runtime folder: the
    // accessibility bus is still announced in a folder that no longer exists.
    velmora::testing::TempDir elsewhere;
    auto gone = elsewhere / "cache/at-spi";
    RunningApp::Options options;
    options.env["AT_SPI_BUS_ADDRESS"] = "unix:path=" + (gone / "bus_0").string() + ",guid=0123456789abcdef0123456789abcdef";
    START_APP(app, options);
    EXPECT_EQ(app.state()["uri"], "velmora://app/");
    auto answered = velmora::testing::invoke(app, "revoke_image_blob_url", { { "imageId", "img-1" } });
    EXPECT_TRUE(answered) << answered.error();
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
