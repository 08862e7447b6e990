/*
 * Checks the way from GPX to UAM at several depths: single decoded points through ToUamWaypoint
 * and WayBackPolicy, then whole files through ConvertToUam, whose records, warnings, progress and
 * leftover files are compared with what is expected. FakeServices names the output target and
 * keeps the progress reports. The round trips chain this conversion with the one from UAM to GPX.
 * The tests of reading in parts take one reading of the whole document as their standard. Several
 * cases run twice, to a file and to the null device, which stands for a stream.
 */
#include "run/gpx_to_uam.h"

#include "gpx/gpx_parts.h"
#include "gpx/gpx_writer.h"
#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "run/run.h"
#include "run/uam_to_gpx.h"
#include "run/way_back.h"
#include "test_support.h"
#include "text/waypoint_text.h"
#include "uam/uam_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace trallix {
namespace {

// Texts, flags and kind keep their defaults, so a test sets just what it is about.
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
    // The tab becomes a blank and the blanks at the ends go, neither of which counts as a
    // replacement. The ń, two bytes in UTF-8, is the single byte F1 in Windows-1250. The type of
    // 40 characters is longer than the category field, and this is the one cut counted.
    waypoint.Name = "  Brama\tFloria\xC5\x84ska \n";
    waypoint.Comment = "comment";
    waypoint.Type = std::string(40, 't');
    UamWaypoint out;
    TextConversionCounts counts;
    ASSERT_TRUE(ToUamWaypoint(waypoint, out, counts));
    // Longitude 19 is the central meridian of the PUWG 1992 grid, where the easting is 500000; at
    // this latitude the northing comes to 500000 too.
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
    // The counts run on from the first call. The ñ becomes n and the check mark a question mark,
    // which makes two replacements, while Cut stays at 1 because Hotel fits. The blank label_text
    // gives an empty label and does not fall back to the name.
    ASSERT_TRUE(ToUamWaypoint(waypoint, out, counts));
    EXPECT_EQ(out.Label, "");
    EXPECT_EQ(out.Description, "Manana ?");
    EXPECT_EQ(out.Category, "Hotel");
    EXPECT_EQ(counts.Replaced, 2U);
    EXPECT_EQ(counts.Cut, 1U);
}

TEST(ToUamWaypointTest, LeavesAPointOutsideTheGridAsItWas)
{
    UamWaypoint out;
    out.Label = "kept";
    TextConversionCounts counts;
    // The position has to be judged before the texts are converted. In the other order this name
    // would raise Cut, and the label would no longer be the one kept, though the point gives no
    // record.
    GpxWaypoint sydney = At(-33.5, 151.25);
    sydney.Name = std::string(100, 'x');  // would be cut, and counted
    EXPECT_FALSE(ToUamWaypoint(sydney, out, counts));
    EXPECT_EQ(out.Label, "kept");
    EXPECT_EQ(counts.Cut, 0U);
    EXPECT_TRUE(ToUamWaypoint(At(52, 19), out, counts));
}

// A Windows-1250 text of random bytes, filler and all, like a record's field.
std::string RandomField(std::mt19937& random, std::size_t width)
{
    // Values from 0 to 255 bring in NUL, control characters and bytes that Windows-1250 leaves
    // undefined. The distribution is over int because the standard does not allow it over a
    // character type.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, width);
    std::string text(length(random), '\0');
    for (char& c : text) {
        c = static_cast<char>(byte(random));
    }
    // Fills up with NUL to the field's width. A text drawn at full length gets no padding, so
    // fields without a closing NUL occur as well.
    text.resize(width, '\0');
    return text;
}

// What the UTF-8 form leaves of a trimmed text: no control characters, no
// undefined bytes; spaces that this bares at either end are trimmed again.
std::string Kept(std::string_view text)
{
    std::string kept;
    for (const char c : TrimBlanks(text)) {
        // The cast matters where char is signed: a letter such as 0xB9 would be negative there and
        // be dropped as if it were a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && Windows1250ToUnicode(byte) != 0) {
            kept.push_back(c);
        }
    }
    // Dropping a byte can bare a blank. Of an a, a blank and an undefined byte, the a and the
    // blank are left, and this second trim removes the blank.
    return std::string(TrimXmlSpace(kept));
}

