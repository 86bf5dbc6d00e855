// Window "main" always shows the app: no navigation of the main frame leaves the app's origin
// (blank pages, redirects to the app's own scheme, failed loads), a page found elsewhere is
// replaced by the start page when the user comes back, and only the app's own top frame can
// hand files to the save dialog.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "e2e/app_driver.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;
using velmora::testing::sleep_ms;

// A small web server on 127.0.0.1 and a free port, answering by path:
//   /redirect-to-app   302 to velmora://app/
//   /hang-up           no answer: the connection is closed at once
//   /attachment        an attachment (octet-stream)
//   /frame-downloads   a page that tries every download a frame can start
//   anything else      a small HTML page
class LocalServer {
public:
    LocalServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LocalServer()
    {
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    std::string url(std::string const& path) const { return origin() + path; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The paths asked for so far.
    std::vector<std::string> served()
    {
        std::scoped_lock lock(m_mutex);
        return m_served;
    }

private:
    void serve()
    {
        while (!m_stopping) {
            int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[8192];
            auto got = ::read(client, buffer, sizeof buffer);
            std::string request(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
            auto path_start = request.find(' ') + 1;
            auto path = request.substr(path_start, request.find(' ', path_start) - path_start);
            {
                std::scoped_lock lock(m_mutex);
                m_served.push_back(path);
            }
            if (path == "/hang-up") {
                ::close(client);
                continue;
            }
            std::string reply;
            if (path == "/redirect-to-app") {
                reply = "HTTP/1.1 302 Found\r\nLocation: velmora://app/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else if (path == "/attachment") {
                std::string const body = "attached bytes";
                reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            } else if (path == "/frame-downloads") {
                std::string const body = R"(<!doctype html><body><script>
                    for (const href of [URL.createObjectURL(new Blob(['frame blob'])), 'data:application/octet-stream;base64,ZnJhbWU=', '/attachment']) {
                        const a = document.createElement('a'); a.href = href; a.download = 'from-frame'; document.body.appendChild(a); a.click();
                    }</script>)";
                reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size())
                    + "\r\nConnection: close\r\n\r\n" + body;
            } else {
                std::string const body = "<p>foreign</p>";
                reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size())
                    + "\r\nConnection: close\r\n\r\n" + body;
            }
            (void)::write(client, reply.data(), reply.size());
            ::close(client);
        }
    }

    int m_fd;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::mutex m_mutex;
    std::vector<std::string> m_served;
    std::thread m_thread;
};

// Whether `holds()` comes true within ten seconds.
template<typename Check>
bool eventually(Check holds)
{
    for (int waited = 0; waited < 10000; waited += 50) {
        if (holds())
            return true;
        sleep_ms(50);
    }
    return false;
}

// Whether the app's standard error shows `note` past its first `from` bytes: how a test learns
// that the shell has made up its mind about a way off the app it turns down, which leaves
// nothing else to see.
bool wait_for_note(RunningApp& app, std::size_t from, std::string const& note)
{
    return eventually([&] {
        auto text = app.standard_error();
        return text.size() > from && text.find(note, from) != std::string::npos;
    });
}

// The app's own document, still answering commands.
void expect_the_app(RunningApp& app, char const* marker)
{
    EXPECT_EQ(app.state()["uri"], "velmora://app/");
    auto page = app.eval("return { origin: location.origin, marker: window.__marker ?? null }");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["origin"], "velmora://app");
    if (marker) {
        EXPECT_EQ((*page)["marker"], marker);
    }
    auto answered = velmora::testing::invoke(app, "revoke_image_blob_url", { { "imageId", "img-1" } });
    EXPECT_TRUE(answered) << answered.error() << "\napp stderr:\n" << app.standard_error();
}

