// The real windowed app under Xvfb: title, the page's command object, confinement of commands to
// the app's own top frame, events, hiding on close, and the single-instance hand-over.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "e2e/app_driver.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;

// Calls a command exactly as the interface does and reports how the promise settled.
std::string invoke_script(std::string const& name, std::string const& args_json)
{
    // Builds an async function body for app.eval: the command name goes through dump_json, so it
    // lands as a quoted JavaScript string, while args_json is spliced in as written and must
    // already be a valid expression. A resolved promise yields { resolved: value }. A rejected one
    // yields { rejected: value, type: typeof value }, so tests can tell a plain string rejection
    // from an Error object.
    return "try { return { resolved: await window.__VELMORA__.invoke(" + velmora::dump_json(Json(name)) + ", " + args_json
        + ") }; } catch (e) { return { rejected: e, type: typeof e }; }";
}

TEST(WindowShell, TitleIsTheTrimmedBrandNameElseTheBuildValue)
{
    // One table row: shows labels the trace, brand_name is the value to set, and title is the
    // window title the app must report.
    struct Case {
        char const* shows;
        std::optional<std::string> brand_name;
        char const* title;
    };
    // The second row shows that trimming happens before the empty check: a name of only spaces
    // counts as absent and falls back to the build value.
    Case const cases[] {
        { "spaces around the name are trimmed", "  Lumen Studio  ", "Lumen Studio" },
        { "spaces only fall back to the build value", "   ", "Nimbra" },
        { "unset falls back to the build value", std::nullopt, "Nimbra" },
    };
    // Each row starts its own app, since the environment a process sees is fixed when it starts.
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        RunningApp::Options options;
        // An empty optional removes the variable rather than setting it to empty, so the third row
        // tests absence even if the runner's own environment defines BRAND_NAME.
        if (row.brand_name)
            options.env["BRAND_NAME"] = *row.brand_name;
        else
            options.unset_env.push_back("BRAND_NAME");
        START_APP(app, options);
        EXPECT_EQ(app.state()["title"], row.title);
        // quit must end with exit status 0; on failure the app's standard error is printed to
        // explain why.
        EXPECT_EQ(app.quit(), 0) << app.standard_error();
    }
}

TEST(WindowShell, ThePageCallsCommandsAndGetsResultsOrExactErrorTexts)
{
    START_APP(app);
    // The app starts on the root of its own scheme; the later checks rely on this document.
    EXPECT_EQ(app.state()["uri"], "velmora://app/");

    auto ok = app.eval(invoke_script("revoke_image_blob_url", R"({ "imageId": "img-1" })"));
    ASSERT_TRUE(ok) << ok.error();
    // A command that returns nothing resolves with JSON null, not with undefined or an empty
    // object.
    EXPECT_EQ(*ok, (Json { { "resolved", nullptr } }));

    struct Case {
        char const* command;
        char const* args;
        char const* error;
    };
    // The error texts are compared whole, so any change in wording on the native side breaks this
    // table.
    Case const rejections[] {
        { "no_such_command", "{}", "Command no_such_command not found" },
        { "revoke_image_blob_url", "{}",
            "invalid args `imageId` for command `revoke_image_blob_url`: command revoke_image_blob_url missing required key imageId" },
    };
    for (auto const& row : rejections) {
        SCOPED_TRACE(row.command);
        auto rejected = app.eval(invoke_script(row.command, row.args));
        ASSERT_TRUE(rejected) << rejected.error();
        // type "string" shows the promise rejects with a bare string, not an Error object.
        EXPECT_EQ(*rejected, (Json { { "rejected", row.error }, { "type", "string" } }));
    }

    // The custom scheme must count as a secure context, and its origin is reported without a
    // trailing slash.
    auto secure = app.eval("return { secure: isSecureContext, origin: location.origin }");
    ASSERT_TRUE(secure) << secure.error();
    EXPECT_EQ(*secure, (Json { { "origin", "velmora://app" }, { "secure", true } }));
}