// UAM -> GPX with every letter kept -> UAM gives back the same metres and
// texts, through the real conversion and reader.
TEST(RoundTripTest, RecordsComeBackThroughUtf8Gpx)
{
    // With a fixed seed, the same records come again on each run with the same standard library,
    // so the record number in a failure can be looked up.
    std::mt19937 random(2026);
    // Between 100000 and 900000 metres in both directions, positions lie inside the grid. No
    // record is skipped on the way back, so record i has to return as waypoint i.
    std::uniform_int_distribution<std::int32_t> metres(100000, 900000);
    std::vector<UamWaypoint> records(3000);
    for (UamWaypoint& record : records) {
        // The parts of a braced list are evaluated from left to right, so the random draws reach
        // the fields in a fixed order. Function arguments would not promise that.
        record = {RandomField(random, kLabelSize), RandomField(random, kDescriptionSize),
                  RandomField(random, kCategorySize), static_cast<std::uint32_t>(metres(random)),
                  static_cast<std::uint32_t>(metres(random))};
    }
    const std::string uam = MakeUamFile(records);
    UamReader uamReader(std::make_unique<MemorySource>(
        std::span(reinterpret_cast<const unsigned char*>(uam.data()), uam.size())));
    // The header stands before the records in the file, so it has to be read before ConvertRecords
    // goes on from there.
    uamReader.ReadUamHeader();
    ConversionOptions utf8;
    utf8.texts = TextForm::Utf8;
    std::string text;
    // The pieces of GPX are gathered in memory, and the progress callback returns true to let the
    // conversion go on.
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
    // The metres must come back exactly although they pass through decimal degrees. The counts
    // gather over 3000 records and have to stay at zero, since each letter came from Windows-1250
    // and each text from a field of the same width.
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_TRUE(reader.Next(waypoint));
        ASSERT_TRUE(ToUamWaypoint(waypoint, back, counts));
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

const std::string kGpxStart = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n";

// A text cut where a blank falls at its field's end keeps no blank there,
// which the UTF-8 GPX would trim away: GPX -> UAM -> GPX (--utf8) -> UAM
// gives the first UAM file again, byte for byte.
TEST(RoundTripTest, ATextCutAtABlankComesBackTheSame)
{
    // "Zażółć ", 7 bytes in the field
    const std::string polish = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 ";
    // The text is UTF-8 and the field Windows-1250. Widths count the bytes after conversion: the
    // Polish word with its blank takes 11 bytes in the GPX and 7 in the field.
    struct Case {
        const char* name;
        const char* element;
        std::string text;
        std::string field;  // what the first UAM file holds
    };
    const Case cases[] = {
        {"category", "type", "Geocache|Locationless (Reverse) Cache",
         "Geocache|Locationless (Reverse)"},
        {"category, a tab at the cut", "type", std::string(31, 'c') + "\tx", std::string(31, 'c')},
        {"label, blanks before the cut", "name", std::string(60, 'n') + "     label",
         std::string(60, 'n')},
        {"label, one blank at the cut", "name", std::string(63, 'n') + " x", std::string(63, 'n')},
        {"description in Polish letters", "desc",
         [&] {
             std::string text = "abc";
             for (int i = 0; i < 36; ++i) {
                 text += polish;
             }
             return text + "more";  // 3 + 36 * 7 bytes: the blank falls at 255
         }(),
         [] {
             // Here are 35 words with their blank and one without: 3 + 35 * 7 + 6 = 254 bytes, one
             // fewer than up to the blank at 255.
             std::string field = "abc";
             for (int i = 0; i < 35; ++i) {
                 field += "Za\xBF\xF3\xB3\xE6 ";
             }
             return field + "Za\xBF\xF3\xB3\xE6";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        testkit::WriteFile(dir / "in.gpx", kGpxStart + R"(<wpt lat="52.1" lon="19.5"><)" +
                                               c.element + ">" + c.text + "</" + c.element +
                                               "></wpt>\n</gpx>\n");
        testkit::FakeServices first{OutputTarget(dir / "first.uam")};
        ASSERT_EQ(ConvertToUam(dir / "in.gpx", first).status, ConversionOutcome::Status::Saved);
        const std::string uam = testkit::ReadFile(dir / "first.uam");
        ASSERT_EQ(uam.size(), kUamHeaderSize + kUamRecordSize);
        // The NUL behind the text shows that the field ends there, with neither a blank nor more
        // of the text after it.
        EXPECT_NE(uam.find(c.field + '\0'), std::string::npos);

        ConversionOptions utf8;
        utf8.texts = TextForm::Utf8;
        testkit::FakeServices toGpx{OutputTarget(dir / "back.gpx")};
        ASSERT_EQ(ConvertToGpx(dir / "first.uam", toGpx, utf8).status,
                  ConversionOutcome::Status::Saved);
        testkit::FakeServices second{OutputTarget(dir / "second.uam")};
        ASSERT_EQ(ConvertToUam(dir / "back.gpx", second).status, ConversionOutcome::Status::Saved);
        // Header and record are compared as a whole. EXPECT_TRUE with == reports a difference
        // without printing the binary content.
        EXPECT_TRUE(testkit::ReadFile(dir / "second.uam") == uam);
    }
}

// `count` waypoints in Poland; a longer document begins as a shorter one.
std::string ManyWaypoints(int count)
{
    // A waypoint takes about 50 bytes, so a part of 5000 bytes holds about a hundred. The tests
    // below that want many parts depend on this ratio.
    std::string gpx = kGpxStart;
    for (int i = 0; i < count; ++i) {
        gpx += R"(<wpt lat="52.1" lon="19.5"><name>p)" + std::to_string(i) + "</name></wpt>\n";
    }
    return gpx + "</gpx>\n";
}

// Stopped on its way, the reverse run leaves the earlier file as it was and
// no temporary file; progress counts the input's bytes up to its size.
TEST(ConvertToUamTest, ReportsProgressInBytesAndStopsCleanly)
{
    testkit::TempDir dir;
    const std::string gpx = ManyWaypoints(5000);
    testkit::WriteFile(dir / "in.gpx", gpx);
    testkit::WriteFile(dir / "out.uam", "earlier");

    testkit::FakeServices services{OutputTarget(dir / "out.uam")};
    // Returning false asks for a stop. A report of 0 bytes still gets true, so the run is stopped
    // only once it has begun to read.
    services.onProgress = [](std::uint64_t done, std::uint64_t) { return done < 1; };
    EXPECT_EQ(ConvertToUam(dir / "in.gpx", services).status, ConversionOutcome::Status::Stopped);
    EXPECT_EQ(testkit::ReadFile(dir / "out.uam"), "earlier");
    // The two names are in.gpx and the earlier out.uam.
    EXPECT_EQ(dir.Names().size(), 2U) << "a temporary file was left";

    services.onProgress = nullptr;
    // The stopped run's reports have to go first. The next run begins again with a low count,
    // which behind the old ones would break the ascending order checked below.
    services.progress.clear();
    const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services);
    EXPECT_EQ(outcome.status, ConversionOutcome::Status::Saved) << Describe(outcome.reason);
    EXPECT_EQ(outcome.waypoints, 5000U);
    EXPECT_EQ(testkit::ReadFile(dir / "out.uam").size(), kUamHeaderSize + 5000 * kUamRecordSize);
    ASSERT_GE(services.progress.size(), 2U);
    EXPECT_EQ(services.progress.back(),
              std::make_pair(std::uint64_t{gpx.size()}, std::uint64_t{gpx.size()}));
    // The entries are pairs of bytes done and total, compared by the first number before the
    // second, so a step back in the bytes done shows here.
    EXPECT_TRUE(std::is_sorted(services.progress.begin(), services.progress.end()));
}

// Waypoints outside the grid are skipped and named, the first few of them,
// and counted with route and track points; a file with none inside fails.
// A file and a stream, which is written after a first reading, agree.
TEST(ConvertToUamTest, SkipsWaypointsOutsideTheGrid)
{
    const auto wpt = [](const char* lat, const char* lon) {
        return std::string("<wpt lat=\"") + lat + "\" lon=\"" + lon + "\"/>\n";
    };
    const auto outside = [](int number, const char* position) {
        return "waypoint " + std::to_string(number) + " (" + position +
               ") lies outside the grid a UAM file can hold and is skipped";
    };
    const auto skipped = [](const char* counts) {
        return std::string(counts) + " skipped: a UAM file holds only waypoints within its grid";
    };
    // Of the twelve points outside, the first ten are named, and the eleventh entry gives the full
    // count of 12.
    std::string twelveOutside;
    std::vector<std::string> tenNamed;
    for (int i = 1; i <= 12; ++i) {
        twelveOutside += wpt("0", "0");
        if (i <= 10) {
            tenNamed.push_back(outside(i, "lat 0.000000, lon 0.000000"));
        }
    }
    tenNamed.push_back(skipped("12 waypoints outside the grid"));
    struct Case {
        const char* name;
        std::string waypoints;
        ConversionOutcome::Status status;
        std::uint64_t records;
        std::vector<std::string> warnings;
        std::string reason;
    };
    // A point outside the grid keeps its number, so the second wpt is waypoint 2, while a route
    // point not taken has none and is just counted. When points were there but none lies inside,
    // the run fails and gives the named points without the summary. A file with no waypoints,
    // route points or track points is saved with 0 records.
    const Case cases[] = {
        {"one outside",
         wpt("52.1", "19.5") + wpt("-33.5", "151.25") + wpt("50", "20") +
             R"(<rte><rtept lat="1" lon="1"/></rte>)",
         ConversionOutcome::Status::Saved,
         2,
         {outside(2, "lat -33.500000, lon 151.250000"),
          skipped("1 waypoint outside the grid and 1 route point")},
         ""},
        {"ten named", twelveOutside + wpt("52", "19"), ConversionOutcome::Status::Saved, 1,
         tenNamed, ""},
        {"all outside",
         wpt("0", "0") + wpt("-33.5", "151.25"),
         ConversionOutcome::Status::Failed,
         0,
         {outside(1, "lat 0.000000, lon 0.000000"), outside(2, "lat -33.500000, lon 151.250000")},
         "no waypoint of the file lies inside the grid a UAM file can hold"},
        {"no waypoints", "", ConversionOutcome::Status::Saved, 0, {}, ""},
    };
    for (const Case& c : cases) {
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stream ? ", to a stream" : ", to a file"));
            testkit::TempDir dir;
            testkit::WriteFile(dir / "in.gpx", kGpxStart + c.waypoints + "</gpx>\n");
            // What goes to the null device cannot be read back, so size and header are checked for
            // the file alone, and status, reason and warnings for both.
            testkit::FakeServices services(
                OutputTarget(stream ? testkit::kNullDevice : dir / "out.uam"));
            const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services);
            EXPECT_EQ(outcome.status, c.status);
            EXPECT_EQ(Describe(outcome.reason), c.reason);
            EXPECT_EQ(testkit::Described(outcome.warnings), c.warnings);
            // A run that fails must leave the input as the only file, with neither an output nor a
            // temporary file beside it.
            if (c.status != ConversionOutcome::Status::Saved) {
                EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.gpx"});
                continue;
            }
            EXPECT_EQ(outcome.waypoints, c.records);
            if (!stream) {
                const std::string uam = testkit::ReadFile(dir / "out.uam");
                EXPECT_EQ(uam.size(), kUamHeaderSize + c.records * kUamRecordSize);
                EXPECT_EQ(uam.substr(0, kUamHeaderSize),
                          MakeUamHeader(static_cast<std::uint32_t>(c.records)));
            }
        }
    }
}

