/*
 * Feeds GPX documents held in strings to GpxReader and checks what comes out: waypoints with their
 * texts and positions, counts of the points left aside, and the wording and place of failures.
 * FromMemory turns a string into the byte source a reader pulls from, ReadAll runs a reader to its
 * end, and FailureOf turns a ConversionError from ReadAll into its text. Tests that watch single
 * calls of Next, or need an endless source, build the reader themselves. The source keeps a
 * reference to its string, so the document has to outlive the reader.
 */
#include "gpx/gpx_reader.h"

#include "gpx/gpx_content.h"
#include "io/conversion_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trallix {
namespace {

// Hands out a document from memory, at most `chunk` bytes a call.
GpxByteSource FromMemory(const std::string& document, std::size_t chunk)
{
    // The position `at` is the lambda's own state, hence mutable. Once it reaches the document's
    // size, n is 0, which tells the reader that the document has ended. With chunk 7, a document
    // of 10 bytes is served as 7, 3 and then 0 bytes.
    return [&document, chunk, at = std::size_t{0}](std::span<char> out) mutable {
        const std::size_t n = std::min({chunk, out.size(), document.size() - at});
        std::memcpy(out.data(), document.data() + at, n);
        at += n;
        return n;
    };
}

struct ReadResult {
    std::vector<GpxWaypoint> waypoints;
    std::uint64_t routePoints = 0;
    std::uint64_t trackPoints = 0;
};

ReadResult ReadAll(const std::string& document, std::size_t chunk = 1 << 20,
                   GpxPointKinds kinds = {})
{
    GpxReader reader(FromMemory(document, chunk), kinds);
    ReadResult result;
    GpxWaypoint waypoint;
    // The same waypoint object goes into each call, and push_back stores a copy. Next therefore
    // has to clear what the point before left: the second waypoint of kMixed has no name and must
    // not show the first one's.
    while (reader.Next(waypoint)) {
        result.waypoints.push_back(waypoint);
    }
    // The counts are read after the loop, since points skipped behind the last waypoint are still
    // to be counted when that waypoint comes out.
    result.routePoints = reader.SkippedRoutePoints();
    result.trackPoints = reader.SkippedTrackPoints();
    return result;
}

// The reason the document fails with; empty when it does not.
std::string FailureOf(const std::string& document)
{
    // Another type of exception is not caught and fails the calling test. The kind is checked here
    // with EXPECT, because ASSERT's bare return does not compile in a function that returns a
    // string.
    try {
        ReadAll(document);
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.kind(), ConversionError::Kind::InvalidGpx);
        return error.what();
    }
    return {};
}

const std::string kGpx11 =
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"test\">\n";

const std::string kMixed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
    "     xmlns:o=\"http://www.topografix.com/GPX/gpx_overlay/0/3\"\n"
    "     xmlns:x=\"http://example.org/vendor\" version=\"1.1\" creator=\"test\">\n"
    "<metadata><name>not a waypoint</name></metadata>\n"
    "<wpt lat=\"52.365948\" lon=\"19.000000\">\n"
    "  <ele>100</ele><name>Most &amp; brama &#x141;&#243;d&#378;</name>\n"
    "  <cmt>comment</cmt><desc>  description\n  </desc><type>Hotel</type>\n"
    "  <extensions><o:label><o:label_text>Wawel</o:label_text></o:label>\n"
    "    <x:ext><name>vendor name</name><o:label_text>hidden</o:label_text></x:ext>\n"
    "  </extensions>\n"
    "  <name>second name</name>\n"
    "</wpt>\n"
    "<x:wpt lat=\"1\" lon=\"1\"><name>foreign</name></x:wpt>\n"
    "<rte><rtept lat=\"50\" lon=\"20\"><name>r1</name></rtept><rtept lat=\"50\" "
    "lon=\"21\"/></rte>\n"
    "<trk><trkseg><trkpt lat=\"50\" lon=\"20\"/><trkpt lat=\"50\" lon=\"20\"/>"
    "<trkpt lat=\"50\" lon=\"20\"/></trkseg></trk>\n"
    "<wpt lat=\" -0.5 \" lon=\"+180\"><cmt>only a comment</cmt></wpt>\n"
    "<wpt lat=\"-90\" lon=\"-180.000\"/>\n"
    "</gpx>\n";

