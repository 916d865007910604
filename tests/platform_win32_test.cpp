// What only the Windows build can show: the home chain read from the real environment and
// joined with backslashes, environment values through the wide API, and the id rule against
// Windows path forms.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/fatal_stop.hpp"
#include "common/home.hpp"
#include "platform/environment.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using test::ScopedEnv;

TEST(WindowsHome, DefaultChainFromTheEnvironmentJoinsWithBackslashes) {
    const Path root = test::make_temp_dir("kiv-win");
    const std::wstring base = root.native();
    ScopedEnv kiv_home("KIV_HOME", std::nullopt);
    {
        ScopedEnv local("LOCALAPPDATA", platform::path_to_text(root));
        EXPECT_EQ(home_dir().native(), base + L"\\kiv");
        EXPECT_EQ(owlery_dir().native(), base + L"\\kiv\\owlery");
        EXPECT_EQ(perch_dir("owl")->native(), base + L"\\kiv\\owlery\\owl");
        EXPECT_EQ(ready_path("owl")->native(), base + L"\\kiv\\owlery\\owl\\ready");
    }
    {
        ScopedEnv local("LOCALAPPDATA", "");
        ScopedEnv profile("USERPROFILE", platform::path_to_text(root));
        EXPECT_EQ(home_dir().native(), base + L"\\AppData\\Local\\kiv");
        EXPECT_TRUE(std::filesystem::is_directory(root / "AppData" / "Local" / "kiv"));
    }
    {
        const Path before = std::filesystem::current_path();
        std::filesystem::current_path(root);
        ScopedEnv local("LOCALAPPDATA", std::nullopt);
        ScopedEnv profile("USERPROFILE", "");
        const Path home = home_dir();
        std::filesystem::current_path(before);
        EXPECT_EQ(home.native(), L"AppData\\Local\\kiv");
    }
    {
        ScopedEnv local("LOCALAPPDATA", std::nullopt);
        ScopedEnv profile("USERPROFILE", std::nullopt);
        try {
            home_dir();
            ADD_FAILURE() << "no stop";
        } catch (const FatalStop& stop) {
            EXPECT_STREQ(
                stop.what(),
                "LOCALAPPDATA or USERPROFILE must be set on Windows: USERPROFILE is not set");
        }
    }
    std::filesystem::remove_all(root);
}

TEST(WindowsEnvironment, ValuesAreReadThroughTheWideApi) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"KIV_TEST_VALUE", L"\u00e9t\u00e9 \U0001F989"));
    EXPECT_EQ(platform::env_text(platform::read_env("KIV_TEST_VALUE")),
              "\xC3\xA9t\xC3\xA9 \xF0\x9F\xA6\x89");
    ASSERT_TRUE(SetEnvironmentVariableW(L"KIV_TEST_VALUE", L""));
    EXPECT_EQ(platform::env_text(platform::read_env("KIV_TEST_VALUE")), "");
    const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    ASSERT_TRUE(SetEnvironmentVariableW(L"KIV_TEST_VALUE", lone_surrogate));
    EXPECT_TRUE(
        std::holds_alternative<platform::EnvNotUnicode>(platform::read_env("KIV_TEST_VALUE")));
    const std::wstring long_value(5000, L'x');
    ASSERT_TRUE(SetEnvironmentVariableW(L"KIV_TEST_VALUE", long_value.c_str()));
    EXPECT_EQ(platform::env_text(platform::read_env("KIV_TEST_VALUE")), std::string(5000, 'x'));
    ASSERT_TRUE(SetEnvironmentVariableW(L"KIV_TEST_VALUE", nullptr));
    EXPECT_TRUE(std::holds_alternative<platform::EnvUnset>(platform::read_env("KIV_TEST_VALUE")));
}

TEST(WindowsOwlId, DrivesAndSeparatorsNameNoPerch) {
    for (const std::string id : {"C:", "C:\\Windows", "\\\\server\\share", "a\\..\\..", "..\\x"})
        EXPECT_FALSE(perch_dir(id).has_value()) << id;
}

}  // namespace
}  // namespace kiv