// Polish letters of a file in ISO-8859-2 become the UAM file's Windows-1250
// bytes, where the two code pages differ too (Ś, ś, ą, ź).
TEST(ConvertToUamTest, TurnsIso88592IntoWindows1250)
{
    testkit::TempDir dir;
    // Both code pages have Ł, ó, ż, ł, ć, ę and ń at the same byte, but Ś is A6 here and 8C there,
    // ś B6 and 9C, ą B1 and B9, ź BC and 9F. Bytes copied as they are would therefore fail. The
    // literal is split before cie because the c would otherwise be read as part of the hex escape.
    testkit::WriteFile(dir / "in.gpx", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n" +
                                           kGpxStart +
                                           "<wpt lat=\"52.1\" lon=\"19.5\"><name>\xA6winouj\xB6"
                                           "cie, \xA3\xF3\x64\xBC</name><desc>Za\xBF\xF3\xB3\xE6 "
                                           "g\xEA\xB6l\xB1 ja\xBC\xF1</desc></wpt></gpx>\n");
    testkit::FakeServices services(OutputTarget(dir / "out.uam"));
    const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services);
    ASSERT_EQ(outcome.status, ConversionOutcome::Status::Saved) << Describe(outcome.reason);
    const std::string uam = testkit::ReadFile(dir / "out.uam");
    ASSERT_EQ(uam.size(), kUamHeaderSize + kUamRecordSize);
    const std::string label = "\x8Cwinouj\x9C\x63ie, \xA3\xF3\x64\x9F";
    const std::string description = "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1";
    // The record follows the header directly, and the offsets count from the record's start. One
    // byte more than the text is compared, so the closing NUL is checked too.
    EXPECT_EQ(uam.substr(kUamHeaderSize + kLabelOffset, label.size() + 1), label + '\0');
    EXPECT_EQ(uam.substr(kUamHeaderSize + kDescriptionOffset, description.size() + 1),
              description + '\0');
}