// Returns void because ASSERT_EQ leaves by a plain return. That return ends this helper alone, and
// the test that called it goes on.
void ExpectMixed(const ReadResult& result)
{
    ASSERT_EQ(result.waypoints.size(), 3U);
    const GpxWaypoint& first = result.waypoints[0];
    EXPECT_DOUBLE_EQ(first.Latitude, 52.365948);
    EXPECT_DOUBLE_EQ(first.Longitude, 19.0);
    // The references become UTF-8: &#x141; is C5 81, &#243; is C3 B3 and &#378; is C5 BA. The d is
    // written \x64 because a hex escape swallows the hex digits behind it, so \xB3d would be one
    // escape.
    EXPECT_EQ(first.Name, "Most & brama \xC5\x81\xC3\xB3\x64\xC5\xBA");  // the first name counts
    EXPECT_EQ(first.Comment, "comment");
    EXPECT_EQ(first.Description, "  description\n  ");
    EXPECT_EQ(first.Type, "Hotel");
    EXPECT_EQ(first.LabelText, "Wawel");
    EXPECT_TRUE(first.HasDescription && first.HasLabelText);
    EXPECT_EQ(first.Line, 6U);
    EXPECT_EQ(first.Column, 1U);

    // Blanks around a number and a plus sign are accepted. The comment stays in Comment and is not
    // moved into the missing name or description; such a choice is left to the conversion to UAM.
    const GpxWaypoint& second = result.waypoints[1];
    EXPECT_DOUBLE_EQ(second.Latitude, -0.5);
    EXPECT_DOUBLE_EQ(second.Longitude, 180);
    EXPECT_EQ(second.Name, "");
    EXPECT_EQ(second.Comment, "only a comment");
    EXPECT_EQ(second.LabelText, "");
    EXPECT_FALSE(second.HasDescription || second.HasLabelText);
    // The third waypoint has -90 and -180.000, the limits themselves, which still belong to the
    // ranges.
    EXPECT_DOUBLE_EQ(result.waypoints[2].Latitude, -90);

    EXPECT_EQ(result.routePoints, 2U);
    EXPECT_EQ(result.trackPoints, 3U);
}

TEST(GpxReaderTest, ReadsWaypointsInOrderAndSkipsTheRest)
{
    ExpectMixed(ReadAll(kMixed));
}

TEST(GpxReaderTest, TheSameWhateverTheSourcesBlocks)
{
    for (const std::size_t chunk : {1u, 2u, 7u, 100u}) {
        SCOPED_TRACE(chunk);
        ExpectMixed(ReadAll(kMixed, chunk));
    }
}

// Route and track points taken come in document order among the waypoints,
// read as waypoints are; one without a name is named after its rte or trk
// and its number there. Those not taken are counted, also where they stand
// outside an rte or trk.
TEST(GpxReaderTest, TakesRouteAndTrackPointsAsAsked)
{
    // The blank name of the second rtept counts as none, so the point becomes Szlak 2, from the
    // route's trimmed name. The rtept under extensions is skipped and uses up no number, so the
    // next one is Szlak 3, and the route's later name changes nothing. The first trkpt stands
    // before its track's name and is just 1; the second is Ślad 2, as numbering runs on across
    // segments. The last rte has no name and starts again at 1.
    const std::string document =
        kGpx11 +
        "<wpt lat=\"50\" lon=\"19\"><name>w1</name></wpt>\n"
        "<rte><name> Szlak </name><desc>route's, not the point's</desc>\n"
        "  <rtept lat=\"51\" lon=\"19\"><ele>200</ele><name>Brama</name></rtept>\n"
        "  <rtept lat=\"51.5\" lon=\"19\"><name> </name><cmt>c</cmt><type>t</type></rtept>\n"
        "  <extensions><rtept lat=\"1\" lon=\"1\"/></extensions>\n"
        "  <rtept lat=\"52\" lon=\"19\"/><name>late</name></rte>\n"
        "<trk><trkseg><trkpt lat=\"53\" lon=\"20\"/></trkseg>\n"
        "  <name>Ślad</name><trkseg><trkpt lat=\"53.5\" lon=\"20\"/></trkseg></trk>\n"
        "<rte><rtept lat=\"54\" lon=\"21\"/></rte>\n"
        "<wpt lat=\"49\" lon=\"22\"><name>w2</name></wpt>\n"
        "<trkpt lat=\"1\" lon=\"1\"/>\n"
        "</gpx>\n";
    // The kinds are routes, then tracks. The two numbers count what is not taken: with both taken,
    // the rtept under extensions and the trkpt outside a trk remain, so 1 and 1.
    struct Case {
        const char* name;
        GpxPointKinds kinds;
        std::vector<std::string> names;
        std::uint64_t routePoints;
        std::uint64_t trackPoints;
    };
    const Case cases[] = {
        {"neither", {}, {"w1", "w2"}, 5, 3},
        {"routes", {true, false}, {"w1", "Brama", "Szlak 2", "Szlak 3", "1", "w2"}, 1, 3},
        {"tracks", {false, true}, {"w1", "1", "Ślad 2", "w2"}, 5, 1},
        {"both",
         {true, true},
         {"w1", "Brama", "Szlak 2", "Szlak 3", "1", "Ślad 2", "1", "w2"},
         1,
         1},
    };
    for (const Case& c : cases) {
        for (const std::size_t chunk : {std::size_t{3}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(chunk));
            const ReadResult result = ReadAll(document, chunk, c.kinds);
            std::vector<std::string> names;
            for (const GpxWaypoint& waypoint : result.waypoints) {
                names.push_back(waypoint.Name);
            }
            EXPECT_EQ(names, c.names);
            EXPECT_EQ(result.routePoints, c.routePoints);
            EXPECT_EQ(result.trackPoints, c.trackPoints);
        }
    }

    const ReadResult routes = ReadAll(document, 1 << 20, {true, false});
    ASSERT_EQ(routes.waypoints.size(), 6U);
    const GpxWaypoint& second = routes.waypoints[2];
    EXPECT_DOUBLE_EQ(second.Latitude, 51.5);
    EXPECT_EQ(second.Comment, "c");
    EXPECT_EQ(second.Type, "t");
    EXPECT_FALSE(second.HasDescription) << "the route's desc is not the point's";
    EXPECT_EQ(second.Line, 5U);
    EXPECT_EQ(second.Column, 3U);
}

