/*
 * Checks the GPX text that GpxDocument builds and the way SaveGpxDocument puts it on disk. A
 * document is begun, given its waypoints and ended before its text is compared with the shared
 * header and footer. The saving tests work in a temporary folder and pass the source path along
 * with the chosen one, because a save has to refuse to overwrite its own input. They also look at
 * what is left in the folder, so a stray temporary file counts as a failure. Links, /dev/full and
 * file size limits tie these tests to a POSIX system, in practice Linux.
 */
#include "gpx_document.h"

#include "conversion_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

#include <algorithm>
#include <string>

namespace trallix {
namespace {

namespace fs = std::filesystem;

using testkit::kGpxFooter;
using testkit::kGpxHeader;

// Counts CR LF pairs only, so a bare LF adds nothing and the total falls short. The search resumes
// two bytes on, just past the pair found.
std::size_t Lines(std::string_view text)
{
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string_view::npos; at += 2) {
        ++lines;
    }
    return lines;
}

TEST(GpxDocumentTest, EmptyDocumentIsHeaderAndFooter)
{
    GpxDocument document = BeginGpxDocument();
    document.EndGpxDocument();
    EXPECT_EQ(document.Text(), kGpxHeader + kGpxFooter);
    EXPECT_EQ(Lines(document.Text()), 5U);
    // The first LF must be the second half of the first CR LF, so no bare LF can come before it.
    EXPECT_EQ(document.Text().find('\n'), document.Text().find("\r\n") + 1);
}

TEST(GpxDocumentTest, WaypointItemIsElevenLines)
{
    GpxDocument document = BeginGpxDocument();
    document.AddGpxWaypoint("52.365948", "19.000000", "Ho0001", "Opis", "Hotel", "Most");
    document.EndGpxDocument();
    const std::string waypoint =
        "<wpt lat=\"52.365948\" lon=\"19.000000\">\r\n"
        "<name>Ho0001</name>\r\n"
        "<desc>Opis</desc>\r\n"
        "<sym>Dot</sym>\r\n"
        "<type>Hotel</type>\r\n"
        "<extensions>\r\n"
        "<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">\r\n"
        "<label_text>Most</label_text>\r\n"
        "</label>\r\n"
        "</extensions>\r\n"
        "</wpt>\r\n";
    EXPECT_EQ(document.Text(), kGpxHeader + waypoint + kGpxFooter);
    // The header and footer make 5 lines and the waypoint 11.
    EXPECT_EQ(Lines(document.Text()), 16U);
    EXPECT_EQ(document.WaypointCount(), 1U);
}

TEST(GpxDocumentTest, EmptyValuesKeepTheirElements)
{
    GpxDocument document = BeginGpxDocument();
    document.AddGpxWaypoint("0.000000", "0.000000", "0001", "", "", "");
    document.AddGpxWaypoint("1.000000", "2.000000", "0002", "", "", "");
    document.EndGpxDocument();
    // 5 + 2 * 11: a waypoint keeps its eleven lines even when its texts are empty.
    EXPECT_EQ(Lines(document.Text()), 27U);
    EXPECT_NE(document.Text().find("<desc></desc>\r\n<sym>Dot</sym>\r\n<type></type>"),
              std::string_view::npos);
    EXPECT_TRUE(document.Text().ends_with("</gpx>\r\n"));
}

TEST(GpxExtensionTest, AppendsUnlessTheWholePathHoldsDotGpx)
{
    struct Case {
        const char* chosen;
        const char* saved;
    };
    // The search is case-sensitive and covers the folders too: "punkty.GPX" still gets ".gpx"
    // added, while "punkty" inside "dane.gpx" is left without an extension of its own.
    const Case cases[] = {
        {"C:\\trasy\\punkty", "C:\\trasy\\punkty.gpx"},
        {"C:\\trasy\\punkty.gpx", "C:\\trasy\\punkty.gpx"},
        {"C:\\trasy\\punkty.GPX", "C:\\trasy\\punkty.GPX.gpx"},
        {"C:\\dane.gpx\\punkty", "C:\\dane.gpx\\punkty"},
        {"/home/ola/trasa.gpx.old", "/home/ola/trasa.gpx.old"},
        {"/home/ola/trasa", "/home/ola/trasa.gpx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyGpxExtension(c.chosen).string(), c.saved);
    }
}

// Gives the same bytes at each call, so a test can save one copy and compare the file with
// another. Its text is longer than the 100 bytes that the size limit below allows.
GpxDocument SmallDocument()
{
    GpxDocument document = BeginGpxDocument();
    document.AddGpxWaypoint("1.000000", "2.000000", "Ab0001", "d", "t", "l");
    document.EndGpxDocument();
    return document;
}

TEST(SaveGpxDocumentTest, WritesTheBytesUnderTheNamingRuleAndNothingElse)
{
    testkit::TempDir dir;
    const GpxDocument document = SmallDocument();
    EXPECT_EQ(SaveGpxDocument(document, dir / "out", dir / "in.uam"), dir / "out.gpx");
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), document.Text());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
}

