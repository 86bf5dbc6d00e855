#pragma once
// An X server of one app's own for end-to-end tests: Xvfb on a display number the server picks
// itself, so an app on it never shows its window over the window of a test that types and clicks
// into the shared display (xdotool acts at whatever window is under the pointer). Only clients
// with the server's cookie connect, and only through its local socket. The server is stopped and
// waited for when the object goes, and ends with the test process should that die first.
// Test thread only.
#include <map>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "support/temp_dir.hpp"

namespace velmora::testing {

class PrivateDisplay {
public:
    // Starts Xvfb (a 1280x800 screen, as tools/test.sh gives the shared one) and waits until it
    // takes clients. Fails with what the server wrote on standard error when it does not get there.
    [[nodiscard]] static Result<std::unique_ptr<PrivateDisplay>> start();
    ~PrivateDisplay();
    PrivateDisplay(PrivateDisplay const&) = delete;
    PrivateDisplay& operator=(PrivateDisplay const&) = delete;

    // DISPLAY and XAUTHORITY for a client of this server.
    [[nodiscard]] std::map<std::string, std::string> environment() const;

private:
    PrivateDisplay() = default;

    TempDir m_dir;
    int m_pid = -1;
    std::string m_name;
};

} // namespace velmora::testing