// A route point taken is checked as a waypoint is, and numbered among them.
TEST(GpxReaderTest, ARoutePointTakenFailsAsAWaypointDoes)
{
    const std::string document = kGpx11 +
                                 "<wpt lat=\"50\" lon=\"19\"/>\n"
                                 "<rte><rtept lat=\"x\" lon=\"19\"/></rte></gpx>";
    // With routes not taken, the bad lat is no failure. Taken below, the same point fails as
    // number 2, after the wpt, and at column 6, behind the five characters of the rte tag.
    EXPECT_EQ(FailureOf(document), "");
    try {
        ReadAll(document, 1 << 20, {true, false});
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(),
                     "line 3, column 6: waypoint 2: lat \"x\" is not a decimal number");
    }
}

TEST(GpxReaderTest, AcceptsGpx10AndNoNamespace)
{
    // The second document also shows that a bare DOCTYPE, without declarations or an external DTD,
    // is accepted, unlike those in NeverLoadsADtdOrExpandsEntities.
    const std::string documents[] = {
        "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\" version=\"1.0\">"
        "<wpt lat=\"50\" lon=\"20\"><name>\xC5\x81\xC3\xB3\x64\xC5\xBA</name></wpt></gpx>",
        "<!DOCTYPE gpx><gpx version=\"1.1\">"
        "<wpt lat=\"50\" lon=\"20\"><name>\xC5\x81\xC3\xB3\x64\xC5\xBA</name></wpt></gpx>",
    };
    for (const std::string& document : documents) {
        const ReadResult result = ReadAll(document);
        ASSERT_EQ(result.waypoints.size(), 1U) << document;
        EXPECT_EQ(result.waypoints[0].Name, "\xC5\x81\xC3\xB3\x64\xC5\xBA") << document;
    }
    // In a GPX 1.1 document, a GPX 1.0 or unqualified wpt is another vocabulary.
    EXPECT_TRUE(ReadAll(kGpx11 +
                        "<wpt xmlns=\"http://www.topografix.com/GPX/1/0\" lat=\"1\" lon=\"1\"/>"
                        "<wpt xmlns=\"\" lat=\"1\" lon=\"1\"/></gpx>")
                    .waypoints.empty());
}