// The policy as a source without lines or options meets it (the GDAL
// writer): route and track points counted, far points named, a position out
// of range refused with its number and no place, and the file's refusals.
TEST(WayBackPolicyTest, DecidesDecodedPointsAsGpx2uamDoes)
{
    const auto point = [](double latitude, double longitude, PointKind kind) {
        GpxWaypoint decoded = At(latitude, longitude);
        decoded.Kind = kind;
        return decoded;
    };
    // One policy serves the whole test and its tally grows, so the order of the calls matters.
    // With just a route and a track point, the refusal names the options; a waypoint outside the
    // grid changes its words; the first waypoint inside ends it.
    WayBackPolicy policy;
    UamWaypoint out;
    EXPECT_FALSE(policy.Take(point(52.1, 19.5, PointKind::TrackPoint), 0, out));
    EXPECT_FALSE(policy.Take(point(52.1, 19.5, PointKind::RoutePoint), 0, out));
    EXPECT_EQ(Describe(*WayBackRefusal(policy.Tally())),
              "no waypoint, only 1 route point and 1 track point: --routes and --tracks take "
              "them as waypoints");
    EXPECT_FALSE(policy.Take(point(35.68, 139.69, PointKind::Waypoint), 1, out));
    EXPECT_EQ(Describe(*WayBackRefusal(policy.Tally())),
              "no waypoint of the file lies inside the grid a UAM file can hold");
    EXPECT_TRUE(policy.Take(point(52.365948, 19, PointKind::Waypoint), 2, out));
    EXPECT_EQ(out.Northing, 500000U);
    EXPECT_FALSE(WayBackRefusal(policy.Tally()));
    // The values arrive as doubles, so the message has to write them itself, 91 and 200.5 without
    // needless zeros, where the reader's own failure quotes the text of the file.
    for (const auto& [latitude, longitude, words] :
         {std::tuple{91.0, 19.0, "waypoint 3: lat \"91\" is outside -90 to 90"},
          std::tuple{52.0, 200.5, "waypoint 3: lon \"200.5\" is outside -180 to 180"}}) {
        try {
            policy.Take(point(latitude, longitude, PointKind::Waypoint), 3, out);
            ADD_FAILURE() << words;
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.kind(), ConversionError::Kind::InvalidGpx);
            EXPECT_EQ(Describe(error.reason()), words);
        }
    }
    // A value is shown with a point in a locale of decimal commas too.
    {
        // The block bounds the life of this object, so the warnings checked after it are made
        // without it.
        const testkit::DecimalCommaLocale comma;
        try {
            policy.Take(point(-95.25, 19, PointKind::Waypoint), 4, out);
            ADD_FAILURE() << "-95.25 taken";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.reason().texts[0], "-95.25") << comma.Active();
        }
    }
    // The named points come first and the totals behind them. Just the point passed as 1 is named:
    // the positions refused as 3 and 4 threw and appear in neither the names nor the counts.
    std::vector<Reason> warnings = policy.Named();
    AddWayBackWarnings(policy.Tally(), warnings);
    EXPECT_EQ(testkit::Described(warnings),
              (std::vector<std::string>{
                  "waypoint 1 (lat 35.680000, lon 139.690000) lies outside the grid a UAM file "
                  "can hold and is skipped",
                  "1 waypoint outside the grid, 1 route point and 1 track point skipped: a UAM "
                  "file holds only waypoints within its grid"}));
}

// Adding to a file, its records count against the largest a UAM file holds.
TEST(WayBackPolicyTest, CountsTheRecordsOfTheFileAddedTo)
{
    WayBackPolicy policy;
    // Leaves room for a single record. The first TakeOnGrid fills it, which brings the count to
    // kUamMaxField, and the second has to throw.
    policy.AddingTo(kUamMaxField - 1);
    UamWaypoint out;
    EXPECT_TRUE(policy.TakeOnGrid(500000, 500000, At(52, 19), out));
    try {
        policy.TakeOnGrid(500000, 500000, At(52, 19), out);
        ADD_FAILURE() << "one record more than a UAM file holds taken";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.reason().code, Reason::Code::TooManyWaypoints);
    }
}

// Metres between two positions on a sphere of the Earth's mean radius.
double MetresApart(double lat1, double lon1, double lat2, double lon2)
{
    // This is the haversine formula: h is the square of half the chord between the two points on a
    // unit sphere. One degree of latitude gives about 111195 m. Longitudes -180 and 180 come out
    // as the same place, which the world grid needs.
    const double radians = std::numbers::pi / 180;
    const double north = std::sin((lat2 - lat1) * radians / 2);
    const double east = std::sin((lon2 - lon1) * radians / 2);
    const double h =
        north * north + std::cos(lat1 * radians) * std::cos(lat2 * radians) * east * east;
    // For points nearly opposite each other, rounding can lift h just above 1. Without min, asin
    // would then return NaN and the comparison with a limit would fail.
    return 2 * 6371008.8 * std::asin(std::min(1.0, std::sqrt(h)));
}

