// The dispatcher fuzzer's dictionary (tests/fuzz/dict/dispatch.dict) names every command of
// the table and every argument key, so the fuzzer reaches the rows and their readers instead
// of guessing names byte by byte.
#include "app/command_table.hpp"
#include "support/build_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace zel::app {
namespace {

// An entry as libFuzzer reads it: "…" with \" and \\ escapes.
std::string entry(const std::string& line) {
    std::string out;
    for (std::size_t i = 1; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && i + 2 < line.size()) ++i;
        out += line[i];
    }
    return out;
}

TEST(FuzzDictionary, NamesEveryCommandAndArgumentKey) {
    std::ifstream in(test::source_path("tests/fuzz/dict/dispatch.dict"));
    ASSERT_TRUE(in) << "tests/fuzz/dict/dispatch.dict is missing";
    std::set<std::string> listed;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') continue;
        ASSERT_TRUE(line.size() >= 2 && line.front() == '"' && line.back() == '"') << line;
        listed.insert(entry(line));
    }
    for (const auto& c : command_table()) {
        EXPECT_TRUE(listed.contains(std::string(c.name))) << "missing command " << c.name;
        for (const auto& p : c.params)
            EXPECT_TRUE(listed.contains("\"" + std::string(p.key) + "\"")) << "missing key " << p.key << " of " << c.name;
    }
}

} // namespace
} // namespace zel::app