// "Łódź" in the single-byte encodings Polish files come in, by the core's
// tables on every system.
TEST(GpxReaderTest, ReadsSingleByteEncodings)
{
    struct Case {
        const char* encoding;
        std::string lodz;
    };
    const Case cases[] = {
        {"windows-1250", "\xA3\xF3\x64\x9F"}, {"ISO-8859-2", "\xA3\xF3\x64\xBC"},
        {"iso-8859-2", "\xA3\xF3\x64\xBC"},   {"CP852", "\x9D\xA2\x64\xAB"},
        {"latin2", "\xA3\xF3\x64\xBC"},       {"x-cp1250", "\xA3\xF3\x64\x9F"},
        {"ibm852", "\x9D\xA2\x64\xAB"},       {"x-mac-ce", "\xFC\x97\x64\x90"},
        {"ISO-8859-1", "\xA3\xF3\x64\xBC"},  // expat's own: other letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const ReadResult result =
            ReadAll(std::string(R"(<?xml version="1.0" encoding=")") + c.encoding + "\"?>\n" +
                    kGpx11 + R"(<wpt lat="50" lon="20"><name>)" + c.lodz + "</name></wpt></gpx>");
        ASSERT_EQ(result.waypoints.size(), 1U);
        // Read as ISO-8859-1, A3 is £ and BC is ¼, so the expected UTF-8 differs in its first and
        // last character.
        EXPECT_EQ(result.waypoints[0].Name, std::string(c.encoding) == "ISO-8859-1"
                                                ? "\xC2\xA3\xC3\xB3\x64\xC2\xBC"
                                                : "\xC5\x81\xC3\xB3\x64\xC5\xBA");
    }
}

// Columns count from 1. In the name a & b, the tag, the a, a blank and the & fill columns 1 to 9,
// and the blank after the & is the fault, at column 10. A bad or missing coordinate is reported at
// the start tag of its wpt instead.
TEST(GpxReaderTest, FailsWithTheLineAndColumn)
{
    struct Case {
        std::string document;
        std::string reason;
    };
    const std::string wpt = kGpx11 + "  <wpt ";
    const Case cases[] = {
        {"", "line 1, column 1: no element found"},
        {kGpx11 + "<wpt lat=\"1\" lon=\"2\">\n</gpx>", "line 3, column 3: mismatched tag"},
        {kGpx11 + "<name>a & b</name></gpx>", "line 2, column 10: not well-formed (invalid token)"},
        {"<kml xmlns=\"http://www.opengis.net/kml/2.2\"/>",
         "line 1, column 1: not a GPX document: the root element is \"kml\" in "
         "\"http://www.opengis.net/kml/2.2\""},
        {"<gpx xmlns=\"http://www.topografix.com/GPX/1/2\"/>",
         "line 1, column 1: not a GPX document: the root element is \"gpx\" in "
         "\"http://www.topografix.com/GPX/1/2\""},
        {wpt + R"(lat="1"/></gpx>)", "line 2, column 3: waypoint 1: no lon attribute"},
        {wpt + R"(lon="1"/></gpx>)", "line 2, column 3: waypoint 1: no lat attribute"},
        {wpt + R"(lat="abc" lon="1"/></gpx>)", R"(waypoint 1: lat "abc" is not a decimal number)"},
        {wpt + R"(lat="1e1" lon="1"/></gpx>)", R"(waypoint 1: lat "1e1" is not a decimal number)"},
        {wpt + R"(lat="NaN" lon="1"/></gpx>)", R"(waypoint 1: lat "NaN" is not a decimal number)"},
        {wpt + R"(lat="" lon="1"/></gpx>)", R"(waypoint 1: lat "" is not a decimal number)"},
        {wpt + R"(lat="1.2.3" lon="1"/></gpx>)", R"(lat "1.2.3" is not a decimal number)"},
        {wpt + R"(lat="1" lon="0x10"/></gpx>)", "waypoint 1: lon \"0x10\" is not a decimal number"},
        {wpt + R"(lat="90.000001" lon="1"/></gpx>)", R"(lat "90.000001" is outside -90 to 90)"},
        {wpt + R"(lat="1" lon="-180.5"/></gpx>)", R"(lon "-180.5" is outside -180 to 180)"},
        {kGpx11 + "<wpt lat=\"1\" lon=\"1\"/>\n<wpt lat=\"1\" lon=\"x\"/></gpx>",
         "line 3, column 1: waypoint 2: lon \"x\" is not a decimal number"},
        // Unknown, and known but not of one byte a character.
        {R"(<?xml version="1.0" encoding="x-no-such"?><gpx/>)",
         "line 1, column 31: unknown encoding"},
        {R"(<?xml version="1.0" encoding="Shift_JIS"?><gpx/>)",
         "line 1, column 31: unknown encoding"},
        // A byte the encoding leaves undefined, on every system (Windows read
        // 81 hex of Windows-1252 as U+0081).
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-3\"?>\n" + kGpx11 +
             "<wpt lat=\"1\" lon=\"1\"><name>a\xA5",
         "line 3, column 29: not well-formed (invalid token)"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n" + kGpx11 +
             "<wpt lat=\"1\" lon=\"1\"><name>a\x81",
         "line 3, column 29: not well-formed (invalid token)"},
    };
    for (const Case& c : cases) {
        // An accepted document gives an empty reason, in which no expected text is found, so it is
        // reported here as well. Searching with find lets a case leave out the place and give just
        // the words it is about.
        const std::string reason = FailureOf(c.document);
        EXPECT_NE(reason.find(c.reason), std::string::npos)
            << "document: " << c.document << "\nreason: " << reason;
    }
}

