/*
 * Points HOME and XDG_CONFIG_HOME at temporary folders and checks which documents folder, settings
 * path and setting values the platform code derives from them. ScopedEnvironment changes a
 * variable and puts it back at the end of the test. The TempDir is declared first in these tests,
 * so the variables are restored before the folder they name is destroyed. The environment belongs
 * to the whole process, so tests that use it must not run at the same time in one process.
 */
#include "platform/folders.h"
#include "platform/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace trallix {
namespace {

// Sets an environment variable for the test's length.
class ScopedEnvironment {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; the tests
    // pass literals.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        // The value is copied before setenv runs, since the pointer from getenv may not survive a
        // change to the environment.
        if (const char* earlier = std::getenv(name)) {
            earlier_ = earlier;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // A copy would restore the variable a second time, perhaps after a later change.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        // Asks whether there was a value, not whether it had text: a variable that was set but
        // empty becomes empty again and is not removed.
        if (earlier_) {
            ::setenv(name_, earlier_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> earlier_;
};

TEST(PlatformFoldersTest, DocumentsFolderIsXdgsOrElseHome)
{
    const testkit::TempDir home;
    const ScopedEnvironment homeVariable("HOME", home.path().string());
    const ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").string());
    std::filesystem::create_directories(home / "config");
    EXPECT_EQ(platform::DocumentsFolder(), home.path());  // no user-dirs.dirs

    // The $HOME in the value stands for the HOME set above, so the third line names home /
    // "Dokumenty". The desktop line before it must be passed over.
    testkit::WriteFile(home / "config" / "user-dirs.dirs",
                       "# written by xdg-user-dirs-update\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Pulpit\"\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n");
    EXPECT_EQ(platform::DocumentsFolder(), home.path());  // named, but not there
    std::filesystem::create_directory(home / "Dokumenty");
    EXPECT_EQ(platform::DocumentsFolder(), home / "Dokumenty");
}

TEST(PlatformFoldersTest, FolderTakesNewFilesOnlyWhenItIsAWritableFolder)
{
    const testkit::TempDir dir;
    // A plain file stands for a path that exists but is no folder; "brak" is not created at all.
    testkit::WriteFile(dir / "plik", "");
    EXPECT_TRUE(platform::FolderTakesNewFiles(dir.path()));
    EXPECT_FALSE(platform::FolderTakesNewFiles(dir / "plik"));
    EXPECT_FALSE(platform::FolderTakesNewFiles(dir / "brak"));
}

// The settings file sits in the XDG config folder, so its tests are here.
TEST(PlatformSettingsTest, SavedChoicesComeBackAndOtherLinesStay)
{
    const testkit::TempDir dir;
    // The config folder does not exist yet, so the first WriteSetting has to create it and the
    // trallix folder inside it.
    const ScopedEnvironment config("XDG_CONFIG_HOME", (dir / "config").string());
    EXPECT_EQ(platform::ReadSetting("utf8"), std::nullopt);  // no folder yet
    EXPECT_EQ(platform::SettingsPlace(), (dir / "config/trallix/trallix.conf").string());

    platform::WriteSetting("utf8", true);
    EXPECT_EQ(platform::ReadSetting("utf8"), true);
    EXPECT_EQ(platform::ReadSetting("label-names"), std::nullopt);

    // Puts a file edited by hand in place: a comment, spaces around the equals sign and a key the
    // program does not know. A save must rewrite the utf8 line where it stands, append
    // label-names, which has no line yet, and leave the rest alone.
    testkit::WriteFile(dir / "config/trallix/trallix.conf", "# mine\nutf8 = 1\nother=x\n");
    platform::WriteSetting("label-names", true);
    platform::WriteSetting("utf8", false);
    EXPECT_EQ(platform::ReadSetting("utf8"), false);
    EXPECT_EQ(platform::ReadSetting("label-names"), true);
    EXPECT_EQ(testkit::ReadFile(dir / "config/trallix/trallix.conf"),
              "# mine\nutf8=0\nother=x\nlabel-names=1\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"config"});  // no temporary left
}

TEST(PlatformSettingsTest, AFileThatMakesNoSenseGivesNothing)
{
    struct Case {
        const char* content;
        // Empty means that the file gives no choice, which is not the same as false.
        std::optional<bool> utf8;
    };
    // Blanks and a carriage return around key and value are ignored, the value must be 0 or 1, and
    // the key must match in full, so utf8x does not count as utf8.
    const Case cases[] = {
        {"utf8=1\r\n", true},
        {"  utf8\t=  0  \n", false},
        {"utf8=1\nutf8=0\n", false},  // the last line wins
        {"utf8=yes\n", std::nullopt},
        {"utf8=2\n", std::nullopt},
        {"utf8\n", std::nullopt},
        {"utf8x=1\nlabel-names=1\n", std::nullopt},
        {"\xff\xfe\x01utf8", std::nullopt},
    };
    const testkit::TempDir dir;
    const ScopedEnvironment config("XDG_CONFIG_HOME", dir.path().string());
    std::filesystem::create_directory(dir / "trallix");
    for (const Case& c : cases) {
        // Overwrites the same file for each case, so a ReadSetting that remembered an earlier
        // answer would fail here.
        testkit::WriteFile(dir / "trallix/trallix.conf", c.content);
        EXPECT_EQ(platform::ReadSetting("utf8"), c.utf8) << c.content;
    }
    // A folder where the file should be: nothing read, and a save fails.
    std::filesystem::remove(dir / "trallix/trallix.conf");
    std::filesystem::create_directory(dir / "trallix/trallix.conf");
    EXPECT_EQ(platform::ReadSetting("utf8"), std::nullopt);
    EXPECT_THROW(platform::WriteSetting("utf8", true), std::system_error);
}

TEST(PlatformSettingsTest, ARelativeXdgConfigHomeIsIgnoredForHomesConfig)
{
    const testkit::TempDir home;
    const ScopedEnvironment homeVariable("HOME", home.path().string());
    // Were the relative path used, the file would land below the working directory and the read of
    // .config under HOME would fail.
    const ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
    platform::WriteSetting("label-names", true);
    EXPECT_EQ(testkit::ReadFile(home / ".config/trallix/trallix.conf"), "label-names=1\n");
    EXPECT_EQ(platform::ReadSetting("label-names"), true);
}

}  // namespace
}  // namespace trallix