// On a 5-degree grid of the whole world, every point written reads back,
// through the UAM reader and the inverse mapping, where it was: no point far
// from the central meridian comes back 180 degrees away. The others are
// skipped and counted.
TEST(ConvertToUamTest, EveryPointOfAWorldGridReadsBackWhereItWas)
{
    struct Point {
        int latitude;
        int longitude;
    };
    std::vector<Point> points;
    std::string gpx = kGpxStart;
    for (int lat = -90; lat <= 90; lat += 5) {
        for (int lon = -180; lon <= 180; lon += 5) {
            // The name is the point's index in points. Points outside the grid leave no record, so
            // a record's own number does not tell which point it came from, but its label does.
            // With both ends of the ranges there are 37 * 73 = 2701 points.
            gpx += "<wpt lat=\"" + std::to_string(lat) + "\" lon=\"" + std::to_string(lon) +
                   "\"><name>" + std::to_string(points.size()) + "</name></wpt>\n";
            points.push_back({lat, lon});
        }
    }
    testkit::TempDir dir;
    testkit::WriteFile(dir / "world.gpx", gpx + "</gpx>\n");
    testkit::FakeServices services(OutputTarget(dir / "world.uam"));
    const ConversionOutcome outcome = ConvertToUam(dir / "world.gpx", services);
    ASSERT_EQ(outcome.status, ConversionOutcome::Status::Saved) << Describe(outcome.reason);

    UamReader reader = OpenUamFile(dir / "world.uam");
    const UamHeader header = reader.ReadUamHeader();
    ASSERT_EQ(header.RecordCount, outcome.waypoints);
    std::vector<unsigned char> records;
    // Reads the records in one go behind the header. Record i then starts at byte i *
    // kUamRecordSize of the buffer.
    reader.ReadUamRecords(header.RecordCount, records);
    std::vector<bool> written(points.size());
    bool poland = false;
    for (std::uint32_t i = 0; i < header.RecordCount; ++i) {
        const TWaypointRecord record =
            DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(
                records.data() + i * kUamRecordSize, kUamRecordSize));
        // Cuts the label at its first NUL, so stoul gets the digits alone. Without a NUL, find
        // gives npos and the whole field is taken.
        const std::size_t index =
            std::stoul(std::string(record.Label.substr(0, record.Label.find('\0'))));
        ASSERT_LT(index, points.size());
        written[index] = true;
        const Point& point = points[index];
        const GeographicPosition back = GridToGeographic(record.Northing, record.Easting);
        EXPECT_LE(MetresApart(point.latitude, point.longitude, back.Latitude, back.Longitude),
                  kReadBackMetres)
            << "lat " << point.latitude << ", lon " << point.longitude << " came back at lat "
            << back.Latitude << ", lon " << back.Longitude;
        // Latitude 50, longitude 20 has to be among the records. Otherwise a conversion that
        // skipped far too many points could still pass, as the loop looks just at what was
        // written.
        poland |= point.latitude == 50 && point.longitude == 20;
    }
    EXPECT_TRUE(poland);
    const std::uint64_t skipped = points.size() - outcome.waypoints;
    // The summary stands last, behind the named points. Its first number counts the points outside
    // the grid, and together with the records it has to make up the whole world grid.
    ASSERT_FALSE(outcome.warnings.empty());
    EXPECT_EQ(outcome.warnings.back().code, Reason::Code::PointsSkipped);
    EXPECT_EQ(outcome.warnings.back().numbers[0], skipped);
    RecordProperty("written", static_cast<int>(outcome.waypoints));
}

// A file of route or track points alone fails rather than give an empty UAM
// file, naming the options that take what it holds; taken, the points are
// records in document order, and only what is not taken is warned of.
TEST(ConvertToUamTest, TakesRouteAndTrackPointsOnlyWhenAsked)
{
    // The middle rtept lies outside the grid. When routes are taken it still uses up its number
    // within the route, so the labels left are Szlak 1 and Szlak 3.
    const std::string route =
        R"(<rte><name>Szlak</name><rtept lat="50" lon="20"/>)"
        R"(<rtept lat="-33.5" lon="151.25"/><rtept lat="51" lon="20"/></rte>)";
    const std::string track =
        R"(<trk><trkseg><trkpt lat="52" lon="21"><name>T</name></trkpt></trkseg></trk>)";
    const std::string waypoint = R"(<wpt lat="53" lon="19"><name>W</name></wpt>)";
    const auto skipped = [](const char* counts) {
        return std::string(counts) + " skipped: a UAM file holds only waypoints within its grid";
    };
    struct Case {
        const char* name;
        std::string body;
        GpxPointKinds kinds;
        std::string reason;  // empty: saved
        std::vector<std::string> labels;
        std::vector<std::string> warnings;
    };
    // Numbers in the warnings run over the points taken, in document order. In "both taken", T is
    // 1, W is 2 and Szlak 1 is 3, so the point outside is waypoint 4. The wording follows the
    // count: --routes takes three points as waypoints, --tracks takes one as a waypoint.
    const Case cases[] = {
        {"a route alone",
         route,
         {},
         "no waypoint, only 3 route points: --routes takes them as "
         "waypoints",
         {},
         {}},
        {"a track alone, routes taken",
         track,
         {true, false},
         "no waypoint, only 1 track point: --tracks takes it as a waypoint",
         {},
         {}},
        {"both alone",
         route + track,
         {},
         "no waypoint, only 3 route points and 1 track point: "
         "--routes and --tracks take them as waypoints",
         {},
         {}},
        {"a route taken, a track not",
         route + waypoint + track,
         {true, false},
         "",
         {"Szlak 1", "Szlak 3", "W"},
         {"waypoint 2 (lat -33.500000, lon 151.250000) lies outside the grid a UAM file can "
          "hold and is skipped",
          skipped("1 waypoint outside the grid and 1 track point")}},
        {"both taken",
         track + waypoint + route,
         {true, true},
         "",
         {"T", "W", "Szlak 1", "Szlak 3"},
         {"waypoint 4 (lat -33.500000, lon 151.250000) lies outside the grid a UAM file can "
          "hold and is skipped",
          skipped("1 waypoint outside the grid")}},
        {"a waypoint beside them",
         waypoint + route + track,
         {},
         "",
         {"W"},
         {skipped("3 route points and 1 track point")}},
    };
    for (const Case& c : cases) {
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stream ? ", to a stream" : ", to a file"));
            testkit::TempDir dir;
            testkit::WriteFile(dir / "in.gpx", kGpxStart + c.body + "</gpx>\n");
            testkit::FakeServices services(
                OutputTarget(stream ? testkit::kNullDevice : dir / "out.uam"));
            ConversionOptions options;
            options.routes = c.kinds.routes;
            options.tracks = c.kinds.tracks;
            const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services, options);
            EXPECT_EQ(Describe(outcome.reason), c.reason);
            EXPECT_EQ(testkit::Described(outcome.warnings), c.warnings);
            // A reason marks a case that fails, and then not even an empty out.uam may be left
            // beside the input.
            if (!c.reason.empty()) {
                EXPECT_EQ(outcome.status, ConversionOutcome::Status::Failed);
                EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.gpx"});
                continue;
            }
            ASSERT_EQ(outcome.status, ConversionOutcome::Status::Saved);
            EXPECT_EQ(outcome.waypoints, c.labels.size());
            if (!stream) {
                const std::string uam = testkit::ReadFile(dir / "out.uam");
                ASSERT_EQ(uam.size(), kUamHeaderSize + c.labels.size() * kUamRecordSize);
                for (std::size_t i = 0; i < c.labels.size(); ++i) {
                    const std::string label =
                        uam.substr(kUamHeaderSize + i * kUamRecordSize + kLabelOffset, kLabelSize);
                    EXPECT_EQ(label.substr(0, label.find('\0')), c.labels[i]) << i;
                }
            }
        }
    }
}

