// The session cache rewrite keeps exactly the input's lines that do not end with a tab and the
// id, in order, each ended by one line feed. The input's first line is the id, the rest the cache.
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "owl/stop.hpp"

namespace kiv::fuzz {

void fuzz_one(std::string_view data) {
    const auto cut = data.find('\n');
    const std::string_view id = data.substr(0, cut);
    const std::string_view text = cut == std::string_view::npos ? "" : data.substr(cut + 1);

    // The lines, split another way: by position of every line feed.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    const std::string needle = "\t" + std::string(id);
    std::string expected;
    for (const auto line : lines) {
        if (line.size() >= needle.size() && line.substr(line.size() - needle.size()) == needle)
            continue;
        expected.append(line);
        expected += '\n';
    }
    require(session_cache_without(text, id) == expected, "the kept lines are the others");
}

}  // namespace kiv::fuzz
