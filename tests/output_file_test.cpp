/*
 * Saves outputs into throwaway folders, then checks what stands at the target and that no
 * temporary file is left beside it. The first tests drive OutputFile itself through construction,
 * Write and Commit, and end or disturb that sequence at different points. A table of targets
 * follows: a case prepares the folder, a snapshot is taken, the output is saved, and the failure
 * text and the folder's changes are compared with what the case tells. The last test saves
 * nothing; its threads claim and free slots on the list of watched temporaries.
 */
#include "io/output_file.h"

#include "io/conversion_error.h"
#include "platform/interrupts.h"
#include "platform/watch.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace trallix {
namespace {

namespace fs = std::filesystem;

using testkit::ReasonOf;
using testkit::Save;
constexpr std::string_view kBytes = testkit::kSavedBytes;

TEST(OutputFileTest, AnUncommittedOutputLeavesNothing)
{
    // Neither output reaches Commit, so their destructors alone have to clear up. One target
    // exists beforehand and the other does not: the first must keep its old content, the second
    // must not come into being.
    testkit::TempDir dir;
    testkit::WriteFile(dir / "out.gpx", "earlier");
    {
        // The block ends both outputs before the folder is looked at; checked inside it, a
        // temporary still in use could be counted as left over.
        OutputFile output(dir / "out.gpx", std::nullopt);
        output.Write(kBytes);
        OutputFile another(dir / "new.gpx", std::nullopt);
        another.Write(kBytes);
    }
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), "earlier");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
}

// A file that appears at the target while the output is written: kept when
// the front end keeps existing files (the command line without -f), replaced
// when it has asked the user (the window).
TEST(OutputFileTest, AFileThatAppearsBeforeTheCommitIsKeptOrReplacedAsAsked)
{
    for (const OutputFile::Existing existing :
         {OutputFile::Existing::Keep, OutputFile::Existing::Replace}) {
        const bool keep = existing == OutputFile::Existing::Keep;
        testkit::TempDir dir;
        const fs::path target = dir / "out.gpx";
        std::optional<Reason> warning;
        // The output is constructed while the target is still free, so Keep finds nothing to
        // refuse at that point. The file appears after Write, which leaves Commit as the step that
        // must notice it.
        const std::string reason = ReasonOf([&] {
            OutputFile output(target, std::nullopt, existing);
            output.Write(kBytes);
            testkit::WriteFile(target, "appeared");
            warning = output.Commit();
        });
        EXPECT_EQ(reason, keep ? "output " + platform::PathToUtf8(target) + " already exists"
                               : "no failure");
        // With Keep, Commit throws before the assignment, so warning is still empty. With Replace,
        // this checks that Commit itself returned no warning.
        EXPECT_FALSE(warning);
        EXPECT_EQ(testkit::ReadFile(target), keep ? "appeared" : kBytes);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
    }
}

// The lambda calls neither Write nor Commit, so the failure has to come from the constructor. A
// conversion is thus refused before work is spent on it.
TEST(OutputFileTest, AKeptFileFailsBeforeAnythingIsWritten)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "out.gpx", "earlier");
    EXPECT_EQ(ReasonOf([&] {
                  const OutputFile kept(dir / "out.gpx", std::nullopt, OutputFile::Existing::Keep);
              }),
              "output " + platform::PathToUtf8(dir / "out.gpx") + " already exists");
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), "earlier");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
}

// Where an output is saved, and what it leaves in a folder that holds
// in.uam, the file being converted, and what the case made there.
enum class Result { Saved, IsTheInput, CannotWrite };

