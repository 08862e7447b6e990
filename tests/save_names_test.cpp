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

}  // namespace
}  // namespace trallix