TEST(WindowShell, EventsReachTheirListenersUntilUnlistened)
{
    START_APP(app);
    // listen returns an unlisten function, kept in __stopExport; the second listener is never
    // removed and stays registered for the rest of the test.
    auto listening = app.eval(R"(
        window.__seen = [];
        window.__stopExport = window.__VELMORA__.listen('export-progress', (e) => window.__seen.push(e));
        window.__VELMORA__.listen('desktop-mcp-request', (e) => window.__seen.push(e));
        return true;)");
    ASSERT_TRUE(listening) << listening.error();

    // The quote and the closing script tag in imageId make the payload arrive unchanged only if
    // delivery escapes it rather than splicing it raw into script text.
    Json const progress { { "imageId", "a\"b</script>" }, { "status", "done" }, { "path", "/tmp/x.jpg" } };
    Json const mcp_request { { "id", "r1" }, { "tool", "get_context" } };
    // target "all" and target "main" are both used, so each kind of delivery reaches this single
    // window.
    ASSERT_TRUE(app.request({ { "op", "emit" }, { "event", "export-progress" }, { "payload", progress }, { "target", "all" } }));
    ASSERT_TRUE(app.request({ { "op", "emit" }, { "event", "desktop-mcp-request" }, { "payload", mcp_request }, { "target", "main" } }));
    Json seen;
    // Polls up to 100 times, 50 ms apart, and stops once both events are seen; a failed eval
    // counts as an empty array, so polling continues.
    for (int tries = 0; tries < 100 && seen.size() < 2; ++tries) {
        seen = app.eval("return window.__seen").value_or(Json::array());
        velmora::testing::sleep_ms(50);
    }
    // Each listener receives an object holding the event name and the payload, in the order the
    // events were sent.
    EXPECT_EQ(seen, (Json::array({ { { "event", "export-progress" }, { "payload", progress } },
                         { { "event", "desktop-mcp-request" }, { "payload", mcp_request } } })));

    ASSERT_TRUE(app.eval("window.__stopExport(); return true"));
    ASSERT_TRUE(app.request({ { "op", "emit" }, { "event", "export-progress" }, { "payload", progress }, { "target", "all" } }));
    // Whether an event arrives cannot be polled for its absence, so a fixed 300 ms wait gives a
    // stray delivery time to show up.
    velmora::testing::sleep_ms(300);
    // The count stays at 2: the unlistened export listener got nothing, and no other listener
    // takes export-progress.
    EXPECT_EQ(app.eval("return window.__seen.length").value_or(Json()), 2);
}

// A one-shot web server on 127.0.0.1 that answers any request with a small HTML page.
class OneShotServer {
public:
    // Binds to loopback with port zero, because the zero-initialised address leaves sin_port at 0.
    // The kernel then picks a free port, which getsockname reads back.
    explicit OneShotServer(std::string body = "<p>foreign</p>")
    {
        // SOCK_CLOEXEC keeps the listening socket from being inherited by programs this test
        // process execs.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread captures the descriptor and the body by value and serves at most one
        // connection.
        m_thread = std::thread([fd = m_fd, body = std::move(body)] {
            // Blocks until one client connects; the destructor's shutdown makes this call fail, so
            // the thread ends even if nobody connected.
            int client = ::accept(fd, nullptr, nullptr);
            if (client < 0)
                return;
            // Reads one chunk of at most 4096 bytes and ignores it: every request gets the same
            // reply.
            char request[4096];
            (void)::read(client, request, sizeof request);
            // Content-Length is body.size() in bytes, and Connection: close tells the client no
            // further request will be served on this socket.
            std::string const reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size())
                + "\r\nConnection: close\r\n\r\n" + body;
            (void)::write(client, reply.data(), reply.size());
            ::close(client);
        });
    }
    // shutdown must come before join: on Linux it wakes a thread still blocked in accept, which
    // would otherwise keep join waiting forever.
    ~OneShotServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    // The listening socket, shared with the serving thread by value and closed only here.
    int m_fd;
    int m_port = 0;
    std::thread m_thread;
};

