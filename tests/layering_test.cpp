// The layers of src/ include only downwards: platform < common < owl < cli.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace kiv {
namespace {

TEST(Layering, NoSourceIncludesAHeaderOfALayerAboveItsOwn) {
    const std::map<std::string, int> rank = {
        {"platform", 0}, {"common", 1}, {"owl", 2}, {"cli", 3}};
    const std::filesystem::path src = std::filesystem::path(KIV_SOURCE_DIR) / "src";

    int files = 0;
    for (const auto& [layer, own_rank] : rank) {
        for (const auto& entry : std::filesystem::directory_iterator(src / layer)) {
            std::ifstream file(entry.path());
            ++files;
            int line_number = 0;
            for (std::string line; std::getline(file, line);) {
                ++line_number;
                // #include "layer/name.hpp": the layer is the text between the quote and the slash.
                if (!line.starts_with("#include \"")) continue;
                const auto slash = line.find('/');
                if (slash == std::string::npos) continue;
                const auto included = rank.find(line.substr(10, slash - 10));
                ASSERT_NE(included, rank.end())
                    << entry.path() << ":" << line_number << " includes from outside src/";
                EXPECT_LE(included->second, own_rank)
                    << entry.path() << ":" << line_number << ": " << line;
            }
        }
    }
    EXPECT_GT(files, 40);
}

}  // namespace
}  // namespace kiv
