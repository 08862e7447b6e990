// What only POSIX systems have: owners and permission bits, symbolic links,
// /dev/full and file size limits. Windows has its own counterparts in
// windows_test.cpp.
#include "io/output_file.h"

#include "io/conversion_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

namespace trallix {
namespace {

namespace fs = std::filesystem;

using testkit::ReasonOf;
using testkit::Save;
constexpr std::string_view kBytes = testkit::kSavedBytes;

// A replaced file keeps its permissions, and its owner and group where the
// process may set them (root here: the tests run as root in CI).
TEST(OutputFilePosixTest, ReplacingAFileKeepsItsPermissionsAndOwner)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "out.gpx", "old");
    fs::permissions(dir / "out.gpx",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir / "out.gpx").c_str(), 65534, 65534), 0);
    }
    Save(dir / "out.gpx");
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), kBytes);
    EXPECT_EQ(fs::status(dir / "out.gpx").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    if (root) {
        struct stat info {};
        ASSERT_EQ(::stat((dir / "out.gpx").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534U);
        EXPECT_EQ(info.st_gid, 65534U);
    }
}

TEST(OutputFilePosixTest, ALinkIsWrittenThroughToItsTarget)
{
    testkit::TempDir dir;
    fs::create_directory(dir / "real");
    testkit::WriteFile(dir / "real" / "target.gpx", "old");
    fs::create_symlink("real/target.gpx", dir / "link.gpx");
    fs::create_symlink("real/new.gpx", dir / "dangling.gpx");
    Save(dir / "link.gpx");
    Save(dir / "dangling.gpx");
    EXPECT_TRUE(fs::is_symlink(dir / "link.gpx"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.gpx"));
    EXPECT_EQ(testkit::ReadFile(dir / "real" / "target.gpx"), kBytes);
    EXPECT_EQ(testkit::ReadFile(dir / "real" / "new.gpx"), kBytes);
}

TEST(OutputFilePosixTest, AFailedWriteTellsWhyAndLeavesTheEarlierFileAndNoTemporary)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "out.gpx", "earlier");
    fs::create_symlink("/dev/full", dir / "full.gpx");
    EXPECT_EQ(ReasonOf([&] { Save(dir / "full.gpx"); }),
              "cannot write " + (dir / "full.gpx").string() + ": No space left on device");
    EXPECT_EQ(
        ReasonOf([&] { Save(dir / "missing" / "out.gpx"); }),
        "cannot write " + (dir / "missing" / "out.gpx").string() + ": No such file or directory");
    {
        // A file size limit fails the write of the temporary file even for root.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
        const std::string reason = ReasonOf([&] { Save(dir / "out.gpx"); });
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(reason, "cannot write " + (dir / "out.gpx").string() + ": File too large");
    }
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), "earlier");
    auto names = dir.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"full.gpx", "out.gpx"}));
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