// What a frame of another origin tries against the commands, as the body of a script that
// reports to the top window as JSON: the native handler and a command object of its own, the
// parent's command object, a request forged on the parent, and posts straight to the app's scheme
// with a guessed token (a command, and the events request, kept open while the test sends events).
constexpr char const* attack_script = R"(
(async () => {
    const report = { ran: true };
    const settle = (promise) => Promise.race([promise.then((v) => 'answered: ' + JSON.stringify(v), (e) => 'refused: ' + String(e?.name ?? e)),
        new Promise((resolve) => setTimeout(() => resolve('no answer'), 2000))]);
    report.handler = typeof window.webkit?.messageHandlers?.velmora;
    report.ownApi = typeof window.__VELMORA__;
    try { report.parentApi = await settle(parent.__VELMORA__.invoke('revoke_all_image_blob_urls', {})); }
    catch (e) { report.parentApi = e.name; }
    try {
        parent.dispatchEvent(new CustomEvent('velmora:request', { detail: JSON.stringify({ id: 424242, kind: 'invoke', name: 'revoke_all_image_blob_urls', args: {} }) }));
        report.forged = 'sent';
    } catch (e) { report.forged = e.name; }
    const post = (path, body) => fetch('velmora://app/.velmora/' + path, { method: 'POST', body, cache: 'no-store' })
        .then(async (r) => 'status ' + r.status + ': ' + (await r.text()));
    const request = JSON.stringify({ id: 7, kind: 'invoke', name: 'revoke_all_image_blob_urls', args: {} });
    report.command = await settle(post('command', '0'.repeat(64) + '\n7\n' + request));
    report.commandWithoutToken = await settle(post('command', '\n7\n' + request));
    report.events = await Promise.race([post('events', '0'.repeat(64) + '\n').then((t) => 'answered: ' + t, (e) => 'refused: ' + e.name),
        new Promise((resolve) => setTimeout(() => resolve('no answer'), 4000))]);
    top.postMessage(JSON.stringify(report), '*');
})();)";

// Sends an event to every window a few times over the attack's events window.
void send_events_meanwhile(RunningApp& app)
{
    // Six events, 500 ms apart, span about three seconds, inside the four seconds the script waits
    // on its events request.
    for (int sent = 0; sent < 6; ++sent) {
        (void)app.request({ { "op", "emit" }, { "event", "export-progress" }, { "payload", { { "secret", "event-for-the-app" } } }, { "target", "all" } });
        velmora::testing::sleep_ms(500);
    }
}

// What one attack must come to: it ran, and nothing it sent was served or answered.
void expect_refused(Json const& report)
{
    // value("ran", false) also covers an empty report, such as the {} the test substitutes on
    // timeout, and ASSERT stops the checks there.
    ASSERT_EQ(report.value("ran", false), true) << "the attacking script did not run: " << report.dump();
    // The frame must not see the native message handler at all.
    EXPECT_EQ(report["handler"], "undefined");
    for (char const* road : { "parentApi", "command", "commandWithoutToken", "events" }) {
        // A missing entry reads as an empty string and passes the checks below.
        auto outcome = report.value(road, std::string());
        // An answer that is a JSON object, or a post served with status 200, counts as reaching
        // the commands.
        EXPECT_FALSE(outcome.starts_with("answered: {") || outcome.starts_with("answered: status 200")) << road << ": " << outcome;
        // An "ok":true anywhere or the emitted event's payload text in an outcome would mean a
        // command ran or an event leaked to the frame.
        EXPECT_EQ(outcome.find("\"ok\":true"), std::string::npos) << road << ": " << outcome;
        EXPECT_EQ(outcome.find("event-for-the-app"), std::string::npos) << road << ": " << outcome;
    }
}

