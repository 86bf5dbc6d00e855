// Paying for postcards in the real app under Xvfb: the checkout runs in the system browser, which
// comes back through the app's deep link. Signed in at the local stand-in, with a story open in the
// editor, an order is made as the postcard view makes it; the browser's return arrives as a later
// launch of the program with "nimbra://postcard/return?postcard=…&session_id=…"; the editor takes
// it from the native queue, confirms the order with the payment session and reports it sent.
#include <gtest/gtest.h>

#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/shell_command.hpp"

namespace {

using velmora::Json;
using velmora::testing::page_has_text_script;
using velmora::testing::run_shell;
using velmora::testing::shell_quoted;
using velmora::testing::wait_for_script;

std::string js(std::string const& text) { return velmora::dump_json(Json(text)); }

TEST(PostcardCheckout, TheBrowsersReturnReachesTheEditorWhichConfirmsTheOrder)
{
    START_STAND_IN_CASE(opening, "curl");
    auto& app = *opening.app;
    auto const& api = opening.stand_in->api_origin();

    // The story's editor, reached through the client router as a link in the app would.
    std::string const story_path = "/acc-ada/story-ada-1";
    ASSERT_TRUE(wait_for_script(app,
        "const link = document.createElement('a'); link.href = " + js(story_path) + "; document.body.append(link); link.click(); link.remove(); return true;",
        5000));
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector('.visual-editor')", 20000)) << app.standard_error();

    // The order, made with the signed-in session as the postcard view makes it.
    auto made = app.eval("const session = await window.__VELMORA__.invoke('get_auth_session', {});"
                         " const reply = await fetch(" + js(api + "/api/postcard/order") + ", { method: 'POST',"
                         " headers: { Authorization: 'Bearer ' + session.jwt, 'Content-Type': 'application/json' },"
                         " body: JSON.stringify({ stackId: 'story-ada-1', mediaId: 'media-ada-1', message: 'From the quay.',"
                         " recipientIds: ['sub-1'], returnUrl: 'nimbra://postcard/return' }) });"
                         " return (await reply.json()).data.url;");
    ASSERT_TRUE(made.has_value()) << made.error();
    std::string const payment_page = made->get<std::string>();
    auto const order_id = payment_page.substr(payment_page.rfind('/') + 1);
    ASSERT_FALSE(order_id.empty()) << payment_page;

    // Paid in the browser: the checkout sends it to the app's return address.
    auto later = app.launch_again({ "nimbra://postcard/return?postcard=" + order_id + "&session_id=cs_e2e" });
    EXPECT_EQ(later.status, 0) << later.standard_error;

    EXPECT_TRUE(wait_for_script(app, page_has_text_script("Postcard sent to 1 recipient."), 30000)) << app.standard_error();
    auto requests = run_shell("curl -sf " + shell_quoted(api + "/__standin/requests?origin=api"));
    ASSERT_EQ(requests.status, 0) << requests.text;
    auto log = velmora::parse_json(requests.text);
    ASSERT_TRUE(log.has_value()) << requests.text;
    bool confirmed = false;
    for (auto const& entry : (*log)["data"]) {
        if (entry.value("method", "") == "POST" && entry.value("path", "") == "/api/postcard/order/" + order_id + "/confirm")
            confirmed = entry["body"].value("sessionId", "") == "cs_e2e";
    }
    EXPECT_TRUE(confirmed) << requests.text;
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
