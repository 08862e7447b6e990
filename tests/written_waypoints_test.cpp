/*
 * Runs both conversions over small inputs built in memory and checks what each reports, waypoint
 * by waypoint, to a sink set in ConversionOptions. Keeping makes the sink and copies every report
 * into a vector of Told, which the tests then compare with fixed expectations, with
 * GridToGeographic and with the output itself. The same input is run again with other block sizes,
 * thread counts and output targets, and the expectations stay the same, so a dependence on
 * scheduling shows up as a failure. A sink must outlive the conversion that uses it, since the
 * options hold only its address.
 */
#include "run/written_waypoints.h"

#include "grid/puwg1992.h"
#include "run/gpx_to_uam.h"
#include "run/run.h"
#include "run/uam_to_gpx.h"
#include "test_support.h"
#include "uam/uam_reader.h"
#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace trallix {
namespace {

// A waypoint told, kept past the call.
struct Told {
    // The texts are owned strings because the sink copies them out of the report it is handed, and
    // the tests read them after the conversion has returned.
    std::int32_t northing = 0;
    std::int32_t easting = 0;
    double latitude = 0;
    double longitude = 0;
    std::string name;
    std::string label;
    std::string description;
    std::string category;
    PointKind kind = PointKind::Waypoint;
    std::uint64_t number = 0;
};

// A sink that keeps what it hears, `wanted` of them (0: all).
WaypointSink Keeping(std::vector<Told>& told, std::size_t wanted = 0)
{
    // The vector is held by reference, so it has to outlive the sink. It is filled without a lock,
    // which relies on reports never overlapping, even when several threads convert. The result
    // says whether more are wanted: with `wanted` 1 the first report makes the size 1, 1 < 1 is
    // false, and the sink has asked to stop.
    return [&told, wanted](const WrittenWaypoint& w) {
        told.push_back({w.Northing, w.Easting, w.Latitude, w.Longitude, std::string(w.Name),
                        std::string(w.Label), std::string(w.Description), std::string(w.Category),
                        w.Kind, w.Number});
        return wanted == 0 || told.size() < wanted;
    };
}

// Converts a whole UAM image held in a string. The header is read first because ConvertRecords
// needs its record count and carries on from the same reader; the GPX arrives in pieces that are
// joined in the order they come.
std::string ToGpx(const std::string& uam, const ConversionOptions& options)
{
    UamReader reader(std::make_unique<MemorySource>(
        std::span(reinterpret_cast<const unsigned char*>(uam.data()), uam.size()), true));
    const UamHeader header = reader.ReadUamHeader();
    std::string gpx;
    ConvertRecords(
        reader, header.RecordCount, options, [&gpx](std::string_view bytes) { gpx += bytes; },
        [](std::uint64_t, std::uint64_t) { return true; });
    return gpx;
}

// uam2gpx tells each record as its GPX holds it: names made as text (and
// escaped only in the GPX), the texts plain or UTF-8 as written, in record
// order whatever the blocks and threads.
TEST(WrittenWaypointsTest, Uam2GpxTellsTheWaypointsAsTheGpxHoldsThem)
{
    // The label bytes are Windows-1250. The letter d is written \x64 because a plain d after \xF3
    // is itself a hex digit and would be taken into that escape. The northings fall by 100000 a
    // record, so a report out of order is caught by its position too.
    const std::string uam = MakeUamFile({
        UamWaypoint{"Most & \xA3\xF3\x64\x9F", " <Rynek> ", "<a", 500000, 500000},
        UamWaypoint{"", "", "a&b", 400000, 510000},
        UamWaypoint{"x", "", ">\xB3", 300000, 520000},
        UamWaypoint{"y", "", "Hotel", 200000, 530000},
    });
    struct Form {
        TextForm texts;
        std::vector<std::string> labels;
        std::vector<std::string> categories;
    };
    // In the plain form markup characters become spaces and Polish letters lose their marks, so
    // "Most & " followed by the encoded letters gives three spaces and then "Lodz". In the UTF-8
    // form the markup characters stay, because escaping belongs to the GPX and not to the report.
    const Form forms[] = {
        {TextForm::PlainAscii, {"Most   Lodz", "", "x", "y"}, {" a", "a b", " l", "Hotel"}},
        {TextForm::Utf8,
         {"Most & \xC5\x81\xC3\xB3\x64\xC5\xBA", "", "x", "y"},
         {"<a", "a&b", ">\xC5\x82", "Hotel"}},
    };
    // A name is the first two characters of the category and a four-digit number: "Hotel" gives
    // "Ho0001". The four beginnings differ, so each is at 0001. The names are the same for both
    // text forms. The literal with \x82 is split because the digits that follow would otherwise be
    // read as part of the escape.
    const std::vector<std::string> names = {"<a0001", "a&0001",
                                            ">\xC5\x82"
                                            "0001",
                                            "Ho0001"};
    for (const Form& form : forms) {
        // Blocks of 2048 hold all four records at once, while blocks of 1 spread them over four
        // blocks, so that with three threads the order has to be restored.
        for (const std::uint32_t block : {2048U, 1U}) {
            for (const std::size_t threads : {1U, 3U}) {
                SCOPED_TRACE("blocks of " + std::to_string(block) + ", " + std::to_string(threads) +
                             " threads");
                std::vector<Told> told;
                ConversionOptions options{block};
                options.texts = form.texts;
                options.threads = threads;
                const WaypointSink keeping = Keeping(told);
                options.written = &keeping;
                const std::string gpx = ToGpx(uam, options);
                // Stops the test here on a wrong count, since the loop below uses the same index
                // for the four-element lists of expectations.
                ASSERT_EQ(told.size(), 4U);
                for (std::size_t i = 0; i < told.size(); ++i) {
                    EXPECT_EQ(told[i].number, i + 1);
                    EXPECT_EQ(told[i].kind, PointKind::Waypoint);
                    EXPECT_EQ(told[i].name, names[i]);
                    EXPECT_EQ(told[i].label, form.labels[i]);
                    EXPECT_EQ(told[i].category, form.categories[i]);
                    EXPECT_EQ(told[i].northing, 500000 - 100000 * static_cast<int>(i));
                    const GeographicPosition at =
                        GridToGeographic(told[i].northing, told[i].easting);
                    // Compared exactly, not within a tolerance: the reported position has to be
                    // the very double that GridToGeographic gives for the reported grid values.
                    EXPECT_EQ(told[i].latitude, at.Latitude);
                    EXPECT_EQ(told[i].longitude, at.Longitude);
                }
                // The outer spaces of " <Rynek> " are gone in both forms. Those around "Rynek" in
                // the plain form stand for the two brackets, so trimming must come before the
                // replacement.
                EXPECT_EQ(told[0].description,
                          form.texts == TextForm::Utf8 ? "<Rynek>" : " Rynek ");
                for (const char* written : {"<name>&lt;a0001</name>", "<name>a&amp;0001</name>",
                                            "<name>&gt;\xC5\x82"
                                            "0001</name>",
                                            "<name>Ho0001</name>"}) {
                    EXPECT_NE(gpx.find(written), std::string::npos) << written;
                }
            }
        }
    }

    // Named by the labels: the label as text, escaped in the GPX alone.
    std::vector<Told> told;
    ConversionOptions options;
    options.texts = TextForm::Utf8;
    options.labelNames = true;
    const WaypointSink firstOnly = Keeping(told, 1);
    options.written = &firstOnly;
    const std::string gpx = ToGpx(uam, options);
    ASSERT_EQ(told.size(), 1U);  // the sink wanted no more
    EXPECT_EQ(told[0].name, "Most & \xC5\x81\xC3\xB3\x64\xC5\xBA");
    EXPECT_NE(gpx.find("<name>Most &amp; \xC5\x81\xC3\xB3\x64\xC5\xBA</name>"), std::string::npos);
    // The name of the fourth record shows that the sink's refusal after the first ends only the
    // reports and not the conversion.
    EXPECT_NE(gpx.find("<name>y</name>"), std::string::npos);  // the GPX is whole
}

// gpx2uam tells the records it writes, in order, with their kind and number
// among the points read: the point outside the grid is not told, and the
// texts are the record's, cut to their fields.
TEST(WrittenWaypointsTest, Gpx2UamTellsTheRecordsWritten)
{
    // Four points in reading order: a waypoint, one far outside the grid, an unnamed route point
    // and a track point. The 70-letter name has to be longer than the label field for the cut to
    // be seen.
    const std::string gpx =
        "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
        "<wpt lat=\"50.06\" lon=\"19.94\"><name> Rynek &amp; Sukiennice </name>"
        "<desc>Krak\xC3\xB3w &lt;1&gt;</desc><type>Zabytek &amp; muzeum</type></wpt>\n"
        "<wpt lat=\"-8.84\" lon=\"13.23\"><name>Luanda</name></wpt>\n"
        "<rte><name>Szlak</name><rtept lat=\"50.1\" lon=\"20\"/></rte>\n"
        "<trk><trkseg><trkpt lat=\"52\" lon=\"21\"><name>" +
        std::string(70, 'T') + "</name></trkpt></trkseg></trk>\n</gpx>\n";
    for (const bool stream : {false, true}) {
        for (const std::size_t threads : {1U, 4U}) {
            SCOPED_TRACE(std::string(stream ? "a stream, " : "a file, ") + std::to_string(threads) +
                         " threads");
            testkit::TempDir dir;
            testkit::WriteFile(dir / "in.gpx", gpx);
            testkit::FakeServices services(
                OutputTarget(stream ? testkit::kNullDevice : dir / "out.uam"));
            std::vector<Told> told;
            ConversionOptions options;
            options.routes = true;
            options.tracks = true;
            options.threads = threads;
            // Shorter than the first wpt element and than the 70-letter name, so neither fits in
            // one part.
            options.gpxPartBytes = 64;
            const WaypointSink keeping = Keeping(told);
            options.written = &keeping;
            const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services, options);
            ASSERT_EQ(outcome.status, ConversionOutcome::Status::Saved);
            ASSERT_EQ(told.size(), 3U);
            EXPECT_EQ(told[0].name, "Rynek & Sukiennice");
            EXPECT_EQ(told[0].label, "Rynek & Sukiennice");
            EXPECT_EQ(told[0].description, "Krak\xC3\xB3w <1>");
            EXPECT_EQ(told[0].category, "Zabytek & muzeum");
            // The route point has no name of its own and gets the route's name with its place in
            // the route.
            EXPECT_EQ(told[1].name, "Szlak 1");
            EXPECT_EQ(told[2].label, std::string(kLabelSize, 'T'));
            const PointKind kinds[] = {PointKind::Waypoint, PointKind::RoutePoint,
                                          PointKind::TrackPoint};
            // The rejected second point still uses up its number, hence 1, 3, 4 and not 1, 2, 3.
            const std::uint64_t numbers[] = {1, 3, 4};
            for (std::size_t i = 0; i < told.size(); ++i) {
                EXPECT_EQ(told[i].kind, kinds[i]);
                EXPECT_EQ(told[i].number, numbers[i]);
                const GeographicPosition at = GridToGeographic(told[i].northing, told[i].easting);
                EXPECT_EQ(told[i].latitude, at.Latitude);
                EXPECT_EQ(told[i].longitude, at.Longitude);
            }
            // The position is worked back from whole metres, so it can't equal the input exactly.
            // A metre is about 1e-5 degrees of latitude and 1.5e-5 of longitude here, well within
            // the tolerance.
            EXPECT_LT(std::abs(told[2].latitude - 52), 1e-4);
            EXPECT_LT(std::abs(told[2].longitude - 21), 1e-4);
            if (!stream) {
                const std::string uam = testkit::ReadFile(dir / "out.uam");
                // Three records and no gap for the rejected point. The check also keeps the
                // decoding below within the string, as record i starts at kUamHeaderSize + i *
                // kUamRecordSize.
                ASSERT_EQ(uam.size(), kUamHeaderSize + 3 * kUamRecordSize);
                for (std::size_t i = 0; i < told.size(); ++i) {
                    const TWaypointRecord record =
                        DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(
                            reinterpret_cast<const unsigned char*>(uam.data()) + kUamHeaderSize +
                                i * kUamRecordSize,
                            kUamRecordSize));
                    EXPECT_EQ(told[i].northing, record.Northing);
                    EXPECT_EQ(told[i].easting, record.Easting);
                }
            }
        }
    }
}

}  // namespace
}  // namespace trallix
