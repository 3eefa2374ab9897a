/*
 * Covers loading, default values and saving of the INI settings, with real files in a temporary
 * directory. ConfigFile writes the starting text, its load hands back a loaded configuration, and
 * its read returns what is on disk afterwards, so a save can be compared as text. A missing file
 * counts as a good load and a broken one does not, and after a failed load saving is refused so
 * that the user's file is not overwritten with defaults.
 */
#include "config/ini_cfg.hpp"

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Owns a directory for the life of one test. The process id and test name keep parallel runs
// apart, and the destructor removes the whole tree, so a loop can create the same path again on
// each pass.
struct ConfigFile {
    fs::path dir = fs::temp_directory_path() / ("ini-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Built from dir, which therefore has to be declared first.
    fs::path path = dir / "etc" / "vorodor.conf";
    // Empty text creates the directories but no file, which is how a test gets the missing-file
    // case.
    explicit ConfigFile(const std::string& text = {})
    {
        fs::create_directories(path.parent_path());
        if (!text.empty())
            std::ofstream(path) << text;
    }
    ~ConfigFile() { fs::remove_all(dir); }
    // The configuration as the service loads it; the test fails when the file does not load.
    IniCfg load() const
    {
        IniCfg cfg(path.string());
        std::string error;
        EXPECT_TRUE(cfg.load(error)) << error;
        return cfg;
    }
    std::string read() const
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace

TEST(IniCfg, DefaultsWhenKeysAreMissingOrEmpty)
{
    ConfigFile file("[server]\ncrtFile=\nport=\nhost=0.0.0.0\nworkerNum=abc\ncors=off\n[log]\nfsync=Yes\n");
    IniCfg cfg = file.load();
    EXPECT_EQ(cfg.crtFile(), "ssl/host.crt");  // empty string value: the default
    EXPECT_EQ(cfg.port(), 3080);               // empty number: the default
    EXPECT_EQ(cfg.host(), "0.0.0.0");
    EXPECT_EQ(cfg.workerNum(), 0);  // text that is no number reads as 0
    EXPECT_FALSE(cfg.cors());
    EXPECT_TRUE(cfg.fsync());
    EXPECT_EQ(cfg.srvHost(), "");
    EXPECT_EQ(cfg.user(), "public");
    EXPECT_EQ(cfg.pass(), "Vulmir");
    EXPECT_EQ(cfg.level(), "WARN");
    EXPECT_EQ(cfg.remainDays(), 3);
}

TEST(IniCfg, SaveKeepsExistingOrderAndAppendsNewKeys)
{
    ConfigFile file("; comment\n[login]\npass=secret\n[server]\nport=1234\n");
    IniCfg cfg = file.load();
    cfg.setMaxConnect(402);
    ASSERT_TRUE(cfg.save());
    const std::string text = file.read();
    // Searching backwards from position 0 can match just at the start, so this asks whether the
    // file begins with the text. The comment line is gone, user follows the existing pass, and the
    // changed maxConnect comes after the existing port.
    EXPECT_EQ(text.rfind("[login]\npass=secret\nuser=public\n[server]\nport=1234\nmaxConnect=402\nsrvHost=\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("[log]\naccessLog=false\nlevel=WARN\nfsync=false\nstdout=false\nremainDays=3\n"),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file.path.c_str(), &st), 0);
    // The file holds a password, so its owner alone may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(file.path.string() + ".tmp"));
}

TEST(IniCfg, MissingFileGivesDefaultsAndIsCreatedOnSave)
{
    ConfigFile file;
    IniCfg cfg = file.load();
    EXPECT_EQ(cfg.port(), 3080);
    ASSERT_TRUE(cfg.save());
    // Loading again reads the file just written, so the default must have gone through the disk.
    EXPECT_EQ(file.load().pass(), "Vulmir");
}

TEST(IniCfg, FileThatCannotBeUsedIsReportedAndNeverSaved)
{
    struct Case {
        const char* text;
        const char* error;  // after the path
    };
    for (const Case& c : {
             Case{"[server\nport=1\n", ", line 1: unmatched '['"},
             Case{"[login]\nuser=a\nuser=b\n", ", line 3: duplicate key name"},
             Case{"[server]\nport 1\n", ", line 2: '=' character not found in line"},
             Case{"[log]\n=x\n", ", line 2: key expected"},
         }) {
        ConfigFile file(c.text);
        IniCfg cfg(file.path.string());
        std::string error;
        EXPECT_FALSE(cfg.load(error)) << c.text;
        EXPECT_EQ(error, file.path.string() + c.error);
        EXPECT_EQ(cfg.user(), "public");  // nothing of the broken file is taken
        EXPECT_FALSE(cfg.save());
        EXPECT_EQ(file.read(), c.text);
    }
}

TEST(IniCfg, DirectoryInPlaceOfTheFileIsReported)
{
    ConfigFile file;
    // The path exists and can be opened as a directory on Linux, so it has to be told apart from a
    // file that is missing.
    fs::create_directory(file.path);
    IniCfg cfg(file.path.string());
    std::string error;
    EXPECT_FALSE(cfg.load(error));
    EXPECT_EQ(error, file.path.string() + ": is a directory");
    EXPECT_FALSE(cfg.save());
    EXPECT_TRUE(fs::is_directory(file.path));
}

TEST(IniCfg, ByteOrderMarkIsSkipped)
{
    ConfigFile file("\xEF\xBB\xBF[login]\nuser=alice\n");
    EXPECT_EQ(file.load().user(), "alice");
}

TEST(IniCfg, SavedTextReadsBackAsItself)
{
    // Found by the fuzzer: a first key whose name begins with the byte-order mark's bytes.
    IniCfg cfg("unused");
    std::string error;
    // The comment is dropped on saving, which could move this key to the very start of the text.
    // There its first three bytes would be taken for a byte-order mark and skipped on the next
    // load.
    ASSERT_TRUE(cfg.loadText("; comment\n\xEF\xBB\xBFlevel = x]\n[login]\nuser=bob\n", error)) << error;
    std::string saved;
    ASSERT_TRUE(cfg.render(saved));
    IniCfg again("unused");
    ASSERT_TRUE(again.loadText(saved, error)) << error;
    std::string savedAgain;
    ASSERT_TRUE(again.render(savedAgain));
    // Saving, loading and saving again must give the same text, or settings would drift with each
    // round.
    EXPECT_EQ(savedAgain, saved);
    EXPECT_EQ(again.user(), "bob");
}

TEST(IniCfg, FailedSaveKeepsMemoryValuesAndTheOldFile)
{
    ConfigFile file("[server]\nport=1111\n");
    fs::create_directory(file.path.string() + ".tmp");  // the temporary cannot be created
    IniCfg cfg = file.load();
    cfg.setPort(2222);
    EXPECT_FALSE(cfg.save());
    // The setter's value stays in effect although it did not reach the disk.
    EXPECT_EQ(cfg.port(), 2222);
    EXPECT_EQ(file.read(), "[server]\nport=1111\n");
}
