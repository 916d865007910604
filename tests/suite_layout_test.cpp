// The check suite's descriptors tell the truth: every KIV_CHECK(name, line) entry of
// tests/result_variants.cpp names a line on which that check's name starts at column 4, and the
// table is in ascending order of names.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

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
    EXPECT_GE(names.size(), 6u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
