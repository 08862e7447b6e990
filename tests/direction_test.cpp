/*
 * Checks the choice between converting to UAM and converting from it, first on bytes in memory and
 * then on files on disk. The table pairs a file's first bytes with a name that often contradicts
 * them, so a wrong order of precedence shows up as a failed row. The file test calls the overload
 * that takes a path, which has to open the file itself and still answer for a path that does not
 * exist.
 */
#include "run/direction.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace trallix {
namespace {

std::span<const unsigned char> Bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

struct DirectionCase {
    // Heads holding NUL bytes are built with an explicit length, since a view made from a bare
    // literal ends at its first NUL: "\xFF\xFE<\0" would lose its fourth byte.
    std::string_view head;
    const char* name;
    bool toUam;
};

class DirectionTest : public testing::TestWithParam<DirectionCase> {};

// The bytes decide whatever the name; the name only where they tell nothing.
TEST_P(DirectionTest, BytesBeforeName)
{
    const DirectionCase& c = GetParam();
    EXPECT_EQ(ConvertsToUam(Bytes(c.head), c.name), c.toUam) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Heads, DirectionTest,
    testing::Values(DirectionCase{"<?xml version=\"1.0\"?><gpx/>", "babel.xml", true},
                    DirectionCase{"<gpx/>", "trasa.uam", true},
                    DirectionCase{"\xEF\xBB\xBF\r\n  \t<gpx/>", "a", true},
                    DirectionCase{std::string_view("\xFF\xFE<\0", 4), "a.uam", true},
                    DirectionCase{std::string_view("\xBB\x22\xD5\x3F\x17\0\0\0", 8), "trasa.gpx",
                                  false},
                    DirectionCase{std::string_view("\xBB\x22\xD5\x3F", 4), "x", false},
                    DirectionCase{"not a waypoint file", "bad.uam", false},
                    DirectionCase{"not a waypoint file", "bad.GPX", true},
                    DirectionCase{"", "empty.gpx", true}, DirectionCase{"", "empty", false},
                    DirectionCase{"\xBB\x22", "short.uam", false}));

TEST(DirectionFile, ReadsTheFilesStart)
{
    const testkit::TempDir dir;
    const auto gpx = dir.path() / "babel.xml";
    testkit::WriteFile(gpx, "\n\n<?xml version=\"1.0\"?>\n<gpx/>\n");
    EXPECT_TRUE(ConvertsToUam(gpx));
    const auto uam = dir.path() / "punkty.gpx";
    // The length 8 keeps the four NULs after the marker bytes; without it the file would hold only
    // four bytes.
    testkit::WriteFile(uam, std::string("\xBB\x22\xD5\x3F\0\0\0\0", 8));
    EXPECT_FALSE(ConvertsToUam(uam));
    // One that cannot be read goes by its name, for its run to say why.
    EXPECT_TRUE(ConvertsToUam(dir.path() / "missing.gpx"));
    EXPECT_FALSE(ConvertsToUam(dir.path() / "missing.uam"));
}

}  // namespace
}  // namespace trallix