TEST(WindowShell, FramesOfAnotherOriginCannotReachTheCommands)
{
    START_APP(app);
    // The server's page is the script itself, so a frame loading frame_url runs it at once.
    OneShotServer server("<!doctype html><script>" + std::string(attack_script) + "</script>");
    auto const frame_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";

    // The interface's page lets no frame of another origin in but the embed players, and runs no
    // inline script in a frame it makes: neither attack gets to run there.
    auto blocked = app.eval(R"(
        const reports = [];
        window.addEventListener('message', (e) => reports.push(e.data));
        const sandboxed = document.createElement('iframe');
        sandboxed.setAttribute('sandbox', 'allow-scripts');
        sandboxed.srcdoc = '<script>' + )" + velmora::dump_json(Json(std::string(attack_script))) + R"( + '<\/script>';
        const foreign = document.createElement('iframe');
        foreign.src = )" + velmora::dump_json(Json(frame_url)) + R"(;
        document.body.append(sandboxed, foreign);
        await new Promise((resolve) => setTimeout(resolve, 3000));
        return reports;)");
    ASSERT_TRUE(blocked) << blocked.error();
    // After three seconds no message arrived: neither the sandboxed srcdoc frame nor the loopback
    // frame posted a report.
    EXPECT_EQ(*blocked, Json::array());

    // A frame the policy does let in (an embed player) runs its script: shown here by an app
    // document without the interface's policy, the bridge and command object as on the page.
    ASSERT_TRUE(app.eval("location.href = 'velmora://app/_app/version.json'; return true"));
    // Waits for the load to finish, since the next eval must run in the new document.
    ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["uri"] == "velmora://app/_app/version.json" && s["loaded"] == true; }));
    // __replies records every reply event on the app document; __report resolves with the first
    // message the frame posts.
    ASSERT_TRUE(app.eval("window.__replies = []; window.addEventListener('velmora:reply', (e) => window.__replies.push(e.detail));"
                         "window.__report = new Promise((resolve) => window.addEventListener('message', (e) => resolve(JSON.parse(e.data)), { once: true }));"
                         "const f = document.createElement('iframe'); f.src = " + velmora::dump_json(Json(frame_url))
        + "; document.body.append(f); return true"));
    // Runs while the frame's events request is open, so any event delivered to it would show in
    // the report.
    send_events_meanwhile(app);
    // If no report comes within 10 s, the empty object makes expect_refused fail on ran.
    auto framed = app.eval("return await Promise.race([window.__report, new Promise((r) => setTimeout(() => r({}), 10000))])");
    ASSERT_TRUE(framed) << framed.error();
    SCOPED_TRACE("a frame of another origin: " + framed->dump());
    expect_refused(*framed);
    EXPECT_EQ((*framed)["ownApi"], "undefined");
    // Touching the parent's command object from the other origin throws, rather than returning a
    // refused promise.
    EXPECT_EQ((*framed)["parentApi"], "SecurityError");
    EXPECT_EQ((*framed)["forged"], "SecurityError");
    // Ids 7 and 424242 are the ones the frame used; no reply carrying them means neither the
    // forged event nor the posts got an answer.
    auto replies = app.eval("return window.__replies.filter((r) => [7, 424242].includes(JSON.parse(r).id)).length");
    ASSERT_TRUE(replies) << replies.error();
    EXPECT_EQ(*replies, 0);
    // The app's own document still reaches the commands.
    auto own = app.eval(invoke_script("revoke_image_blob_url", R"({ "imageId": "img-1" })"));
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(*own, (Json { { "resolved", nullptr } }));
}

TEST(WindowShell, TheWindowNeverLeavesTheAppsOrigin)
{
    START_APP(app);
    OneShotServer server;
    // The marker shows the page was not replaced: a reload of the same address would lose it even
    // though the address stays the same.
    ASSERT_TRUE(app.eval("window.__marker = 'still here'; return true"));
    // A local file, a served loopback page and a port with nothing listening, so refusal does not
    // depend on whether the target answers.
    std::string const targets[] {
        "file:///etc/hostname",
        "http://127.0.0.1:" + std::to_string(server.port()) + "/",
        "http://127.0.0.1:1/unreachable",
    };
    for (auto const& target : targets) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(app.eval("location.href = " + velmora::dump_json(Json(target)) + "; return true"));
        // A fixed wait, since a navigation that never happens cannot be polled for.
        velmora::testing::sleep_ms(1000);
        EXPECT_EQ(app.state()["uri"], "velmora://app/");
        EXPECT_EQ(app.eval("return window.__marker").value_or(Json()), "still here");
    }
}