// A stream's records are kept until the document is read whole, then
// follow their header: the document is read once, whole or in parts, so
// progress ends at the input's size, not twice it.
TEST(ConvertToUamTest, AStreamIsWrittenAfterOneReading)
{
    testkit::TempDir dir;
    const std::string gpx = ManyWaypoints(10000);
    testkit::WriteFile(dir / "in.gpx", gpx);
    // One thread gives the reading of the whole, while three can share some hundred parts of 5000
    // bytes. In both runs the last report must have the input's size as bytes done and as total.
    for (const std::size_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        ConversionOptions options;
        options.threads = threads;
        options.gpxPartBytes = 5000;
        testkit::FakeServices services{OutputTarget(testkit::kNullDevice)};
        const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services, options);
        EXPECT_EQ(outcome.status, ConversionOutcome::Status::Saved) << Describe(outcome.reason);
        EXPECT_EQ(outcome.waypoints, 10000U);
        ASSERT_FALSE(services.progress.empty());
        EXPECT_EQ(services.progress.back(),
                  std::make_pair(std::uint64_t{gpx.size()}, std::uint64_t{gpx.size()}));
        EXPECT_TRUE(std::is_sorted(services.progress.begin(), services.progress.end()));
    }
}

// The head that every part is read after, and where the document is cut.
TEST(GpxPartsTest, FindsTheFrameOnlyWhereACutIsSafe)
{
    // The > inside the attribute value must not end the root's start tag, so the head has to run
    // on to the one behind the closing quote.
    const std::string root = R"(<gpx xmlns="http://www.topografix.com/GPX/1/1" a="x>y">)";
    struct Case {
        const char* name;
        std::string start;
        std::optional<std::string> head;
        std::string rootEnd;
    };
    // No frame is given when something other than the XML declaration stands before the root, for
    // UTF-16, or for ISO-8859-2, though Windows-1250 has one. In "root unfinished" the > still
    // belongs to an attribute value left open, and an empty root has no place for a cut. The
    // UTF-16 texts are built with their lengths because they contain NUL.
    const Case cases[] = {
        {"bare root", root + "<wpt", root, "</gpx>"},
        {"declaration and mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n" + root,
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n" + root, "</gpx>"},
        {"Windows-1250", "<?xml version='1.0' encoding = 'Windows-1250'?>" + root,
         "<?xml version='1.0' encoding = 'Windows-1250'?>" + root, "</gpx>"},
        {"prefixed root", R"(<g:gpx xmlns:g="http://www.topografix.com/GPX/1/1">)",
         R"(<g:gpx xmlns:g="http://www.topografix.com/GPX/1/1">)", "</g:gpx>"},
        {"ISO-8859-2", R"(<?xml version="1.0" encoding="ISO-8859-2"?>)" + root, std::nullopt, ""},
        {"doctype", "<!DOCTYPE gpx>" + root, std::nullopt, ""},
        {"comment", "<!-- x -->" + root, std::nullopt, ""},
        {"instruction", "<?style x?>" + root, std::nullopt, ""},
        {"UTF-16", std::string("<\0g\0p\0x\0>\0", 10), std::nullopt, ""},
        {"UTF-16 mark", std::string("\xFF\xFE<\0", 4), std::nullopt, ""},
        {"root unfinished", R"(<gpx a=">)", std::nullopt, ""},
        {"empty root", "<gpx/>", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GpxPartFrame> frame = FindPartFrame(c.start);
        ASSERT_EQ(frame.has_value(), c.head.has_value());
        if (frame) {
            EXPECT_EQ(frame->head, *c.head);
            EXPECT_EQ(frame->rootEnd, c.rootEnd);
        }
    }
    const std::string_view body = "<wpt/><wptx/><wpt\n><wpt";
    // From 1, the search passes <wptx, whose name merely begins with wpt, and stops at 13, where a
    // newline ends the name. From 14, the one left is at 19 and runs up to the end of the text,
    // where an x could still follow, so no cut is given.
    EXPECT_EQ(FindPartCut(body, 0), 0U);
    EXPECT_EQ(FindPartCut(body, 1), 13U);
    EXPECT_EQ(FindPartCut(body, 14), std::string_view::npos) << "the end may continue the tag";
}

// Read in parts of any size on several threads, every document gives what
// one reading of the whole gives: records, warnings, failures with their
// line and column. Where parts are safe they are read (progress comes once
// a part); elsewhere they give way to the whole reading.
TEST(ConvertToUamTest, PartsReadAsTheWholeDocument)
{
    // The number i sets both position and name, so a point lost or out of order changes the file:
    // i = 3 gives lat 50.030000 and the name p3. The text in inside follows the name within the
    // wpt.
    const auto wpt = [](int i, const std::string& inside = "") {
        const double lat = 50.0 + i * 0.01;
        return R"(<wpt lat=")" + std::to_string(lat) + R"(" lon="19.5"><name>p)" +
               std::to_string(i) + "</name>" + inside + "</wpt>\n";
    };
    const auto points = [&](int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i) {
            text += wpt(i);
        }
        return text;
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string root = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    const std::string end = "</gpx>\n";
    std::string outside;
    // Makes 14 pairs of a point inside and one outside, so those outside are waypoints 2, 4 and on
    // to 28. They are more than the ten that get named, and small parts spread them, so both the
    // limit and the numbers have to hold across parts.
    for (int i = 0; i < 14; ++i) {
        outside +=
            points(i, i + 1) + R"(<wpt lat="-33.5" lon=")" + std::to_string(150 + i) + "\"/>\n";
    }
    struct Case {
        const char* name;
        std::string document;
        // When true, more than four progress reports are demanded for parts under 100 bytes. When
        // false, nothing is asked about how the document is read, just that the result is the
        // same.
        bool parts;         // whether it is read in parts
        bool take = false;  // route and track points
    };
    // Cuts fall before a <wpt in the bytes. Where one stands inside a comment, CDATA section,
    // instruction or another wpt, a cut would tear that apart, so such documents give way; the
    // same sections without a <wpt can stay whole within a part. Documents with a fault give way
    // too, so that its number, line and column are those of the whole reading.
    const Case cases[] = {
        {"plain", declaration + root + points(0, 8) + end, true},
        {"comment", root + points(0, 3) + R"(<!-- <wpt lat="1" lon="1"/> -->)" + points(3, 6) + end,
         false},
        {"comment after the root", root + points(0, 6) + end + "<!-- end -->\n", true},
        {"comments, CDATA and instructions held whole",
         root + "<!-- start -->" + points(0, 3) + "<!-- a <b> & c -->\n" +
             wpt(3, "<desc><![CDATA[<a> & ]]]></desc><?x y?>") + "<?x <w?>" + points(4, 7) + end +
             "<?x end?>",
         true},
        {"CDATA",
         root + points(0, 3) + wpt(3, R"(<desc><![CDATA[<wpt lat="1" lon="2">]]></desc>)") +
             points(4, 7) + end,
         false},
        {"instruction",
         root + points(0, 3) + R"(<?x <wpt lat="1" lon="1"/>?>)" + points(3, 6) + end, false},
        {"doctype", "<!DOCTYPE gpx>\n" + root + points(0, 6) + end, false},
        {"broken tag",
         root + points(0, 3) + "<wpt lat=\"52\" lon=\"19\"<name>x</name></wpt>\n" + points(4, 7) +
             end,
         false},
        {"bad lat", root + points(0, 4) + "<wpt lat=\"5x\" lon=\"19\"/>\n" + points(5, 8) + end,
         false},
        {"entities",
         root + points(0, 2) + wpt(2, "<desc>&amp;&lt;&#x141;&#322;</desc>") + points(3, 6) + end,
         true},
        {"undefined entity",
         root + points(0, 2) + wpt(2, "<desc>&nbsp;</desc>") + points(3, 6) + end, false},
        {"foreign wpt",
         root + points(0, 2) + "<wpt xmlns=\"urn:other\" lat=\"52\" lon=\"19\"/>\n" + points(2, 5) +
             end,
         true},
        {"nested wpt",
         root + points(0, 2) + wpt(2, R"(<extensions><wpt lat="1" lon="1"/></extensions>)") +
             points(3, 6) + end,
         false},
        {"route and track",
         root + points(0, 2) +
             "<rte><rtept lat=\"1\" lon=\"1\"/><rtept lat=\"1\" lon=\"1\"/></rte>\n" +
             points(2, 4) + "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>\n" +
             points(4, 6) + end,
         true},
        {"routes and tracks taken across parts",
         root + points(0, 2) +
             R"(<rte><name>R</name><rtept lat="50" lon="20"/><rtept lat="0" lon="0"/>)"
             R"(<rtept lat="51" lon="20"><name>n</name></rtept></rte>)" +
             points(2, 4) +
             R"(<trk><trkseg><trkpt lat="52" lon="21"/></trkseg><trkseg>)"
             R"(<trkpt lat="52.5" lon="21"/></trkseg></trk>)" +
             points(4, 6) + "<rte><rtept lat=\"53\" lon=\"22\"/></rte>\n" + points(6, 8) + end,
         true, true},
        {"a track alone",
         root + "<trk><trkseg><trkpt lat=\"52\" lon=\"21\"/></trkseg></trk>\n" + end, false},
        {"> in an attribute",
         root + points(0, 2) + "<wpt a=\"x > y\" lat=\"52\" lon=\"19\"/>\n" + points(2, 5) + end,
         true},
        {"root-declared prefix",
         "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
         "xmlns:o=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">\n" +
             points(0, 2) + wpt(2, "<extensions><o:label_text>L</o:label_text></extensions>") +
             points(3, 6) + end,
         true},
        {"outside the grid, named across parts", root + outside + end, true},
        {"all outside", root + "<wpt lat=\"0\" lon=\"0\"/>\n<wpt lat=\"1\" lon=\"1\"/>\n" + end,
         false},
        {"Windows-1250",
         "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n" + root + points(0, 2) +
             wpt(2, "<desc>\xA3\xF3\x64\xBF</desc>") + points(3, 6) + end,
         true},
        {"ISO-8859-2",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n" + root + points(0, 6) + end, false},
        {"cut off", root + points(0, 6), false},
        {"text after the root", root + points(0, 6) + end + "x", false},
    };
    for (const Case& c : cases) {
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stream ? ", to a stream" : ", to a file"));
            testkit::TempDir dir;
            testkit::WriteFile(dir / "in.gpx", c.document);
            const auto convert = [&](std::size_t threads, std::size_t partBytes,
                                     testkit::FakeServices& services) {
                ConversionOptions options;
                options.threads = threads;
                options.gpxPartBytes = partBytes;
                options.routes = c.take;
                options.tracks = c.take;
                return ConvertToUam(dir / "in.gpx", services, options);
            };
            const OutputTarget target(stream ? testkit::kNullDevice : dir / "out.uam");
            testkit::FakeServices wholeServices(target);
            // One thread gives the reading of the whole that the runs below are measured against.
            // Its file is kept in memory, because those runs write to the same path.
            const ConversionOutcome whole = convert(1, kGpxPartBytes, wholeServices);
            const std::string wholeUam = stream ? "" : testkit::ReadFile(dir / "out.uam");
            for (const std::size_t threads : {2u, 3u}) {
                // A waypoint here takes some 50 to 60 bytes. Sizes 1 and 7 are smaller than one,
                // 200 holds a few, and 100000 is larger than the longest document in the table.
                for (const std::size_t partBytes : {1u, 7u, 60u, 200u, 100000u}) {
                    SCOPED_TRACE(std::to_string(threads) + " threads, parts of " +
                                 std::to_string(partBytes));
                    // Without this, a run that wrote nothing could pass with the file of the run
                    // before it. For a name that does not exist, as with a stream, remove returns
                    // false and does not throw.
                    std::filesystem::remove(dir / "out.uam");
                    testkit::FakeServices services(target);
                    const ConversionOutcome outcome = convert(threads, partBytes, services);
                    EXPECT_EQ(outcome.status, whole.status);
                    EXPECT_EQ(outcome.reason, whole.reason);
                    EXPECT_EQ(outcome.warnings, whole.warnings);
                    EXPECT_EQ(outcome.waypoints, whole.waypoints);
                    // A failed run has no file to compare, and for it the outcome alone has to
                    // match.
                    if (!stream && whole.status == ConversionOutcome::Status::Saved) {
                        EXPECT_TRUE(testkit::ReadFile(dir / "out.uam") == wholeUam);
                    }
                    EXPECT_TRUE(std::is_sorted(services.progress.begin(), services.progress.end()));
                    if (c.parts && partBytes < 100) {
                        EXPECT_GT(services.progress.size(), 4U) << "not read in parts";
                    }
                }
            }
        }
    }
}

