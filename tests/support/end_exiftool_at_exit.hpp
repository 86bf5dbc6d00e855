#pragma once
// The long-lived ExifTool processes that commands start are kept for the program's life, and the
// app ends them at quit. A test executable never quits that way, so this ends them the same way
// when its tests are done, instead of leaving them to be killed as it exits. Any test file of an
// executable whose tests reach the shared ExifTool includes this header once.
#include <gtest/gtest.h>

#include "metadata/exiftool_runner.hpp"

namespace velmora::testing {

class EndExifToolAtExit final : public ::testing::Environment {
public:
    void TearDown() override { metadata::exiftool_children().stop({}); }
};

inline ::testing::Environment* const end_exiftool_at_exit = ::testing::AddGlobalTestEnvironment(new EndExifToolAtExit);

} // namespace velmora::testing