// A decimal with more digits than a double holds is still a number: the
// nearest one.
TEST(GpxReaderTest, ReadsDecimalsBeyondADoublesDigitsAsTheNearestValue)
{
    // A 1 in the 401st decimal place, far below the smallest double above zero (about 4.9e-324),
    // so the nearest value is 0. Negative zero, which the minus sign may give, compares equal to
    // 0.0.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const ReadResult result =
        ReadAll(kGpx11 + "<wpt lat=\"" + tiny + "\" lon=\"-" + tiny + "\"/><wpt lat=\"-" + tiny +
                "5\" lon=\"20." + std::string(400, '0') + "1\"/></gpx>");
    ASSERT_EQ(result.waypoints.size(), 2U);
    EXPECT_EQ(result.waypoints[0].Latitude, 0.0);
    EXPECT_EQ(result.waypoints[0].Longitude, 0.0);
    EXPECT_EQ(result.waypoints[1].Latitude, 0.0);
    EXPECT_EQ(result.waypoints[1].Longitude, 20.0);
    // Too large is out of range, not "not a number".
    EXPECT_NE(FailureOf(kGpx11 + "<wpt lat=\"1" + std::string(400, '0') + "\" lon=\"1\"/></gpx>")
                  .find("is outside -90 to 90"),
              std::string::npos);
}

TEST(GpxReaderTest, WaypointsBeforeAFaultComeOutFirst)
{
    // The second wpt is not closed, so </gpx> is a mismatched end tag. Both points arrive in one
    // block, and the finished one still has to come out before the failure is thrown.
    const std::string document = kGpx11 + R"(<wpt lat="1" lon="2"/><wpt lat="1" lon="2"></gpx>)";
    GpxReader reader(FromMemory(document, 1 << 20));
    GpxWaypoint waypoint;
    EXPECT_TRUE(reader.Next(waypoint));
    EXPECT_THROW(reader.Next(waypoint), ConversionError);
}

// Elements nested a thousand deep are read; one more is refused where its
// start tag stands, before the stack of open elements grows on with the file.
TEST(GpxReaderTest, RefusesNestingFarBeyondAnyGpx)
{
    // Builds a document exactly `levels` deep: for 1000, the three fixed elements and 997 nested a
    // elements, closed again in the same number.
    const auto nested = [](std::size_t levels) {
        // gpx, wpt and extensions are the first three levels.
        std::string document = kGpx11 + R"(<wpt lat="1" lon="2"><extensions>)";
        for (std::size_t i = 3; i < levels; ++i) {
            document += "<a>";
        }
        for (std::size_t i = 3; i < levels; ++i) {
            document += "</a>";
        }
        return document + "</extensions></wpt></gpx>";
    };
    const ReadResult deepest = ReadAll(nested(kMaxGpxDepth));
    EXPECT_EQ(deepest.waypoints.size(), 1U);
    // Line 2 holds the wpt and extensions start tags (33 characters) first.
    const std::size_t column = 33 + 3 * (kMaxGpxDepth - 3) + 1;
    // Here 998 a tags follow the 33 characters, and the last is the one refused. It starts after
    // 33 + 3 * 997 = 3024 characters, so at column 3025. The expected text spells out 1000, so a
    // change of kMaxGpxDepth has to be made here too.
    EXPECT_EQ(FailureOf(nested(kMaxGpxDepth + 1)),
              "line 2, column " + std::to_string(column) +
                  ": elements nested more than 1000 levels deep");
    EXPECT_NE(FailureOf(nested(1000000)).find("nested more than 1000"), std::string::npos);
}

