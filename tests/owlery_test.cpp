// The kiv home chain, the fixed directories, and the owl id rule.
#include "common/owlery.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "common/fatal_stop.hpp"
#include "platform/os.hpp"
#include "support/inspect.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using test::ScopedEnv;
using test::tree;

// The action's FatalStop text is returned, or "(no stop)" if it finishes normally. Any other
// exception propagates and fails the test.
std::string stop_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const FatalStop& stop) {
        return stop.what();
    }
    return "(no stop)";
}

// Each test gets a fresh temporary root, removed with everything under it when the fixture is
// destroyed.
class Scratch : public ::testing::Test {
  protected:
    Path root = test::make_temp_dir("kiv-scratch");
    ~Scratch() override { std::filesystem::remove_all(root); }
};

// tree(root) shows that resolving the home creates its missing parents, the owlery and the status
// directory, and nothing else.
TEST_F(Scratch, KivHomeIsCreatedWithItsParentsAndReturnedUnchanged) {
    const Path home = root / "a" / "b" / "home";
    ScopedEnv kiv_home("KIV_HOME", platform::path_to_text(home));
    EXPECT_EQ(home_dir(), home);
    EXPECT_TRUE(std::filesystem::is_directory(home));
    EXPECT_EQ(owlery_dir(), home / "owlery");
    EXPECT_EQ(status_dir(), home / "status");
    EXPECT_EQ(tree(root), (std::set<std::string>{"a", "a/b", "a/b/home", "a/b/home/owlery",
                                                 "a/b/home/status"}));
}

// The relative home is returned as given, not made absolute, yet it is created under the current
// directory. The working directory is restored right after the call, before the checks.
TEST_F(Scratch, RelativeKivHomeStaysRelative) {
    const Path before = std::filesystem::current_path();
    std::filesystem::current_path(root);
    ScopedEnv kiv_home("KIV_HOME", "rel/home");
    const Path home = home_dir();
    std::filesystem::current_path(before);
    EXPECT_EQ(home, Path("rel/home"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "rel" / "home"));
}

// A regular file as KIV_HOME is returned by home_dir without a stop, but both subdirectories then
// stop with their own prefixes. The file is left as the root's only entry.
TEST_F(Scratch, KivHomeThatIsAFileIsReturnedAndTheOwleryStops) {
    test::write_text(root / "file", "x");
    ScopedEnv kiv_home("KIV_HOME", platform::path_to_text(root / "file"));
    EXPECT_EQ(home_dir(), root / "file");
    // rfind with position 0 only matches at the start, so this checks that the stop message begins
    // with the prefix.
    EXPECT_EQ(stop_message([] { owlery_dir(); }).rfind("Failed to create owlery directory: ", 0),
              0u);
    EXPECT_EQ(stop_message([] { status_dir(); }).rfind("Failed to create status directory: ", 0),
              0u);
    EXPECT_EQ(tree(root), std::set<std::string>{"file"});
}

// Creation fails because a parent is a regular file. The message must carry the KIV_HOME prefix
// plus some detail after it.
TEST_F(Scratch, KivHomeThatCannotBeCreatedStopsWithItsOwnText) {
    test::write_text(root / "file", "x");
    ScopedEnv kiv_home("KIV_HOME", platform::path_to_text(root / "file" / "home"));
    const std::string message = stop_message([] { home_dir(); });
    EXPECT_EQ(message.rfind("Failed to create KIV_HOME directory: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Failed to create KIV_HOME directory: ").size());
}