// A document larger than a reading's step, cut at many places, still gives
// the very same file, and a stream its header first.
// Where parts read far into a document give way, the reading from its start
// does not take the progress shown back.
TEST(ConvertToUamTest, ProgressNeverGoesBack)
{
    testkit::TempDir dir;
    std::string gpx = ManyWaypoints(6000);
    // Searching from the end puts the bad point before the last waypoint. Behind 5999 good ones it
    // is number 6000, so many parts have been read by the time the fault is met, and the message
    // must still carry the number counted from the start.
    gpx.insert(gpx.rfind("<wpt"), "<wpt lat=\"5x\" lon=\"19\"/>\n");
    testkit::WriteFile(dir / "in.gpx", gpx);
    ConversionOptions options;
    options.threads = 2;
    options.gpxPartBytes = 5000;
    testkit::FakeServices services{OutputTarget(dir / "out.uam")};
    const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services, options);
    EXPECT_EQ(outcome.status, ConversionOutcome::Status::Failed);
    EXPECT_NE(Describe(outcome.reason).find("waypoint 6000"), std::string::npos)
        << Describe(outcome.reason);
    // More than ten reports show that parts came first. Without this, a run that read the whole
    // document from the beginning would satisfy the order check by itself.
    EXPECT_GT(services.progress.size(), 10U) << "not read in parts first";
    EXPECT_TRUE(std::is_sorted(services.progress.begin(), services.progress.end()));
}

