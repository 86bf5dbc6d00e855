// Where the web view's zone rules come from: a folder the user named stays; otherwise the shipped
// folder beside the program, which the test program does not have.
#include <gtest/gtest.h>
#include <cstdlib>

#include "shell/zone_rules.hpp"

namespace {

constexpr char const* variable = "ICU_TIMEZONE_FILES_DIR";

class ZoneRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (char const* value = std::getenv(variable))
            m_saved = value;
        ::unsetenv(variable);
    }
    void TearDown() override
    {
        if (m_saved)
            ::setenv(variable, m_saved->c_str(), 1);
        else
            ::unsetenv(variable);
    }

private:
    std::optional<std::string> m_saved;
};

TEST_F(ZoneRules, AFolderTheUserNamedIsKept)
{
    ::setenv(variable, "/opt/zone-rules", 1);
    EXPECT_EQ(velmora::shell::use_shipped_zone_rules(), std::filesystem::path("/opt/zone-rules"));
    EXPECT_STREQ(std::getenv(variable), "/opt/zone-rules");
}

TEST_F(ZoneRules, WithoutShippedRulesNothingIsSet)
{
    ASSERT_FALSE(velmora::shell::shipped_zone_rules_folder());
    EXPECT_FALSE(velmora::shell::use_shipped_zone_rules());
    EXPECT_EQ(std::getenv(variable), nullptr);
}

} // namespace
