#pragma once
// What the fuzz targets share: a private folder per fuzzing process (the XDG folders point into
// it, so state-file readers find the fuzzer's file where the program keeps its own), and writing
// an input to a file there. Single-threaded, as libFuzzer calls a target.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace velmora::fuzzing {

// Made once, removed when the process ends.
inline std::filesystem::path const& private_folder()
{
    // Never destroyed: the handler that removes it at exit runs after static destructors may have.
    static auto const* folder = [] {
        auto base = std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX";
        std::string name = base.string();
        if (::mkdtemp(name.data()) == nullptr)
            std::abort();
        std::filesystem::path made(name);
        ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(private_folder(), ignored);
        });
        return new std::filesystem::path(made);
    }();
    return *folder;
}

inline void write_file(std::filesystem::path const& path, std::uint8_t const* data, std::size_t size)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
}

inline std::string_view as_text(std::uint8_t const* data, std::size_t size)
{
    return { reinterpret_cast<char const*>(data), size };
}

} // namespace velmora::fuzzing