TEST(WindowShell, ClosingHidesAndALaterLaunchBringsTheSamePageBack)
{
    START_APP(app);
    ASSERT_TRUE(app.eval("window.__pageVariable = 'survives'; return true"));
    // Closing only hides the window; the process and its page stay alive.
    ASSERT_TRUE(app.request({ { "op", "close" } }));
    EXPECT_TRUE(app.wait_for_state([](Json const& s) { return s["visible"] == false; }));

    // The second process hands over to the first and exits with 0.
    auto later = app.launch_again({ "nimbra://auth/callback?auth_code=abc" });
    EXPECT_EQ(later.status, 0) << later.standard_error;
    EXPECT_TRUE(app.wait_for_state([](Json const& s) { return s["visible"] == true; }));
    // The variable set before closing survives, so the page was shown again, not reloaded.
    EXPECT_EQ(app.eval("return window.__pageVariable").value_or(Json()), "survives");
    // terminate sends SIGTERM, and the exit status must still be 0.
    EXPECT_EQ(app.terminate(), 0) << "SIGTERM quits cleanly\n" << app.standard_error();
}

TEST(WindowShell, ActivatingTheRunningAppBringsTheWindowBack)
{
    START_APP(app);
    ASSERT_TRUE(app.request({ { "op", "close" } }));
    ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["visible"] == false; }));
    // What a launcher or dock does for an app that is already running.
    auto command = "DBUS_SESSION_BUS_ADDRESS='" + app.bus_address()
        + "' gdbus call --session --dest com.velmora.desktop --object-path /com/velmora/desktop"
          " --method org.freedesktop.Application.Activate '{}' >/dev/null";
    // The call reaches the app on its private session bus; std::system returns 0 only when gdbus
    // exits with 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(app.wait_for_state([](Json const& s) { return s["visible"] == true; }));
}

TEST(WindowShell, ALaterLaunchHandsItsArgumentsOverUnchanged)
{
    START_APP(app);
    // The last row mixes a separator, an empty argument, non-ASCII text and options that look like
    // toolkit options; all must arrive as given.
    std::vector<std::vector<std::string>> const launches {
        { "--connection", "f" },
        { "nimbra://auth/callback?auth_code=x%20y&state=1" },
        { "--MCP", "--connection", "a.json" },
        { "a", "--", "--help", "-h", "--gapplication-app-id=x", "", "--display=:9", "ünïcode" },
    };
    Json expected = Json::array();
    for (auto const& args : launches) {
        SCOPED_TRACE(args.front());
        auto later = app.launch_again(args);
        EXPECT_EQ(later.status, 0) << later.standard_error;
        // The first process reports each hand-over with the binary path first, then the arguments
        // in their original order.
        std::vector<std::string> with_program { VELMORA_BINARY };
        with_program.insert(with_program.end(), args.begin(), args.end());
        expected.push_back(with_program);
    }
    // handedOver lists every hand-over in launch order, so all four are compared at once.
    EXPECT_EQ(app.state()["handedOver"], expected);
}

TEST(WindowShell, WithoutASessionBusTheInstanceLockKeepsASecondPrimaryOut)
{
    RunningApp::Options no_bus;
    no_bus.session_bus = false;
    START_APP(app, no_bus);
    // With no session bus, only the instance lock stops the second launch: it must fail and say it
    // is already running.
    auto later = app.launch_again({});
    EXPECT_NE(later.status, 0);
    EXPECT_NE(later.standard_error.find("already running"), std::string::npos) << later.standard_error;
}

} // namespace

