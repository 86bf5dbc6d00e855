#pragma once
// The bridge folder: "com.velmora.desktop/mcp" in the per-user configuration directory, holding
// the socket "bridge.sock" and the connection files. The two folders the program owns are
// created and opened without following symbolic links and must belong to this user before
// anything is put in them; both are made with mode 0700, "mcp" is kept at it, and the app's
// folder is set to it when others may write into it. The configuration directory itself may be
// a symbolic link (a common dotfiles set-up). Any thread.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "common/result.hpp"

namespace velmora::mcp {

inline constexpr char const* socket_file_name = "bridge.sock";

// The longest socket path a local socket address holds (its buffer ends with a NUL byte).
inline constexpr std::size_t max_socket_path = 107;

// The folder's path, worked out from the environment on every use.
[[nodiscard]] Result<std::filesystem::path> bridge_folder_path();

// An open, checked and protected bridge folder. Owns the descriptor.
class BridgeFolder {
public:
    explicit BridgeFolder(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
    BridgeFolder(BridgeFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}
    BridgeFolder& operator=(BridgeFolder&&) = delete;
    ~BridgeFolder();

    int fd() const { return m_fd; }
    std::filesystem::path const& path() const { return m_path; }

private:
    int m_fd;
    std::filesystem::path m_path;
};

enum class FolderStep {
    Create,
    Protect,
};

struct FolderError {
    FolderStep step;
    std::string cause; // the operating system's message or what was wrong, for logs and `start`
};

// Creates (with missing parents, all private) and opens the folder, checks that both owned
// folders are real folders of this user, and sets "mcp" to 0700.
[[nodiscard]] std::expected<BridgeFolder, FolderError> open_bridge_folder(std::filesystem::path const& folder);

} // namespace velmora::mcp
