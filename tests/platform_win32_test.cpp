// What only the Windows build can show: the home chain read from the real environment and
// joined with backslashes, environment values through the wide API, the id rule against Windows
// path forms, names and lengths that only extended-length paths reach, drive-relative homes,
// and the UTF-16 command line.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/fatal_stop.hpp"
#include "common/owlery.hpp"
#include "common/store.hpp"
#include "owl/result_layer.hpp"
#include "platform/environment.hpp"
#include "platform/handle_win32.hpp"
#include "platform/process.hpp"
#include "support/inspect.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using test::ScopedEnv;

// Comparing native wide strings checks that the components are joined with backslashes, not just
// that they resolve to the same place.
TEST(WindowsHome, DefaultChainFromTheEnvironmentJoinsWithBackslashes) {
    const Path root = test::make_temp_dir("kiv-win");
    const std::wstring base = root.native();
    ScopedEnv kiv_home("KIV_HOME", std::nullopt);
    {
        // A set LOCALAPPDATA takes priority, and the perch and ready paths extend from the home it
        // gives.
        ScopedEnv local("LOCALAPPDATA", platform::path_to_text(root));
        EXPECT_EQ(home_dir().native(), base + L"\\kiv");
        EXPECT_EQ(owlery_dir().native(), base + L"\\kiv\\owlery");
        EXPECT_EQ(perch_dir("owl")->native(), base + L"\\kiv\\owlery\\owl");
        EXPECT_EQ(ready_path("owl")->native(), base + L"\\kiv\\owlery\\owl\\ready");
    }
    {
        // An empty LOCALAPPDATA falls through to USERPROFILE\AppData\Local, and that directory is
        // actually created.
        ScopedEnv local("LOCALAPPDATA", "");
        ScopedEnv profile("USERPROFILE", platform::path_to_text(root));
        EXPECT_EQ(home_dir().native(), base + L"\\AppData\\Local\\kiv");
        EXPECT_TRUE(std::filesystem::is_directory(root / "AppData" / "Local" / "kiv"));
    }
    {
        // An empty USERPROFILE yields a relative home, created under the current directory, which
        // is restored before the check.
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
        // With both variables unset, home_dir must stop with the exact message the chain table
        // expects.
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

// Values set through the wide API come back as UTF-8, and an empty value stays distinct from
// unset. A lone surrogate reads as not Unicode, and a 5000-character value is read whole. Passing
// nullptr deletes the variable, which then reads as unset.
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

// The extended-length form of an absolute path: the only way to make the names Windows trims
// or reads as devices.
std::wstring literal(const Path& path) {
    return LR"(\\?\)" + path.native();
}

// CREATE_ALWAYS with no sharing. The handle is closed when UniqueHandle leaves scope, and a failed
// ASSERT returns only from this helper.
void make_literal_file(const Path& path) {
    platform::UniqueHandle file(CreateFileW(literal(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << "cannot make " << platform::path_to_text(path);
}

// Existence is checked through the extended-length form, so a name such as "x." is not trimmed to
// "x" before the lookup.
bool exists_literally(const Path& path) {
    return GetFileAttributesW(literal(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

using test::spooled;

// The id, body and from value reach kiv through the UTF-16 command line and must come back
// byte-exact in stdout and in the spool, stored as from|body.
TEST(WindowsCommandLine, TextFarOutsideLatin1RoundTripsThroughSendTheSpoolAndList) {
    test::TempHome home;
    const std::string id = "\xE7\x8C\xAB-owl-\xF0\x9F\xA6\x89";  // cat, owl emoji
    const std::string body =
        "b\xC3\xB6"
        "dy \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x99";   // ö, Japanese, moon
    const std::string from = "\xE9\x80\x81\xE4\xBF\xA1";  // two CJK letters
    const Path perch = home.make_perch(id);
    const auto sent = test::run_sibling("kiv", {"send", id, body, "--from", from});
    EXPECT_EQ(sent.status, 0) << sent.out;
    EXPECT_EQ(sent.out, "{\"target\":\"" + id + "\",\"status\":\"queued\",\"queued\":true}\n");
    EXPECT_EQ(spooled(perch), std::vector<std::string>{from + "|" + body});
    // The info.json gives the text "none" as its pid and the state "listener". List then shows the
    // perch offline, with its one pending message.
    home.write_info(id, "\"none\"", "listener");
    const auto listed = test::run_sibling("kiv", {"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "{\"online\":[],\"offline\":[{\"id\":\"" + id +
                              "\",\"pending\":1,\"state\":\"listener\",\"online\":false,"
                              "\"is_live\":false}]}\n");
    // The runner reads its filters the same way: the one check whose name holds the text runs.
    const auto filtered = test::run_sibling("result_variants", {"--list", "\xE7\x8C\xAB"});
    EXPECT_EQ(filtered.status, 0);
    EXPECT_EQ(filtered.out, "");
}

TEST(WindowsPaths, NamesWindowsTrimsOrReadsAsDevicesAreRemovedAndTheWalkEnds) {
    test::TempHome home;
    const Path perch = home.make_perch("keep");
    std::filesystem::create_directories(perch / "inbox");
    // A perch without info.json is removed whole by stop: every one of these must go.
    for (const wchar_t* name : {L"x.", L"CON", L"a ", L"nul.txt", L"dots..."})
        make_literal_file(perch / "inbox" / name);
    ASSERT_TRUE(CreateDirectoryW(literal(perch / "inbox" / "dir.").c_str(), nullptr));
    make_literal_file(perch / "inbox" / "dir." / "COM1");
    // Deeper than 260 characters.
    Path deep = perch / "inbox";
    // Six components of 60 characters each take the path well past 260 characters.
    // platform::create_directories is expected to return a falsy value on success.
    for (int i = 0; i < 6; ++i) {
        deep /= std::wstring(60, static_cast<wchar_t>(L'a' + i));
        ASSERT_FALSE(platform::create_directories(deep));
    }
    make_literal_file(deep / "end.msg");
    // A file another process holds open without sharing deletion cannot go; the rest still does.
    const Path other = home.make_perch("other");
    make_literal_file(other / "held");
    // The second handle shares only reading, not deletion, so "held" cannot be removed while it
    // stays open.
    platform::UniqueHandle held(CreateFileW(literal(other / "held").c_str(), GENERIC_READ,
                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    make_literal_file(other / "free");

    // Stopping with no id and the flag set covers both perches and still succeeds. The held file
    // survives, but its sibling "free" is removed.
    const auto result = stop_result(std::nullopt, true);
    ASSERT_TRUE(result);
    EXPECT_FALSE(exists_literally(perch));
    EXPECT_TRUE(exists_literally(other / "held"));
    EXPECT_FALSE(exists_literally(other / "free"));
    held.reset();
    // Once the handle is released, stopping "other" by id removes the rest of that perch.
    EXPECT_TRUE(stop_result("other", false));
    EXPECT_FALSE(exists_literally(other));
}

TEST(WindowsPaths, HomesAndPerchesPastTheOldLimitWork) {
    const Path root = test::make_temp_dir("kiv-long");
    // Two 120-character components, plus the 200-character id below, push the perch path past 400
    // characters.
    const Path home = root / std::wstring(120, L'h') / std::wstring(120, L'k');
    ScopedEnv kiv_home("KIV_HOME", platform::path_to_text(home));
    const std::string id(200, 'p');
    const Path perch = home / "owlery" / id;
    ASSERT_GT(perch.native().size(), 400u);
    ASSERT_FALSE(platform::create_directories(perch));
    ASSERT_TRUE(platform::write_file(perch / "ready", ""));
    // info.json records this test's own pid, so the perch counts as live and online.
    ASSERT_TRUE(platform::write_file(
        perch / "info.json", R"({"owl_id":"p","started":"t","mode":"m","session_id":"s","pid":)" +
                                 std::to_string(platform::current_pid()) + R"(,"state":"live"})"));

    // A send to a live perch reports Sent rather than queued. List then shows it online with one
    // pending message, and doctor counts it as active.
    auto sent = send_result(id, "a", "hi");
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->status, SendStatus::Sent);
    const ListOutcome listed = list_result(false, false, false);
    ASSERT_EQ(listed.online.size(), 1u);
    EXPECT_EQ(listed.online[0].id, id);
    EXPECT_EQ(listed.online[0].pending, 1u);
    const std::string report = to_json(doctor_result(false));
    EXPECT_NE(report.find(R"("detail":"1 active, 0 stale")"), std::string::npos) << report;
    // Stop removes the ready file but keeps spool.db, since this perch has an info.json, unlike
    // the perch removed whole above.
    const auto stopped = stop_result(std::nullopt, true);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->stopped, std::vector<std::string>{id});
    EXPECT_FALSE(platform::path_exists(perch / "ready"));
    EXPECT_TRUE(platform::path_exists(perch / "spool.db"));
    EXPECT_TRUE(platform::remove_tree(root));
}

// With the working directory set to root, a drive-relative KIV_HOME such as "C:rel" resolves
// against that directory on the drive.
TEST(WindowsPaths, DriveRelativeHomesStopAtTheDrive) {
    const Path root = test::make_temp_dir("kiv-drive");
    const Path before = std::filesystem::current_path();
    std::filesystem::current_path(root);
    const std::string drive = platform::path_to_text(root).substr(0, 2);  // "C:"
    {
        ScopedEnv kiv_home("KIV_HOME", drive + "rel");
        EXPECT_NO_THROW(owlery_dir());
        EXPECT_TRUE(std::filesystem::is_directory(root / "rel" / "owlery"));
    }
    {
        // A bare drive names the current directory on it, so the owlery is created directly in
        // root.
        ScopedEnv kiv_home("KIV_HOME", drive);
        EXPECT_NO_THROW(owlery_dir());
        EXPECT_TRUE(std::filesystem::is_directory(root / "owlery"));
    }
    std::filesystem::current_path(before);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kiv