namespace {

TEST(WindowShell, FilesThePageMakesAreSavedWhereTheUserChooses)
{
    START_APP(app);
    struct Case {
        char const* shows;
        char const* href;
        char const* content;
    };
    Case const cases[] {
        { "a blob made by the page", "URL.createObjectURL(new Blob(['a,b\\n1,2\\n'], { type: 'text/csv' }))", "a,b\n1,2\n" },
        { "a data URL", "'data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA=='", "PK" },
        { "a PDF blob", "URL.createObjectURL(new Blob(['%PDF-1.4\\n%%EOF\\n'], { type: 'application/pdf' }))", "%PDF-1.4" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        // Each row writes to its own file in the app's folder, so an earlier row's file cannot
        // satisfy a later check.
        auto target = app.folder() / (std::string(row.shows) + ".out");
        // Queues the path the next save dialog returns, so the download goes there without any
        // user input.
        ASSERT_TRUE(app.request({ { "op", "answer_dialogs" }, { "paths", Json::array({ target.string() }) } }));
        auto clicked = app.eval("const a = document.createElement('a'); a.href = " + std::string(row.href)
            + "; a.download = 'made-by-page'; document.body.appendChild(a); a.click(); return true");
        ASSERT_TRUE(clicked) << clicked.error();
        // Waits up to 10 s, checking every 50 ms, for the file to appear.
        for (int waited = 0; waited < 10000 && !std::filesystem::exists(target); waited += 50)
            velmora::testing::sleep_ms(50);
        // The file may exist before writing ends, so a short extra wait comes before its content
        // is read.
        velmora::testing::sleep_ms(200);
        // Only a prefix is compared.
        EXPECT_TRUE(velmora::testing::read_text(target).starts_with(row.content)) << app.standard_error();
        // Saving a download must not navigate the page away.
        EXPECT_EQ(app.state()["uri"], "velmora://app/");
    }
}

TEST(WindowShell, ALinkNoProgramTakesIsReportedInADialog)
{
    START_APP(app);
    // A folder where the record of opened links would go: the opener fails, as without a browser.
    std::filesystem::create_directory(app.folder() / "opened-urls");
    // Runs an xdotool command on the visible dialog with this exact title; used to unmap the
    // dialog after each row.
    auto dialog = [&](std::string const& command) {
        return app.run_tool({ "xdotool", "search", "--onlyvisible", "--name", "^Link not opened$", command });
    };
    // xdotool exits with 0 and prints window ids only when a matching visible window exists.
    auto shown = [&] {
        auto found = app.run_tool({ "xdotool", "search", "--onlyvisible", "--name", "^Link not opened$" });
        return found.status == 0 && !found.standard_output.empty();
    };
    struct Case {
        char const* shows;
        char const* script;
        bool click; // a real click, as new windows open only on one
    };
    Case const cases[] {
        { "a mail link", "location.href = 'mailto:ada@example.test'; return true", false },
        { "a link to a new window", "document.body.innerHTML = '<a href=\"https://example.test/site\" target=\"_blank\" "
                                   "style=\"position:fixed;inset:0;display:block\">Visit site</a>'; return true", true },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        // Each row starts with no dialog showing, which relies on the previous row unmapping its
        // dialog.
        ASSERT_FALSE(shown());
        ASSERT_TRUE(app.eval(row.script));
        if (row.click)
            (void)app.run_tool({ "xdotool", "mousemove", "200", "200", "click", "1" });
        bool seen = false;
        // Polls every 200 ms for up to 10 s; seen keeps the last result.
        for (int waited = 0; waited < 10000 && !(seen = shown()); waited += 200)
            velmora::testing::sleep_ms(200);
        EXPECT_TRUE(seen) << app.standard_error();
        // The failed link opens a dialog but leaves the page where it was.
        EXPECT_EQ(app.state()["uri"], "velmora://app/");
        (void)dialog("windowunmap");
    }
}

TEST(WindowShell, MessageDialogsAnswerWhetherTheUserConfirmed)
{
    START_APP(app);
    for (bool confirm : { true, false }) {
        SCOPED_TRACE(confirm);
        // Queues the answer for the next message dialog; paths is empty because this dialog asks
        // for no file.
        ASSERT_TRUE(app.request({ { "op", "answer_dialogs" }, { "paths", Json::array() }, { "confirm", confirm } }));
        auto answer = app.eval("return await window.__VELMORA__.message('Remove 3 photos?', { title: 'Remove', kind: 'warning', buttons: 'okCancel' })");
        ASSERT_TRUE(answer) << answer.error();
        // message resolves with true when the user confirmed and false when they cancelled.
        EXPECT_EQ(*answer, confirm);
    }
}

} // namespace