TEST(WindowMain, EveryWayOffTheAppIsRefusedAndTheAppKeepsItsPage)
{
    START_APP(app);
    LocalServer server;
    auto saved = app.folder() / "saved.out";
    ASSERT_TRUE(app.request({ { "op", "answer_dialogs" }, { "paths", Json::array({ saved.string() }) } }));
    struct Case {
        char const* shows;
        std::string target;
        std::string note; // what the shell writes once it has turned the way off down
    };
    Case const cases[] {
        { "a blank page", "about:blank", R"(refused navigation to a "about:" URL)" },
        { "a web page that redirects to the app's own scheme", server.url("/redirect-to-app"), R"(refused a redirect to a "velmora://app" URL)" },
        { "a load that fails", server.url("/hang-up"), "a load of \"" + server.origin() + "\" failed" },
        { "an attachment answered to the top frame", server.url("/attachment"), "refused a download from \"" + server.origin() + "\"" },
        { "a web page", server.url("/page"), "refused to leave the app for \"" + server.origin() + "\"" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        ASSERT_TRUE(app.eval("window.__marker = 'still here'; return true"));
        auto seen = app.standard_error().size();
        ASSERT_TRUE(app.eval("location.href = " + velmora::dump_json(Json(row.target)) + "; return true"));
        ASSERT_TRUE(wait_for_note(app, seen, row.note)) << app.standard_error();
        expect_the_app(app, "still here");
    }
    EXPECT_FALSE(std::filesystem::exists(saved)) << "no download may reach the save dialog";
}

TEST(WindowMain, FramesCannotHandFilesToTheSaveDialog)
{
    START_APP(app);
    LocalServer server;
    auto saved = app.folder() / "saved.out";
    ASSERT_TRUE(app.request({ { "op", "answer_dialogs" }, { "paths", Json::array({ saved.string() }) } }));
    struct Case {
        char const* shows;
        std::string frame;
        std::string refusal; // what the shell writes when it turns the frame's download down
    };
    Case const cases[] {
        { "an attachment answered to a frame of another origin", server.url("/attachment"), "refused a download from \"" + server.origin() + "\"" },
        { "a frame of another origin downloading its own blob, inline data and attachment", server.url("/frame-downloads"),
            "cancelled a download from \"" + server.origin() + "\"" },
    };
    auto add_frame = [&](Case const& row) {
        return app.eval("const f = document.createElement('iframe'); f.src = " + velmora::dump_json(Json(row.frame))
            + "; document.body.appendChild(f); return true");
    };
    // The interface's page lets no such frame in at all: its policy refuses each one, and the
    // page hears of every refusal.
    ASSERT_TRUE(app.eval("window.__refusedFrames = 0; document.addEventListener('securitypolicyviolation', (event) => {"
                         " if (event.effectiveDirective === 'frame-src') window.__refusedFrames += 1; }); return true"));
    for (std::size_t index = 0; auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        auto added = add_frame(row);
        ASSERT_TRUE(added) << added.error();
        index += 1;
        EXPECT_TRUE(eventually([&] { return app.eval("return window.__refusedFrames").value_or(Json(0)) == index; }))
            << "the page's policy did not refuse the frame";
        EXPECT_FALSE(std::filesystem::exists(saved)) << velmora::testing::read_text(saved);
    }
    expect_the_app(app, nullptr);
    EXPECT_EQ(server.served(), std::vector<std::string> {});

    // A frame the policy does let in (an embed player) loads and tries: shown here by an app
    // document without the interface's policy, under the same shell.
    ASSERT_TRUE(app.eval("location.href = 'velmora://app/_app/version.json'; return true"));
    ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["uri"] == "velmora://app/_app/version.json" && s["loaded"] == true; }));
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        auto seen = app.standard_error().size();
        auto added = add_frame(row);
        ASSERT_TRUE(added) << added.error();
        EXPECT_TRUE(wait_for_note(app, seen, row.refusal)) << app.standard_error();
        EXPECT_FALSE(std::filesystem::exists(saved)) << velmora::testing::read_text(saved);
    }
    auto served = server.served();
    for (char const* path : { "/attachment", "/frame-downloads" })
        EXPECT_GE(std::ranges::count(served, path), 1) << path << " was never asked for: the frames did not try";
    EXPECT_FALSE(std::filesystem::exists(saved)) << velmora::testing::read_text(saved);
    ASSERT_TRUE(app.eval("location.href = 'velmora://app/'; return true"));
    ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["uri"] == "velmora://app/" && s["loaded"] == true; }));

    // The app's own top frame still saves the files it makes.
    auto clicked = app.eval("const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['own file']));"
                            " a.download = 'own'; document.body.appendChild(a); a.click(); return true");
    ASSERT_TRUE(clicked) << clicked.error();
    for (int waited = 0; waited < 10000 && velmora::testing::read_text(saved) != "own file"; waited += 50)
        sleep_ms(50);
    EXPECT_EQ(velmora::testing::read_text(saved), "own file");
}

// Each way back runs in an app of its own: a later launch also presents the window, and under
// load that can land after the next case has shown its foreign page.
TEST(WindowMain, ALaterLaunchOrActivationBringsTheAppBackFromAForeignPage)
{
    using velmora::testing::RunningApp;
    struct Case {
        char const* shows;
        std::function<void(RunningApp&)> come_back;
    };
    Case const cases[] {
        { "a later launch", [](RunningApp& app) { EXPECT_EQ(app.launch_again({}).status, 0); } },
        { "activation from the desktop", [](RunningApp& app) {
             auto command = "DBUS_SESSION_BUS_ADDRESS='" + app.bus_address()
                 + "' gdbus call --session --dest com.velmora.desktop --object-path /com/velmora/desktop"
                   " --method org.freedesktop.Application.Activate '{}' >/dev/null";
             EXPECT_EQ(std::system(command.c_str()), 0);
         } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        START_APP(app);
        ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["uri"] == "velmora://app/" && s["loaded"] == true; }));
        ASSERT_TRUE(app.request({ { "op", "show_foreign_page" }, { "uri", "about:blank" } }));
        // Coming back while the foreign page still loads would race that load: wait until it has.
        ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["foreignPageLoading"] == false; }));
        ASSERT_EQ(app.state()["uri"], "about:blank") << "the foreign page must stay until the user comes back";
        row.come_back(app);
        // The start page loads again, which under load takes as long as it does when the app starts.
        ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["uri"] == "velmora://app/" && s["loaded"] == true; }, 30000))
            << app.standard_error();
        expect_the_app(app, nullptr);
    }
}

} // namespace
