// What only POSIX systems have: permission bits from a file's creation,
// files without a name, and signals. Windows has its own counterparts in
// windows_test.cpp.
#include "io/output_file.h"

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/replace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace trallix {
namespace {

namespace fs = std::filesystem;

using platform::File;
using platform::WatchedTemporary;

bool UnnamedFilesIn(const fs::path& folder)
{
    return File::CreateUnnamed(folder, File::Access::Everyone).has_value();
}

// Runs `body` in a child process and returns its wait status.
int InChild(const std::function<void()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        try {
            body();
        } catch (...) {
        }
        _exit(1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
}

// A successor of a file that others may not read is never readable by them:
// a temporary that takes another file's permissions later is its owner's
// alone from its creation, named or not.
TEST(WatchedTemporaryTest, IsCreatedWithTheModeItWillHaveOrOwnerOnly)
{
    testkit::TempDir dir;
    const mode_t savedMask = ::umask(022);
    for (const auto naming :
         {WatchedTemporary::Naming::Hidden, WatchedTemporary::Naming::UnnamedWherePossible}) {
        for (const auto access : {File::Access::OwnerOnly, File::Access::Everyone}) {
            const fs::path target = dir / "out.gpx";
            {
                WatchedTemporary temporary(target, access, naming);
                if (!temporary.Path().empty()) {
                    struct stat info {};
                    ASSERT_EQ(::stat(temporary.Path().c_str(), &info), 0);
                    EXPECT_EQ(info.st_mode & 07777,
                              access == File::Access::OwnerOnly ? 0600 : 0644);
                }
                EXPECT_FALSE(temporary.RenameOver(false));
            }
            struct stat info {};
            ASSERT_EQ(::stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, access == File::Access::OwnerOnly ? 0600 : 0644);
            EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
            fs::remove(target);
        }
    }
    ::umask(savedMask);
}

// Not even an abrupt end (kill -9, a crash, a power cut) leaves a partial
// file behind: the temporary has no name until it takes the target's place.
TEST(OutputFilePosixTest, AnAbruptEndLeavesNothingBehind)
{
    testkit::TempDir dir;
    if (!UnnamedFilesIn(dir.path())) {
        GTEST_SKIP() << "the file system of " << dir.path() << " makes no unnamed files";
    }
    testkit::WriteFile(dir / "out.gpx", "earlier");
    const int status = InChild([&] {
        OutputFile output(dir / "out.gpx", std::nullopt);
        output.Write(testkit::kSavedBytes);
        ::raise(SIGKILL);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), "earlier");
}

// Where there are no unnamed files, an interrupt removes the hidden one and
// ends the process with 128 + the signal's number.
TEST(WatchedTemporaryTest, AnInterruptRemovesAHiddenTemporary)
{
    testkit::TempDir dir;
    const int status = InChild([&] {
        platform::InstallInterruptCleanup();
        WatchedTemporary temporary(dir / "out.gpx", File::Access::Everyone,
                                   WatchedTemporary::Naming::Hidden);
        temporary.Handle().WriteAll(testkit::kSavedBytes);
        if (testkit::Take(dir.path()).size() == 1) {
            ::raise(SIGTERM);
        }
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_TRUE(dir.Names().empty());
}

// The temporary file that keeps a stream for a second reading has no name
// in the temporary folder, even while it is open.
TEST(OutputFilePosixTest, AnAnonymousTemporaryHasNoNameInTheTemporaryFolder)
{
    testkit::TempDir dir;
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    platform::File file = platform::File::CreateAnonymousTemporary();
    if (saved != nullptr) {
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }

    file.WriteAll("kept for later");
    EXPECT_TRUE(dir.Names().empty());
    file.Rewind();
    std::array<unsigned char, 64> back{};
    const std::size_t n = file.Read(back);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), n), "kept for later");
}

}  // namespace
}  // namespace trallix
