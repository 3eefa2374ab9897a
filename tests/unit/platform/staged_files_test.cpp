/*
 * Checks that a group of files is replaced only when commit() is called. Each test starts with a
 * folder holding just old.txt, stages new contents through StagedFiles, and then compares texts,
 * modes and the complete list of entries. That list is what reveals a temporary file or folder
 * left behind. A StagedFiles object that goes out of scope without a commit must leave the folder
 * as it was.
 */
#include "platform/staged_files.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/whole_file.hpp"

namespace fs = std::filesystem;

namespace {

class StagedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("staged-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "old.txt") << "old";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        // The order of a directory walk is unspecified, hence the sort before names are compared.
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            names.push_back(fs::relative(e.path(), dir_).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string text(const std::string& name) const
    {
        std::string t;
        platform::readWholeFile((dir_ / name).string(), t);
        return t;
    }
    static unsigned mode(const fs::path& p)
    {
        // Zeroed first, so that a path stat cannot read gives mode 0.
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path dir_;
};

}  // namespace

TEST_F(StagedFilesTest, TargetsChangeOnlyAtCommit)
{
    platform::StagedFiles files;
    // One target already exists and the other needs a new folder; stage() returns 0 or an errno
    // value.
    ASSERT_EQ(files.stage((dir_ / "old.txt").string(), "new", 0644), 0);
    ASSERT_EQ(files.stage((dir_ / "keys/secret.key").string(), "secret", 0600), 0);
    EXPECT_EQ(text("old.txt"), "old");
    EXPECT_FALSE(fs::exists(dir_ / "keys/secret.key"));
    std::string failed;
    ASSERT_EQ(files.commit(failed), 0);
    EXPECT_EQ(text("old.txt"), "new");
    EXPECT_EQ(text("keys/secret.key"), "secret");
    EXPECT_EQ(mode(dir_ / "old.txt"), 0644u);
    EXPECT_EQ(mode(dir_ / "keys/secret.key"), 0600u);
    EXPECT_EQ(mode(dir_ / "keys"), 0700u);  // a folder made for it
    // Exactly the targets and the new folder remain, so the commit has used up whatever the
    // staging put on disk.
    EXPECT_EQ(entries(), (std::vector<std::string>{"keys", "keys/secret.key", "old.txt"}));
}

TEST_F(StagedFilesTest, NothingChangesWithoutCommit)
{
    {
        // The inner block ends the object's life before the checks, because its destructor is what
        // discards the staged contents.
        platform::StagedFiles files;
        ASSERT_EQ(files.stage((dir_ / "old.txt").string(), "new", 0644), 0);
        ASSERT_EQ(files.stage((dir_ / "other.txt").string(), "other", 0644), 0);
        // A folder that is a file: the stage fails and the caller gives up.
        EXPECT_EQ(files.stage((dir_ / "old.txt/inner").string(), "x", 0644), ENOTDIR);
    }
    EXPECT_EQ(text("old.txt"), "old");
    // Neither other.txt nor any staging file is left, even though two stages succeeded before the
    // third failed.
    EXPECT_EQ(entries(), std::vector<std::string>{"old.txt"});
}
