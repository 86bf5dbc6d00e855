#pragma once
// The assistant bridge's state: whether the connection is enabled, its secret and pending requests.
// Created empty when the windowed application starts and alive until it exits.

namespace velmora::mcp {

class McpState {
};

} // namespace velmora::mcp