// The document of about 1.5 MB makes some 300 parts of 5000 bytes, shared by two and by eight
// threads. Whichever thread is done first, the records have to stand in document order.
TEST(ConvertToUamTest, ManyPartsGiveTheSameFile)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "in.gpx", ManyWaypoints(30000));
    std::string whole;
    for (const std::size_t threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        ConversionOptions options;
        options.threads = threads;
        options.gpxPartBytes = 5000;
        testkit::FakeServices services{OutputTarget(dir / "out.uam")};
        const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services, options);
        EXPECT_EQ(outcome.waypoints, 30000U);
        const std::string uam = testkit::ReadFile(dir / "out.uam");
        // The first run, on one thread, becomes the standard, so its own comparison holds by
        // itself. The later runs are the ones tested, and the count above guards the first.
        if (whole.empty()) {
            whole = uam;
        }
        EXPECT_TRUE(uam == whole);
    }
}

// A part that would make more records than a part may hold (route points
// taken, where no part is cut) gives way, and the file is what one reading
// of the whole gives.
TEST(ConvertToUamTest, APartOfTooManyRecordsGivesWay)
{
    testkit::TempDir dir;
    std::string route = "<rte>";
    for (int i = 0; i < 5000; ++i) {
        // A route point takes 26 bytes and holds no <wpt to cut at, so the route stays together:
        // 130000 bytes and 5000 records within one part, where 5000 bytes are asked for.
        route += R"(<rtept lat="52" lon="21"/>)";
    }
    std::string gpx = ManyWaypoints(3000);
    // The search starts in the middle, so the route lands before a waypoint with ordinary parts on
    // both sides. The total is 3000 waypoints and 5000 route points, so 8000 records.
    gpx.insert(gpx.find("<wpt", gpx.size() / 2), route + "</rte>\n");
    testkit::WriteFile(dir / "in.gpx", gpx);
    std::string whole;
    for (const std::size_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        ConversionOptions options;
        options.threads = threads;
        options.gpxPartBytes = 5000;
        options.routes = true;
        testkit::FakeServices services{OutputTarget(dir / "out.uam")};
        const ConversionOutcome outcome = ConvertToUam(dir / "in.gpx", services, options);
        EXPECT_EQ(outcome.waypoints, 8000U) << Describe(outcome.reason);
        const std::string uam = testkit::ReadFile(dir / "out.uam");
        if (whole.empty()) {
            whole = uam;
        }
        EXPECT_TRUE(uam == whole);
    }
}

// What can be read only once is kept in an unnamed temporary file, which
// can then be read again from its start.
TEST(SpoolToTemporaryTest, AStreamCanBeReadAgain)
{
    // This is more than 73 blocks of the 4096 bytes read below, with a last one that is not full,
    // so the copy has to hold across blocks and at an uneven end.
    std::string bytes(300000, '\0');
    std::mt19937 random(7);
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    // The second argument makes a source that cannot be rewound, as a pipe cannot, and the throw
    // below confirms it.
    MemorySource pipe(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                      false);
    EXPECT_THROW(pipe.Rewind(), ConversionError);
    const std::unique_ptr<ByteSource> spool = SpoolToTemporary(pipe);
    EXPECT_EQ(spool->Size(), std::optional<std::uint64_t>(bytes.size()));
    for (int reading = 1; reading <= 2; ++reading) {
        std::string read;
        std::array<unsigned char, 4096> block{};
        // Read may fill less than the block, so just the n bytes it reports are appended, and 0
        // means the end. The second reading starts from the Rewind that closes the first.
        for (std::size_t n = 0; (n = spool->Read(block)) != 0;) {
            read.append(reinterpret_cast<const char*>(block.data()), n);
        }
        EXPECT_TRUE(read == bytes) << "reading " << reading;
        spool->Rewind();
    }
}

}  // namespace
}  // namespace trallix
