#include "run/gpx_to_uam.h"

#include "gpx/gpx_writer.h"
#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "run/run.h"
#include "run/uam_to_gpx.h"
#include "test_support.h"
#include "text/waypoint_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace trallix {
namespace {

GpxWaypoint At(double latitude, double longitude)
{
    GpxWaypoint waypoint;
    waypoint.Latitude = latitude;
    waypoint.Longitude = longitude;
    return waypoint;
}

TEST(ToUamWaypointTest, ChoosesTrimsAndFitsTheTexts)
{
    GpxWaypoint waypoint = At(52.365948, 19.0);
    waypoint.Name = "  Brama\tFloria\xC5\x84ska \n";
    waypoint.Comment = "comment";
    waypoint.Type = std::string(40, 't');
    UamWaypoint out;
    TextConversionCounts counts;
    ToUamWaypoint(waypoint, 1, out, counts);
    EXPECT_EQ(out.Northing, 500000U);
    EXPECT_EQ(out.Easting, 500000U);
    EXPECT_EQ(out.Label, "Brama Floria\xF1ska");  // no label_text: the name
    EXPECT_EQ(out.Description, "comment");        // no desc: the comment
    EXPECT_EQ(out.Category, std::string(kCategorySize, 't'));
    EXPECT_EQ(counts.Replaced, 0U);
    EXPECT_EQ(counts.Cut, 1U);

    // Present, even blank, label_text and desc win; replacements add up.
    waypoint.HasLabelText = true;
    waypoint.LabelText = " ";
    waypoint.HasDescription = true;
    waypoint.Description = "Ma\xC3\xB1\x61na \xE2\x9C\x93";  // "Mañana ✓"
    waypoint.Type = "Hotel";
    ToUamWaypoint(waypoint, 2, out, counts);
    EXPECT_EQ(out.Label, "");
    EXPECT_EQ(out.Description, "Manana ?");
    EXPECT_EQ(out.Category, "Hotel");
    EXPECT_EQ(counts.Replaced, 2U);
    EXPECT_EQ(counts.Cut, 1U);
}

TEST(ToUamWaypointTest, RefusesWhatAUamFileCannotHold)
{
    UamWaypoint out;
    TextConversionCounts counts;
    try {
        ToUamWaypoint(At(-33.5, 151.25), 7, out, counts);
        ADD_FAILURE() << "Sydney fits the grid";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.kind(), ConversionError::Kind::OutsideGrid);
        EXPECT_EQ(std::string(error.what()),
                  "waypoint 7 (lat -33.500000, lon 151.250000) lies outside the grid a UAM file "
                  "can hold");
    }
    EXPECT_NO_THROW(ToUamWaypoint(At(52, 19), kUamMaxField, out, counts));
    EXPECT_THROW(ToUamWaypoint(At(52, 19), kUamMaxField + 1ULL, out, counts), ConversionError);
}

// A Windows-1250 text of random bytes, filler and all, like a record's field.
std::string RandomField(std::mt19937& random, std::size_t width)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, width);
    std::string text(length(random), '\0');
    for (char& c : text) {
        c = static_cast<char>(byte(random));
    }
    text.resize(width, '\0');
    return text;
}

// What the UTF-8 form leaves of a trimmed text: no control characters, no
// undefined bytes; spaces that this bares at either end are trimmed again.
std::string Kept(std::string_view text)
{
    std::string kept;
    for (const char c : TrimBlanks(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && Windows1250ToUnicode(byte) != 0) {
            kept.push_back(c);
        }
    }
    return std::string(TrimXmlSpace(kept));
}

// UAM -> GPX with every letter kept -> UAM gives back the same metres and
// texts, through the real conversion and reader.
TEST(RoundTripTest, RecordsComeBackThroughUtf8Gpx)
{
    std::mt19937 random(2026);
    std::uniform_int_distribution<std::int32_t> metres(100000, 900000);
    std::vector<UamWaypoint> records(3000);
    for (UamWaypoint& record : records) {
        record = {RandomField(random, kLabelSize), RandomField(random, kDescriptionSize),
                  RandomField(random, kCategorySize), static_cast<std::uint32_t>(metres(random)),
                  static_cast<std::uint32_t>(metres(random))};
    }
    const std::string uam = MakeUamFile(records);
    UamReader uamReader(std::make_unique<MemorySource>(
        std::span(reinterpret_cast<const unsigned char*>(uam.data()), uam.size())));
    uamReader.ReadUamHeader();
    ConversionOptions utf8;
    utf8.texts = TextForm::Utf8;
    std::string text;
    ConvertRecords(
        uamReader, static_cast<std::uint32_t>(records.size()), utf8,
        [&text](std::string_view piece) { text += piece; },
        [](std::uint64_t, std::uint64_t) { return true; });

    std::size_t at = 0;
    GpxReader reader([&](std::span<char> out) {
        const std::size_t n = std::min(out.size(), text.size() - at);
        std::memcpy(out.data(), text.data() + at, n);
        at += n;
        return n;
    });
    GpxWaypoint waypoint;
    UamWaypoint back;
    TextConversionCounts counts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_TRUE(reader.Next(waypoint));
        ToUamWaypoint(waypoint, i + 1, back, counts);
        const UamWaypoint& record = records[i];
        ASSERT_EQ(back.Northing, record.Northing) << "record " << i;
        ASSERT_EQ(back.Easting, record.Easting) << "record " << i;
        ASSERT_EQ(back.Label, Kept(record.Label)) << "record " << i;
        ASSERT_EQ(back.Description, Kept(record.Description)) << "record " << i;
        ASSERT_EQ(back.Category, Kept(record.Category)) << "record " << i;
    }
    EXPECT_FALSE(reader.Next(waypoint));
    EXPECT_EQ(counts.Replaced, 0U);
    EXPECT_EQ(counts.Cut, 0U);
}

// Stopped on its way, the reverse run leaves the earlier file as it was and
// no temporary file; progress counts the input's bytes up to its size.
TEST(ConvertToUamTest, ReportsProgressInBytesAndStopsCleanly)
{
    testkit::TempDir dir;
    std::string gpx = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (int i = 0; i < 5000; ++i) {
        gpx += R"(<wpt lat="52.1" lon="19.5"><name>p)" + std::to_string(i) + "</name></wpt>\n";
    }
    gpx += "</gpx>\n";
    testkit::WriteFile(dir / "in.gpx", gpx);
    testkit::WriteFile(dir / "out.uam", "earlier");

    testkit::FakeServices services(OutputTarget(dir / "out.uam"));
    services.stopAt = 1;
    EXPECT_EQ(ConvertToUam(dir / "in.gpx", services).status, ConversionOutcome::Status::Stopped);
    EXPECT_EQ(testkit::ReadFile(dir / "out.uam"), "earlier");
    EXPECT_EQ(dir.Names().size(), 2U) << "a temporary file was left";

    services.stopAt = UINT64_MAX;
    services.progress.clear();
    const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services);
    EXPECT_EQ(outcome.status, ConversionOutcome::Status::Saved) << outcome.reason;
    EXPECT_EQ(outcome.waypoints, 5000U);
    EXPECT_EQ(testkit::ReadFile(dir / "out.uam").size(), kUamHeaderSize + 5000 * kUamRecordSize);
    ASSERT_GE(services.progress.size(), 2U);
    EXPECT_EQ(services.progress.back(),
              std::make_pair(std::uint64_t{gpx.size()}, std::uint64_t{gpx.size()}));
    EXPECT_TRUE(std::is_sorted(services.progress.begin(), services.progress.end()));
}

}  // namespace
}  // namespace trallix