// An empty KIV_HOME is treated like an unset one. HOME and LOCALAPPDATA both point at the scratch
// root, so either platform's default lands inside it.
TEST_F(Scratch, EmptyKivHomeFallsBackToTheDefaultChain) {
    ScopedEnv kiv_home("KIV_HOME", "");
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", platform::path_to_text(root));
    ScopedEnv local("LOCALAPPDATA", platform::path_to_text(root));
    const Path expected = platform::kIsWindows ? root / "kiv" : root / ".local" / "share" / "kiv";
    EXPECT_EQ(home_dir(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
}

// A default home that cannot be created stops with a prefix distinct from the one used for an
// explicit KIV_HOME.
TEST_F(Scratch, DefaultHomeThatCannotBeCreatedStops) {
    test::write_text(root / "file", "x");
    ScopedEnv kiv_home("KIV_HOME", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", platform::path_to_text(root / "file"));
    ScopedEnv local("LOCALAPPDATA", platform::path_to_text(root / "file"));
    EXPECT_EQ(stop_message([] { home_dir(); }).rfind("Failed to create kiv home directory: ", 0),
              0u);
}

// The chains only compute paths, so they are tested as tables over a made-up environment.
struct ChainCase {
    // Names absent from the map read as unset, so an empty map stands for an empty environment.
    std::map<std::string, platform::EnvValue> env;
    std::string expected;  // a path, or the stop's message
};

// The lambda captures its own copy of the map, so the EnvReader stays usable after the caller's
// map is gone.
EnvReader reader(const std::map<std::string, platform::EnvValue>& env) {
    return [env](const std::string& name) {
        const auto it = env.find(name);
        return it == env.end() ? platform::EnvValue{platform::EnvUnset{}} : it->second;
    };
}

// generic_string uses forward slashes, so one expected string works on both platforms. A stop is
// turned into its message so it can be compared the same way.
std::string run_chain(Path (*chain)(const EnvReader&), const ChainCase& c) {
    try {
        return chain(reader(c.env)).generic_string();
    } catch (const FatalStop& stop) {
        return stop.what();
    }
}

// LOCALAPPDATA is used only when it is non-empty and valid, otherwise USERPROFILE plus
// AppData/Local. An empty USERPROFILE gives a relative path, while an unset or non-Unicode one
// stops with the reason.
TEST(HomeChain, WindowsDefaults) {
    const platform::EnvValue bad = platform::EnvNotUnicode{};
    const ChainCase cases[] = {
        {{{"LOCALAPPDATA", "/L"}, {"USERPROFILE", "/U"}}, "/L/kiv"},
        {{{"LOCALAPPDATA", ""}, {"USERPROFILE", "/U"}}, "/U/AppData/Local/kiv"},
        {{{"LOCALAPPDATA", bad}, {"USERPROFILE", "/U"}}, "/U/AppData/Local/kiv"},
        {{{"USERPROFILE", "/U"}}, "/U/AppData/Local/kiv"},
        {{{"USERPROFILE", ""}}, "AppData/Local/kiv"},
        {{}, "LOCALAPPDATA or USERPROFILE must be set on Windows: USERPROFILE is not set"},
        {{{"LOCALAPPDATA", ""}},
         "LOCALAPPDATA or USERPROFILE must be set on Windows: USERPROFILE is not set"},
        {{{"USERPROFILE", bad}},
         "LOCALAPPDATA or USERPROFILE must be set on Windows: USERPROFILE is not valid Unicode"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_chain(default_home_windows, c), c.expected);
}

// XDG_DATA_HOME is used only when it is absolute. A relative, empty or non-Unicode value falls
// back to HOME/.local/share. HOME must be set, non-empty and valid only when that fallback is
// needed.
TEST(HomeChain, PosixDefaults) {
    const platform::EnvValue bad = platform::EnvNotUnicode{};
    // What counts as absolute is the build system's own idea.
    const std::string x = platform::kIsWindows ? "C:/x" : "/x";
    const ChainCase cases[] = {
        {{{"XDG_DATA_HOME", x}, {"HOME", "/h"}}, x + "/kiv"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/share/kiv"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/kiv"},
        {{{"XDG_DATA_HOME", bad}, {"HOME", "/h"}}, "/h/.local/share/kiv"},
        {{{"HOME", "/h"}}, "/h/.local/share/kiv"},
        {{}, "HOME must be set: HOME is not set"},
        {{{"HOME", ""}}, "HOME must be set: HOME is empty"},
        {{{"HOME", bad}}, "HOME must be set: HOME is not valid Unicode"},
        {{{"XDG_DATA_HOME", x}}, x + "/kiv"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_chain(default_home_posix, c), c.expected);
}

TEST(OwlId, HostileIdsNameNoPerchAndCreateNothingOutsideTheOwlery) {
    test::TempHome home;
    // The home's parent is kept so the final check can look at the home path without resolving it
    // through kiv.
    const Path parent = home.home().parent_path();
    const std::string ids[] = {"", ".", "..", "a/b", "a\\b", "c:", "/", "\\", "../x", "..\\x",
                               "x/..", std::string("..\0x", 4), std::string("a\0", 2), "\xff",
                               "\xc0\xaf",
                               // Windows trims a trailing dot or space: "..." and ". " would be
                               // the owlery itself, "a." the perch a.
                               "...", ". ", "a.", "a..", "keep ", "a. ",
                               // Devices on Windows, in any case and with any extension.
                               "CON", "con", "nul.txt", "Aux.tar.gz", "PRN ", "prn .x", "COM1",
                               "com9.log", "LPT1", "lpt0", "COM\xc2\xb9", "conin$",
                               // Characters no Windows file name holds.
                               "a<b", "a>b", "a\"b", "a|b", "a?", "*",
                               // Control characters: C0, DEL and C1.
                               "line\nfeed", "tab\t", "\x1b[31m", "del\x7f", "c1\xc2\x85"};
    // Every id must fail validation and yield neither a perch path nor a ready path.
    for (const auto& id : ids) {
        EXPECT_FALSE(is_valid_owl_id(id)) << ::testing::PrintToString(id);
        EXPECT_FALSE(perch_dir(id).has_value()) << ::testing::PrintToString(id);
        EXPECT_FALSE(ready_path(id).has_value()) << ::testing::PrintToString(id);
    }
    // The rule is applied before the owlery is even resolved.
    EXPECT_EQ(tree(parent / home.home().filename()), std::set<std::string>{});
}

// Names that only resemble devices, such as console, COM10 or LPT1x, are accepted, as are leading
// dots, inner spaces and non-ASCII text.
TEST(OwlId, OrdinaryIdsAreOnePathComponent) {
    test::TempHome home;
    for (const std::string id : {"agent1", ".hidden", "a b", " lead", "a.b", "\xc3\xa9t\xc3\xa9",
                                 "-", "console", "con-x", "nul_", "COM10", "lpt", "comx", "LPT1x",
                                 "a\xc2\xa0"
                                 "b",
                                 "\xe7\x8c\xab\xf0\x9f\xa6\x89"}) {
        EXPECT_TRUE(is_valid_owl_id(id)) << id;
        const auto perch = perch_dir(id);
        ASSERT_TRUE(perch.has_value());
        EXPECT_EQ(perch->parent_path(), home.owlery());
        EXPECT_EQ(*ready_path(id), *perch / "ready");
    }
    // Paths only: neither the perches nor ready files come into being.
    EXPECT_EQ(tree(home.home()), std::set<std::string>{"owlery"});
}

// Eight threads resolve the directories at once. Any wrong path or any exception, including a
// creation race, counts as a failure.
TEST(Owlery, RepeatedAndConcurrentResolutionAgree) {
    test::TempHome home;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            try {
                if (owlery_dir() != home.owlery() || status_dir() != home.home() / "status")
                    ++failures;
            } catch (...) {
                ++failures;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(owlery_dir(), owlery_dir());
}

}  // namespace
}  // namespace kiv
