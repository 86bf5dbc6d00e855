#pragma once
// A library test: its own folder for photos and its own application data directory, so the
// import sources file of one test never meets another's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace velmora::local_files {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", (m_dir.path() / "data").c_str(), 1);
        std::filesystem::create_directories(photos());
    }

    // Canonical, so expected paths compare with what the library keeps.
    std::filesystem::path photos() const { return std::filesystem::weakly_canonical(m_dir.path()) / "photos"; }
    std::filesystem::path sources_file() const { return m_dir.path() / "data" / "com.velmora.desktop" / "import-sources.json"; }

    // Creates a file (and its folders) below the photos folder; returns its path.
    std::filesystem::path add(std::string const& relative, std::string const& bytes = "x") const
    {
        auto path = photos() / relative;
        std::filesystem::create_directories(path.parent_path());
        testing::write_text(path, bytes);
        return path;
    }

    testing::TempDir m_dir;
};

} // namespace velmora::local_files
