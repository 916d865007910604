// The check suite's descriptors tell the truth: every KIV_CHECK(name, line) entry of
// tests/result_variants.cpp names a line on which that check's name starts at column 4, and the
// table is in ascending order of names.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/run_program.hpp"

namespace {

std::vector<std::string> source_lines() {
    std::ifstream file(std::string(KIV_SOURCE_DIR) + "/tests/result_variants.cpp");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

TEST(SuiteLayout, EveryDescriptorPointsAtItsCheckName) {
    const auto lines = source_lines();
    ASSERT_FALSE(lines.empty());
    const std::regex entry(R"(^\s+KIV_CHECK\((\w+), (\d+)\),$)");
    std::vector<std::string> names;
    for (const auto& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, entry)) continue;
        const std::string name = m[1];
        const std::size_t at = std::stoul(m[2]);
        names.push_back(name);
        ASSERT_LE(at, lines.size()) << name;
        // Column 4 holds the first character of the name, and the name ends where the
        // descriptor's end column (4 + its length) says.
        EXPECT_EQ(lines[at - 1].substr(3, name.size() + 1), name + "(")
            << name << " at line " << at;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // The descriptors read from the source are exactly the checks the built suite lists.
    const auto listed = kiv::test::run_sibling("result_variants", {"--list"});
    ASSERT_EQ(listed.status, 0);
    std::string expected;
    for (const auto& name : names) expected += name + ": test\n";
    EXPECT_EQ(listed.out, expected);
}

}  // namespace
