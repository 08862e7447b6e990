#include "io/output_file.h"

#include "io/conversion_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trallix {
namespace {

namespace fs = std::filesystem;

using testkit::ReasonOf;
using testkit::Save;
constexpr std::string_view kBytes = testkit::kSavedBytes;

TEST(OutputFileTest, WritesExactlyThePathGivenAndNothingElse)
{
    testkit::TempDir dir;
    EXPECT_EQ(Save(dir / "out"), dir / "out");
    EXPECT_EQ(testkit::ReadFile(dir / "out"), kBytes);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

TEST(OutputFileTest, AnUncommittedOutputLeavesNothing)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "out.gpx", "earlier");
    {
        OutputFile output(dir / "out.gpx", std::nullopt);
        output.Write(kBytes);
        OutputFile another(dir / "new.gpx", std::nullopt);
        another.Write(kBytes);
    }
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), "earlier");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
}

TEST(OutputFileTest, NeverWritesOverTheInput)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "in.uam", "source bytes");
    std::vector<std::string> names{"in.uam", "hard.gpx"};
    fs::create_hard_link(dir / "in.uam", dir / "hard.gpx");
    if (testkit::kSymbolicLinks) {
        fs::create_symlink("in.uam", dir / "alias.gpx");
        names.emplace_back("alias.gpx");
    }
    const platform::FileIdentity input = platform::StatusOf(dir / "in.uam").identity;
    for (const std::string& chosen : names) {
        EXPECT_EQ(ReasonOf([&] { Save(dir / chosen, input); }),
                  "output " + (dir / chosen).string() + " would replace the input");
        EXPECT_EQ(testkit::ReadFile(dir / "in.uam"), "source bytes");
    }
    EXPECT_EQ(dir.Names().size(), names.size());
}

}  // namespace
}  // namespace trallix
