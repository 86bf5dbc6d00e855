#pragma once
// The sign-in state shared by the sign-in commands: the callback queue and the session.
// Created empty when the windowed application starts and alive until it exits.

namespace velmora::auth {

class DesktopAuthState {
};

} // namespace velmora::auth