struct TargetCase {
    const char* name;
    // Prepares the folder; returns the path the output is given.
    std::function<fs::path(const fs::path& dir)> make;
    Result result;
    // One line for a change, with the path relative to the folder, such as "added real/new.gpx\n".
    // An empty text means that the folder must be just as it was.
    const char* changes;              // as testkit::Changes tells them
    const char* why = "";             // CannotWrite: the system's reason
    bool posixOnly = false;           // owners, symbolic links, devices, file size limits
    std::uint64_t fileSizeLimit = 0;  // 0: none
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages; without
// it, the struct would be shown as raw bytes.
void PrintTo(const TargetCase& value, std::ostream* os)
{
    *os << value.name;
}

class TargetCases : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetCases, AreSavedOrRefusedAndTheFolderChangesAsTold)
{
    const TargetCase& c = GetParam();
    // Stands before c.make, because some of these cases create symbolic links or give a file away
    // while preparing.
    if (c.posixOnly) {
        TRALLIX_POSIX_ONLY(c.name);
    }
    testkit::TempDir dir;
    testkit::WriteFile(dir / "in.uam", "source bytes");
    const fs::path target = c.make(dir.path());
    // The input is handed to Save as a file identity and not as a path, which is what lets a hard
    // link or another spelling of the path be recognised as the same file.
    const platform::FileIdentity input = platform::StatusOf(dir / "in.uam").identity;
    // Taken after c.make, so the files and links of the preparation do not count as changes made
    // by the save.
    const testkit::Snapshot before = testkit::Take(dir.path());

    std::string reason;
    {
        // The limit starts after the preparation, which may write files of its own, and ends with
        // this block, before the results are read. Being optional, it is not set at all for cases
        // that leave fileSizeLimit at 0.
        std::optional<testkit::FileSizeLimit> limit;
        if (c.fileSizeLimit != 0) {
            limit.emplace(c.fileSizeLimit);
            ASSERT_TRUE(limit->Active());
        }
        // Save must return the path as it was given, so for link.gpx the link's own path and not
        // that of real/target.gpx.
        reason = ReasonOf([&] { EXPECT_EQ(Save(target, input), target); });
    }

    const std::string shown = platform::PathToUtf8(target);
    switch (c.result) {
        case Result::Saved:
            EXPECT_EQ(reason, "no failure");
            // Reads the file at the end of the links, where the bytes must have gone; for a path
            // that is no link this is the target itself.
            EXPECT_EQ(testkit::ReadFile(FollowLinks(target)), kBytes);
            break;
        case Result::IsTheInput:
            // The message shows the path the user gave, for example alias.gpx, even though the
            // file it leads to is in.uam.
            EXPECT_EQ(reason, "output " + shown + " would replace the input");
            break;
        case Result::CannotWrite:
            EXPECT_EQ(reason, "cannot write " + shown + ": " + c.why);
            break;
    }
    // Checked for refused outputs as well: their expected text is empty, so a temporary left
    // behind by a failed write would show up here.
    EXPECT_EQ(testkit::Changes(before, testkit::Take(dir.path())), c.changes);
}