TEST(SaveGpxDocumentTest, ReplacingAFileKeepsItsPermissions)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "out.gpx", "old");
    // Mode 0640, set explicitly so that the result does not depend on the umask. A save that swaps
    // in a new file has to carry this mode over.
    fs::permissions(dir / "out.gpx", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read);
    SaveGpxDocument(SmallDocument(), dir / "out.gpx", dir / "in.uam");
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), SmallDocument().Text());
    EXPECT_EQ(fs::status(dir / "out.gpx").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(SaveGpxDocumentTest, ALinkIsWrittenThroughToItsTarget)
{
    testkit::TempDir dir;
    fs::create_directory(dir / "real");
    testkit::WriteFile(dir / "real" / "target.gpx", "old");
    // A relative link target is resolved from the link's own folder, not from the working
    // directory. The second link points to a file that does not exist yet, so saving through it
    // has to create real/new.gpx rather than replace the link.
    fs::create_symlink("real/target.gpx", dir / "link.gpx");
    fs::create_symlink("real/new.gpx", dir / "dangling.gpx");
    SaveGpxDocument(SmallDocument(), dir / "link.gpx", dir / "in.uam");
    SaveGpxDocument(SmallDocument(), dir / "dangling.gpx", dir / "in.uam");
    EXPECT_TRUE(fs::is_symlink(dir / "link.gpx"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.gpx"));
    EXPECT_EQ(testkit::ReadFile(dir / "real" / "target.gpx"), SmallDocument().Text());
    EXPECT_EQ(testkit::ReadFile(dir / "real" / "new.gpx"), SmallDocument().Text());
}

TEST(SaveGpxDocumentTest, NeverWritesOverTheSource)
{
    testkit::TempDir dir;
    // The name already holds ".gpx", so the naming rule leaves it alone. A source called in.uam
    // would be saved as in.uam.gpx and would never collide with itself.
    testkit::WriteFile(dir / "in.gpx.uam", "source bytes");
    fs::create_symlink("in.gpx.uam", dir / "alias.gpx");
    fs::create_hard_link(dir / "in.gpx.uam", dir / "hard.gpx");
    // The same file is reached by its own path, through a symbolic link and through a hard link.
    // Resolving links is not enough for the last, which is an equal name for the same file, so the
    // file's identity has to be compared.
    for (const char* chosen : {"in.gpx.uam", "alias.gpx", "hard.gpx"}) {
        try {
            SaveGpxDocument(SmallDocument(), dir / chosen, dir / "in.gpx.uam");
            ADD_FAILURE() << chosen << " was written";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.kind(), ConversionError::Kind::WouldReplaceInput) << chosen;
        }
        EXPECT_EQ(testkit::ReadFile(dir / "in.gpx.uam"), "source bytes");
    }
}

TEST(SaveGpxDocumentTest, AFailedWriteLeavesTheEarlierFileAndNoTemporary)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "out.gpx", "earlier");
    // /dev/full opens normally and fails each write with ENOSPC, which gives a full disk without
    // filling one.
    fs::create_symlink("/dev/full", dir / "full.gpx");
    try {
        SaveGpxDocument(SmallDocument(), dir / "full.gpx", dir / "in.uam");
        ADD_FAILURE() << "a write to /dev/full succeeded";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.kind(), ConversionError::Kind::CannotWrite);
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
            << error.what();
    }
    try {
        SaveGpxDocument(SmallDocument(), dir / "missing" / "out.gpx", dir / "in.uam");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const ConversionError& error) {
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
    {
        // A file size limit fails the write of the temporary file even for root.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
        // put back without privileges.
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
        try {
            SaveGpxDocument(SmallDocument(), dir / "out.gpx", dir / "in.uam");
            ADD_FAILURE() << "wrote past the file size limit";
        } catch (const ConversionError& error) {
            EXPECT_NE(std::string(error.what()).find("File too large"), std::string::npos)
                << error.what();
        }
        // The limit holds for the whole process, so it is restored before later tests write files
        // of their own.
        setrlimit(RLIMIT_FSIZE, &saved);
    }
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), "earlier");
    auto names = dir.Names();
    // Directory entries come in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"full.gpx", "out.gpx"}));
}

}  // namespace
}  // namespace trallix
