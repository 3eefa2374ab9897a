/*
 * Checks how resolveConfigFile turns a configured name into a path, using real files in a
 * temporary tree that the fixture builds before the test and deletes afterwards. The two
 * directories share one file name and each also holds one of its own, so the path that comes back
 * shows which directory was tried first.
 */
#include "server/resolve_config_file.hpp"

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class ResolveConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side from deleting each other's
        // files.
        root_ = fs::temp_directory_path() / ("resolve-" + std::to_string(::getpid()));
        dirs_ = {(root_ / "prog").string(), (root_ / "run").string()};
        touch(root_ / "prog" / "ssl" / "both.crt");
        touch(root_ / "run" / "ssl" / "both.crt");
        touch(root_ / "run" / "ssl" / "run.crt");
        touch(root_ / "prog" / "ssl" / "prog.crt");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    fs::path root_;
    ConfigFileDirs dirs_;
};

TEST_F(ResolveConfigFile, LooksAsGivenThenProgramThenRunDirectory)
{
    const std::string absolute = (root_ / "run" / "ssl" / "run.crt").string();
    const struct {
        std::string configured;
        bool found;
        std::string expected;
    } cases[] = {
        {absolute, true, absolute},
        {"ssl/run.crt", true, dirs_.runDir + "/ssl/run.crt"},
        {"ssl/prog.crt", true, dirs_.programDir + "/ssl/prog.crt"},
        {"ssl/both.crt", true, dirs_.programDir + "/ssl/both.crt"},
        {"ssl/missing.crt", false, "ssl/missing.crt"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // Works on a copy because the call rewrites its argument; a failed lookup must leave it as
        // configured.
        std::string path = c.configured;
        EXPECT_EQ(resolveConfigFile(path, dirs_), c.found) << c.configured;
        EXPECT_EQ(path, c.expected) << c.configured;
    }
}

}  // namespace