fs::path Earlier(const fs::path& path)
{
    testkit::WriteFile(path, "earlier");
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Output, TargetCases,
    ::testing::Values(TargetCase{"ANewFileAtExactlyThePathGiven",
                                 [](const fs::path& d) { return d / "out"; }, Result::Saved,
                                 "added out\n"},
                      // Replaced: permissions, owner and group stay (the tests run as root in CI).
                      TargetCase{"AnEarlierFileKeepsItsPermissionsAndOwner",
                                 [](const fs::path& d) {
                                     Earlier(d / "out.gpx");
                                     // This is mode 0640, which differs from both 0600 and 0644,
                                     // the modes new files get under a umask of 022.
                                     fs::permissions(d / "out.gpx", fs::perms::owner_read |
                                                                        fs::perms::owner_write |
                                                                        fs::perms::group_read);
                                     testkit::GiveAway(d / "out.gpx");
                                     return d / "out.gpx";
                                 },
                                 Result::Saved, "changed out.gpx\n", "", true},
                      TargetCase{"ALinkIsWrittenThroughToItsTarget",
                                 [](const fs::path& d) {
                                     fs::create_directory(d / "real");
                                     Earlier(d / "real" / "target.gpx");
                                     // A relative link is resolved from the folder that holds it,
                                     // not from the working directory. The link is missing from
                                     // the expected changes because it must remain a link.
                                     fs::create_symlink("real/target.gpx", d / "link.gpx");
                                     return d / "link.gpx";
                                 },
                                 Result::Saved, "changed real/target.gpx\n", "", true},
                      TargetCase{"ALinkToNoFileYetMakesItsTarget",
                                 [](const fs::path& d) {
                                     fs::create_directory(d / "real");
                                     // The folder real exists but new.gpx does not, so the link
                                     // dangles until the save creates the file it names.
                                     fs::create_symlink("real/new.gpx", d / "dangling.gpx");
                                     return d / "dangling.gpx";
                                 },
                                 Result::Saved, "added real/new.gpx\n", "", true},
                      TargetCase{"TheInput", [](const fs::path& d) { return d / "in.uam"; },
                                 Result::IsTheInput, ""},
                      TargetCase{"TheInputByAnotherSpelling",
                                 [](const fs::path& d) {
                                     fs::create_directory(d / "sub");
                                     // The folder sub has to exist, since POSIX systems look it up
                                     // before they apply the "..".
                                     return d / "sub" / ".." / "in.uam";
                                 },
                                 Result::IsTheInput, ""},
                      TargetCase{"TheInputByAHardLink",
                                 [](const fs::path& d) {
                                     // Both names belong to one file and neither is a link to the
                                     // other, so comparing resolved paths would not reveal the
                                     // input.
                                     fs::create_hard_link(d / "in.uam", d / "hard.gpx");
                                     return d / "hard.gpx";
                                 },
                                 Result::IsTheInput, ""},
                      TargetCase{"TheInputByASymbolicLink",
                                 [](const fs::path& d) {
                                     fs::create_symlink("in.uam", d / "alias.gpx");
                                     return d / "alias.gpx";
                                 },
                                 Result::IsTheInput, "", "", true},
                      TargetCase{"AMissingFolder",
                                 [](const fs::path& d) { return d / "missing" / "out.gpx"; },
                                 Result::CannotWrite, "", "No such file or directory"},
                      TargetCase{"AFullDevice",
                                 [](const fs::path& d) {
                                     // Linux's /dev/full can be opened, but writing to it fails
                                     // with ENOSPC, whose text is the reason expected below.
                                     fs::create_symlink("/dev/full", d / "full.gpx");
                                     return d / "full.gpx";
                                 },
                                 Result::CannotWrite, "", "No space left on device", true},
                      // Fails the write of the temporary file even for root, as a full disk would.
                      TargetCase{"AWriteBeyondTheFileSizeLimit",
                                 [](const fs::path& d) { return Earlier(d / "out.gpx"); },
                                 Result::CannotWrite, "", "File too large", true, 8}),
    [](const auto& test) { return std::string(test.param.name); });

// Threads that save at once each get a slot of their own on the list of
// files an interrupt removes.
TEST(WatchedTemporaryTest, ThreadsSavingAtOnceGetSlotsOfTheirOwn)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    // Counts, for a slot number, the threads that hold it at the moment. A slot outside 0 to 63
    // makes at() throw, and as nothing in the thread catches that, the test program ends.
    std::array<std::atomic<int>, 64> holders{};
    std::atomic<int> shared{0};
    // A long path widens the moment between finding a slot free and taking it.
    const fs::path path(std::string(3000, 'x'));
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                int slot = -1;
                {
                    // The hold ends with this block, so it does not cover the time during which
                    // the slot is in use.
                    const platform::InterruptsHeld held;
                    slot = platform::detail::Watch(path);
                }
                std::atomic<int>& holder = holders.at(static_cast<std::size_t>(slot));
                // fetch_add returns the count from before. If two threads were both given slot 3,
                // the first would see 0 and the second 1, and shared would grow.
                if (holder.fetch_add(1) != 0) {
                    ++shared;
                }
                // Gives other threads a chance to run while the slot is taken, which makes a
                // doubly given slot more likely to be caught.
                std::this_thread::yield();
                // Must come before Unwatch. Once the slot is free, another thread may take it at
                // once and would find this thread's count still there, a false alarm.
                holder.fetch_sub(1);
                const platform::InterruptsHeld held;
                platform::detail::Unwatch(slot);
            }
        });
    }
    // The threads use holders, shared and path by reference, so they must all have ended before
    // the count is read and those objects go.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(shared.load(), 0);
}

}  // namespace
}  // namespace trallix
