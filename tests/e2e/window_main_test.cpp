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
    std::string url(std::string const& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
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
            std::string reply;
            if (path == "/redirect-to-app") {
                reply = "HTTP/1.1 302 Found\r\nLocation: velmora://app/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else if (path == "/attachment") {
                std::string const body = "attached bytes";
                reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            } else if (path == "/frame-downloads") {
                std::string const body = R"(<!doctype html><script>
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
    };
    Case const cases[] {
        { "a blank page", "about:blank" },
        { "a web page that redirects to the app's own scheme", server.url("/redirect-to-app") },
        { "a load that fails", "http://127.0.0.1:1/unreachable" },
        { "an attachment answered to the top frame", server.url("/attachment") },
        { "a web page", server.url("/page") },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        ASSERT_TRUE(app.eval("window.__marker = 'still here'; return true"));
        ASSERT_TRUE(app.eval("location.href = " + velmora::dump_json(Json(row.target)) + "; return true"));
        sleep_ms(1500);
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
    };
    Case const cases[] {
        { "an attachment answered to a frame of another origin", server.url("/attachment") },
        { "a frame of another origin downloading its own blob, inline data and attachment", server.url("/frame-downloads") },
    };
    auto add_frames = [&] {
        for (auto const& row : cases) {
            SCOPED_TRACE(row.shows);
            auto added = app.eval("const f = document.createElement('iframe'); f.src = " + velmora::dump_json(Json(row.frame))
                + "; document.body.appendChild(f); return true");
            ASSERT_TRUE(added) << added.error();
            sleep_ms(2000);
            EXPECT_FALSE(std::filesystem::exists(saved)) << velmora::testing::read_text(saved);
        }
    };
    // The interface's page lets no such frame in at all.
    add_frames();
    expect_the_app(app, nullptr);
    EXPECT_EQ(server.served(), std::vector<std::string> {});

    // A frame the policy does let in (an embed player) loads and tries: shown here by an app
    // document without the interface's policy, under the same shell.
    ASSERT_TRUE(app.eval("location.href = 'velmora://app/_app/version.json'; return true"));
    ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["uri"] == "velmora://app/_app/version.json" && s["loaded"] == true; }));
    add_frames();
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
        ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["uri"] == "about:blank"; }));
        sleep_ms(500);
        ASSERT_EQ(app.state()["uri"], "about:blank") << "the foreign page must stay until the user comes back";
        row.come_back(app);
        ASSERT_TRUE(app.wait_for_state([](Json const& s) { return s["uri"] == "velmora://app/" && s["loaded"] == true; }))
            << app.standard_error();
        expect_the_app(app, nullptr);
    }
}

} // namespace
