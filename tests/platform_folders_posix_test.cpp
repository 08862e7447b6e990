#include "platform/platform_folders.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace trallix {
namespace {

// Sets an environment variable for the test's length.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        if (const char* earlier = std::getenv(name)) {
            earlier_ = earlier;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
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
    testkit::WriteFile(dir / "plik", "");
    EXPECT_TRUE(platform::FolderTakesNewFiles(dir.path()));
    EXPECT_FALSE(platform::FolderTakesNewFiles(dir / "plik"));
    EXPECT_FALSE(platform::FolderTakesNewFiles(dir / "brak"));
}

}  // namespace
}  // namespace trallix
