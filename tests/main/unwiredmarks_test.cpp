// No source file may still carry the mark left where a step waits to be wired.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path Sources = LUMORA_SOURCE_DIR;

// Every "file:line" under the folder whose line holds the mark.
std::vector<std::string> markedLines(const fs::path& folder, const std::string& mark)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        int number = 0;
        for (std::string line; std::getline(file, line);) {
            ++number;
            if (line.find(mark) != std::string::npos)
                found.push_back(fs::relative(entry.path(), folder).string() + ":" + std::to_string(number));
        }
    }
    return found;
}

TEST(UnwiredMarks, NoSourceFileIsStillToBeWired)
{
    ASSERT_TRUE(fs::is_directory(Sources / "framework")) << Sources;
    EXPECT_EQ(markedLines(Sources, "Still to be wired"), std::vector<std::string>{});
}

} // namespace