TEST(GpxReaderTest, NeverLoadsADtdOrExpandsEntities)
{
    testkit::TempDir folder;
    // The content is in capitals and the file's name is not, so a reason that quotes the name is
    // not mistaken for one that shows the content.
    const auto secret = folder / "secret.txt";
    testkit::WriteFile(secret, "SECRET-CONTENT");

    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY l0 \"lol\">\n";
    // Each entity holds the one before ten times, so l9 would expand to 10^9 copies of lol, 3 GB
    // of text, from a document of a few hundred bytes.
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) {
            laughs += "&l" + std::to_string(i - 1) + ";";
        }
        laughs += "\">\n";
    }
    laughs += "]>\n" + kGpx11 + R"(<wpt lat="1" lon="2"><name>&l9;</name></wpt></gpx>)";

    const std::string external =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY s SYSTEM \"file://" + secret.string() +
        "\">\n]>\n" + kGpx11 + R"(<wpt lat="1" lon="2"><name>&s;</name></wpt></gpx>)";
    const std::string externalDtd =
        "<!DOCTYPE gpx SYSTEM \"file://" + secret.string() + "\">\n" + kGpx11 + "</gpx>";

    // The refusal has to come at the document type declaration, ahead of the root element. The
    // waypoint's name must still be empty afterwards, so no expanded text has reached it.
    for (const std::string& document : {laughs, external, externalDtd}) {
        GpxReader reader(FromMemory(document, 1 << 20));
        GpxWaypoint waypoint;
        try {
            reader.Next(waypoint);
            ADD_FAILURE() << "accepted: " << document;
        } catch (const ConversionError& error) {
            const std::string reason = error.what();
            EXPECT_NE(reason.find("document type declaration"), std::string::npos) << reason;
            EXPECT_EQ(reason.find("SECRET"), std::string::npos) << reason;
        }
        EXPECT_EQ(waypoint.Name, "");
    }
}

TEST(GpxReaderTest, StreamsAndKeepsTextsBounded)
{
    // An endless document: the reader must hand out waypoints while reading it.
    const std::string item =
        R"(<wpt lat="50" lon="20"><name>)" + std::string(100000, 'x') + "</name></wpt>\n";
    std::uint64_t served = 0;
    bool headerSent = false;
    std::string pending;
    // Serves the header once and then the same item again and again, and does not return 0, so the
    // reader meets no end. The lambda refers to locals declared before the reader, which therefore
    // outlive it. What does not fit into out stays in pending for the next call.
    GpxReader reader([&](std::span<char> out) {
        if (pending.empty()) {
            pending = headerSent ? item : kGpx11;
            headerSent = true;
        }
        const std::size_t n = std::min(out.size(), pending.size());
        std::memcpy(out.data(), pending.data(), n);
        pending.erase(0, n);
        served += n;
        return n;
    });
    GpxWaypoint waypoint;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(reader.Next(waypoint));
        EXPECT_EQ(waypoint.Name.size(), kMaxGpxTextBytes);
    }
    // 100 waypoints of 100 kB each, read about one item ahead at most.
    EXPECT_LT(served, 102 * item.size());
}

// An extension's content as XML, the way GDAL's GPX driver hands it over.
TEST(GpxReaderTest, FindsTheLabelTextOfAFragment)
{
    // No value means that the fragment lacks a label_text or is not well-formed; an empty text
    // means that the element is there but empty. The prefix ov is accepted although the fragment
    // does not declare it, and the text of nested elements is joined in, as in a bold c.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"<label_text>Brama</label_text>", "Brama"},
        {"<ov:label_text>Tom &amp; Jerry &#x141;&#243;d&#378; &lt;1&gt;</ov:label_text>",
         "Tom & Jerry \u0141\u00F3d\u017A <1>"},
        {"<label><label_text><![CDATA[a<b]]></label_text></label>", "a<b"},
        {"<label_text></label_text>", ""},
        {"<label_text>first</label_text><label_text>second</label_text>", "first"},
        {"<label_text>a <b>bold</b> c</label_text>", "a bold c"},
        {"<other>x</other>", std::nullopt},
        {"Tom & Jerry", std::nullopt},
        {"<label_text>open", std::nullopt},
        {"plain", std::nullopt},
    };
    for (const auto& [fragment, label] : cases) {
        EXPECT_EQ(LabelTextInFragment(fragment), label) << fragment;
    }
}

}  // namespace
}  // namespace trallix
