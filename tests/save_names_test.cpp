/*
 * Tables of names and expected results pin down how output names are formed. The two ways differ:
 * ApplyGpxExtension is satisfied by a lowercase ".gpx" anywhere in the path, while
 * ApplyUamExtension looks at the ending alone, in either case. The functions that name a file
 * beside its source swap a known ending, append to another, and return an absolute path.
 */
#include "save_names.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace trallix {
namespace {

TEST(GpxExtensionTest, AppendsUnlessTheWholePathHoldsDotGpx)
{
    struct Case {
        const char* chosen;
        const char* saved;
    };
    // The match minds case, so "punkty.GPX" gains a second ending, and a folder counts too:
    // "C:\dane.gpx\punkty" stays without one.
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

TEST(GpxBesideTest, OffersTheUamFilesNameWithGpxInItsFolder)
{
    struct Case {
        const char* source;
        const char* offered;
    };
    // For ".uam" the whole name is the ending and still gives ".gpx"; std::filesystem sees no
    // extension there, so replace_extension would give ".uam.gpx".
    const Case cases[] = {
        {"trasy/punkty.uam", "trasy/punkty.gpx"},
        {"trasy/PUNKTY.UAM", "trasy/PUNKTY.gpx"},
        {"trasy/punkty.dat", "trasy/punkty.dat.gpx"},
        {"trasy/.uam", "trasy/.gpx"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path expected = std::filesystem::absolute(c.offered);
        EXPECT_EQ(GpxBeside(c.source), expected) << c.source;
    }
}

// The way back: a dropped GPX file's UAM beside it, and the save dialog's
// ending, which any case of ".uam" at the end satisfies.
TEST(UamBesideTest, OffersTheGpxFilesNameWithUamAndAppendsTheEndingOnlyWhenMissing)
{
    struct Case {
        const char* source;
        const char* offered;
    };
    const Case cases[] = {
        {"trasy/punkty.gpx", "trasy/punkty.uam"},
        {"trasy/PUNKTY.GPX", "trasy/PUNKTY.uam"},
        {"trasy/punkty.xml", "trasy/punkty.xml.uam"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UamBeside(c.source), std::filesystem::absolute(c.offered)) << c.source;
    }
    // Each way from one name.
    EXPECT_EQ(OutputBeside("trasy/a.GPX", true), std::filesystem::absolute("trasy/a.uam"));
    // The flag picks the direction: true gives the UAM name, false the GPX one.
    EXPECT_EQ(OutputBeside("trasy/a.UAM", false), std::filesystem::absolute("trasy/a.gpx"));

    EXPECT_EQ(ApplyUamExtension("wynik"), "wynik.uam");
    EXPECT_EQ(ApplyUamExtension("wynik.UAM"), "wynik.UAM");
    // Unlike with GPX, an ending on the folder does not count.
    EXPECT_EQ(ApplyUamExtension("dane.uam/wynik"), "dane.uam/wynik.uam");
    EXPECT_EQ(ApplyUamExtension("wynik.gpx"), "wynik.gpx.uam");
}

}  // namespace
}  // namespace trallix
