// The private folder of the ID-card photo, removing a file, and what is done to an open log file.
#include "platform/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/open_file.hpp"
#include "platform/whole_file.hpp"

namespace fs = std::filesystem;

namespace {

class PrivateDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name make the folder unique; removing it first clears what
        // an earlier run with the same id may have left.
        root_ = fs::temp_directory_path() / ("private-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static unsigned modeOf(const fs::path& path)
    {
        // lstat does not follow a link, so a link would show its own mode and not that of its
        // target. A path that cannot be read gives 0, which equals none of the expected modes.
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    fs::path root_;
};

TEST_F(PrivateDirTest, MadeWithItsParentsOrNarrowedButNeverALinkOrAFile)
{
    // None of the three levels exists yet.
    const fs::path fresh = root_ / "run/dir/idcard";
    ASSERT_EQ(platform::makePrivateDirectory(fresh.string()), 0);
    EXPECT_EQ(modeOf(fresh), 0700u);

    const fs::path wide = root_ / "wide";
    // The mode of a new folder is reduced by the umask, so the chmod is needed to make it really
    // open to everyone.
    fs::create_directory(wide);
    ::chmod(wide.c_str(), 0777);
    ASSERT_EQ(platform::makePrivateDirectory(wide.string()), 0);
    EXPECT_EQ(modeOf(wide), 0700u);

    const fs::path link = root_ / "link";
    // The target is set to 0755 after the link is made, so that following the link and narrowing
    // it to 0700 would be noticed.
    fs::create_directory_symlink(wide, link);
    ::chmod(wide.c_str(), 0755);
    EXPECT_EQ(platform::makePrivateDirectory(link.string()), ENOTDIR);
    EXPECT_EQ(modeOf(wide), 0755u);  // the link's target is left as it was

    const fs::path file = root_ / "file";
    std::ofstream(file) << "x";
    EXPECT_EQ(platform::makePrivateDirectory(file.string()), ENOTDIR);
}

TEST_F(PrivateDirTest, RemovingAFileThatIsNotThereIsNoFailure)
{
    const fs::path file = root_ / "photo.bmp";
    std::ofstream(file) << "BM";
    EXPECT_EQ(platform::removeFile(file.string()), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(platform::removeFile(file.string()), 0);
    // A missing parent folder counts as already removed too.
    EXPECT_EQ(platform::removeFile((root_ / "missing/dir/photo.bmp").string()), 0);
    fs::create_directory(file);
    EXPECT_NE(platform::removeFile(file.string()), 0);  // a folder is not a file
}

TEST_F(PrivateDirTest, AnOpenFileIsKeptFromChildrenAndCommittedToDisk)
{
    // Opened without the "e" flag, so the descriptor starts out inheritable. The check below
    // confirms that, and the later one then proves that closeOnExec made the change.
    std::FILE* file = std::fopen((root_ / "log").c_str(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(::fcntl(::fileno(file), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(platform::closeOnExec(file));
    EXPECT_NE(::fcntl(::fileno(file), F_GETFD) & FD_CLOEXEC, 0);
    std::fputs("line\n", file);
    // Syncing commits only what has reached the kernel, so the line must first leave the buffer of
    // the stream.
    std::fflush(file);
    EXPECT_TRUE(platform::syncToDisk(file));
    std::fclose(file);

    char buffer[8];
    // The stream writes into `buffer`, which must outlive it. Both calls have to report failure
    // here, as there is nothing they could act on.
    std::FILE* memory = ::fmemopen(buffer, sizeof buffer, "w");  // no descriptor behind it
    ASSERT_NE(memory, nullptr);
    EXPECT_FALSE(platform::closeOnExec(memory));
    EXPECT_FALSE(platform::syncToDisk(memory));
    std::fclose(memory);
}

}  // namespace
