/*
 * Checks the mapping from grid metres back to latitude and longitude against fixed examples,
 * comparing the decimal texts and not the doubles, so an error counts only if it changes a printed
 * digit.
 */
#include "grid/puwg1992.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace trallix {
namespace {

struct WorkedExample {
    std::int32_t northing;
    std::int32_t easting;
    const char* lat;
    const char* lon;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace;
// without it a failure falls back to printing the parameter's raw bytes.
void PrintTo(const WorkedExample& value, std::ostream* os)
{
    *os << value.northing << ", " << value.easting;
}

class WorkedExamples : public ::testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, GiveTheDocumentedTexts)
{
    const auto& example = GetParam();
    const auto position = GridToGeographic(example.northing, example.easting);
    EXPECT_EQ(testkit::CoordinateText(position.Latitude), example.lat);
    EXPECT_EQ(testkit::CoordinateText(position.Longitude), example.lon);
}

INSTANTIATE_TEST_SUITE_P(
    Grid, WorkedExamples,
    ::testing::Values(WorkedExample{500000, 500000, "52.365948", "19.000000"},
                      WorkedExample{465000, 637000, "52.034242", "20.997836"},
                      WorkedExample{300000, 250000, "50.513590", "15.472459"},
                      WorkedExample{700000, 750000, "54.103473", "22.825433"},
                      WorkedExample{0, 0, "47.673747", "12.335660"},
                      WorkedExample{16777215, 16777215, "-2.631475", "-62.010140"},
                      // Beyond the projection's pole the two sides of 19° swap.
                      WorkedExample{6000000, 400000, "78.272349", "23.412423"}),
    [](const auto& test) {
        // The suffix must be unique and hold only letters, digits and underscores, so a negative
        // metre value would not fit here.
        return "N" + std::to_string(test.param.northing) + "E" + std::to_string(test.param.easting);
    });

}  // namespace
}  // namespace trallix
