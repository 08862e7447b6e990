/*
 * Holds the fast GPX reader to the exact one: it may decline a document, but whatever it accepts
 * must give the same points, places and counts. ReadFast and ReadExactly each turn a text into a
 * Reading, or into nothing when the reader stops, and TakenAlike compares the two. Most tests go
 * through TakenAlike with small documents, documents cut into pieces, files from other programs
 * and deep nesting. The last test goes one level up and compares the records, warnings and tallies
 * of ReadGpxInParts with the fast reading on and off.
 */
#include "gpx/gpx_reader_fast.h"

#include "gpx/gpx_content.h"
#include "gpx/gpx_reader.h"
#include "io/conversion_error.h"
#include "run/gpx_parts_reading.h"
#include "test_support.h"
#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trallix {
namespace {

// What a reading gave: every point as it came, and the points passed over.
struct Reading {
    std::vector<GpxWaypoint> points;
    std::uint64_t routePoints = 0;
    std::uint64_t trackPoints = 0;
};

// The place in the file and the two Has flags are compared along with the texts, because an
// element that is present but empty and one that is missing can both leave an empty text.
bool Same(const GpxWaypoint& a, const GpxWaypoint& b)
{
    return a.Latitude == b.Latitude && a.Longitude == b.Longitude && a.Name == b.Name &&
           a.Description == b.Description && a.Comment == b.Comment && a.Type == b.Type &&
           a.LabelText == b.LabelText && a.HasDescription == b.HasDescription &&
           a.HasLabelText == b.HasLabelText && a.Line == b.Line && a.Column == b.Column &&
           a.Kind == b.Kind;
}

// The exact reading, or its refusal.
std::optional<Reading> ReadExactly(const std::string& document, GpxPointKinds kinds)
{
    std::size_t at = 0;
    // The callback hands over as much as fits and then moves `at` on; at the end of the document
    // it returns 0, which tells the reader that the input is over. It holds `at` and the document
    // by reference, so both must outlive the reader.
    GpxReader reader(
        [&](std::span<char> out) {
            const std::size_t n = std::min(out.size(), document.size() - at);
            std::memcpy(out.data(), document.data() + at, n);
            at += n;
            return n;
        },
        kinds);
    Reading reading;
    try {
        GpxWaypoint point;
        while (reader.Next(point)) {
            reading.points.push_back(point);
        }
    } catch (const ConversionError&) {
        // Points read before the refusal are dropped, so a refused document never looks like a
        // short one. Other kinds of exception are not caught and fail the test.
        return std::nullopt;
    }
    reading.routePoints = reader.SkippedRoutePoints();
    reading.trackPoints = reader.SkippedTrackPoints();
    return reading;
}

// The fast reading of the document cut into pieces at `cuts`, or nothing
// where it gives way.
std::optional<Reading> ReadFast(const std::string& document, GpxPointKinds kinds,
                                const std::vector<std::size_t>& cuts = {})
{
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // The cuts must be in ascending order, or `cut - from` would wrap around to a huge length.
    // Equal cuts are fine and give an empty piece, as do cuts at 0 and at the document's end.
    for (const std::size_t cut : cuts) {
        pieces.push_back(document.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(document.substr(from));
    // The pointers are taken only once `pieces` is complete, since a later push_back could move
    // the strings and leave them dangling. Both vectors stay alive until the reading ends.
    std::vector<const std::string*> order;
    order.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        order.push_back(&piece);
    }
    FastGpxReader reader(order, kinds);
    Reading reading;
    GpxWaypoint point;
    while (true) {
        // `continue` goes on with the surrounding loop, and the other two steps leave the
        // function. Giving way discards the points already read, just as a refusal does in
        // ReadExactly.
        switch (reader.Next(point)) {
            case FastGpxReader::Step::Waypoint:
                reading.points.push_back(point);
                continue;
            case FastGpxReader::Step::GaveWay:
                return std::nullopt;
            case FastGpxReader::Step::End:
                reading.routePoints = reader.SkippedRoutePoints();
                reading.trackPoints = reader.SkippedTrackPoints();
                return reading;
        }
    }
}

// Whether the fast reading took the document; where it did, it must give
// what the exact reading gives, which must not have refused it.
bool TakenAlike(const std::string& document, GpxPointKinds kinds = {},
                const std::vector<std::size_t>& cuts = {})
{
    const std::optional<Reading> fast = ReadFast(document, kinds, cuts);
    if (!fast) {
        return false;
    }
    const std::optional<Reading> exact = ReadExactly(document, kinds);
    EXPECT_TRUE(exact) << "taken where the exact reading refuses it";
    if (!exact) {
        // The answer says only what the fast reader did; the disagreement has already been
        // recorded as a failure, and there is nothing to compare with.
        return true;
    }
    EXPECT_EQ(fast->routePoints, exact->routePoints);
    EXPECT_EQ(fast->trackPoints, exact->trackPoints);
    EXPECT_EQ(fast->points.size(), exact->points.size());
    // When the counts differ, only the points both readings have are compared, so the loop stays
    // inside both lists.
    for (std::size_t i = 0; i < std::min(fast->points.size(), exact->points.size()); ++i) {
        const GpxWaypoint& a = fast->points[i];
        const GpxWaypoint& b = exact->points[i];
        EXPECT_TRUE(Same(a, b)) << "point " << i + 1 << ": " << a.Name << " at " << a.Line << ":"
                                << a.Column << " against " << b.Name << " at " << b.Line << ":"
                                << b.Column;
    }
    return true;
}

const std::string kRoot = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">";

// Small documents, each taken by the fast reading (and read as the exact
// reading reads it) or handed over, whole.
TEST(FastGpxReaderTest, TakesWhatItChecksAndHandsOverTheRest)
{
    const std::string point = R"(<wpt lat="52.1" lon="19.5"><name>p</name></wpt>)";
    // The root is closed here, so the rows that need a broken ending or a different root spell out
    // their documents themselves.
    const auto in = [&](const std::string& inside) { return kRoot + inside + "</gpx>"; };
    struct Case {
        const char* name;
        std::string document;
        bool taken;
    };
    // A false row says only that the fast reader gave way. Some of these documents are valid XML,
    // such as those with comments or CDATA, and others are broken. In "duplicate by namespace" the
    // prefixes a and b are bound to the same URI, so a:x and b:x are one attribute given twice,
    // though their spellings differ. The "]x]" in a type is ordinary text, while "]]>" is
    // forbidden there.
    const Case cases[] = {
        {"plain", in(point), true},
        {"declaration, mark, white space",
         "\xEF\xBB\xBF<?xml version='1.0' encoding=\"utf-8\" standalone=\"yes\" ?>\r\n" +
             in("\n " + point + "\r\n") + " \n",
         true},
        {"texts kept as XML makes them",
         in(R"(<wpt lat=" 52 " lon="+19.0"><name>a &lt;&amp;&gt; &#x141;&#243;&#128512;</name>)"
            "<desc>line\r\nnext\rlast\n</desc><cmt>\xC5\xBC\xF0\x9F\x98\x80 &apos;&quot;</cmt>"
            "<type>]x]</type></wpt>"),
         true},
        {"lat and lon with references and line ends",
         in("<wpt lat=\"&#53;2\" lon=\"\r\n19\t\"/>" + point), true},
        {"namespaces, prefixes, label",
         "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\" xmlns:x='urn:x' "
         "xmlns:o=\"http://www.topografix.com/GPX/gpx_overlay/0/3\" x:a=\"1\">"
         "<g:wpt lat=\"1\" lon=\"2\"><g:name>n</g:name><g:extensions>"
         "<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\"><label_text>L</label_text>"
         "</label><x:ext x:b=\"2\" b=\"3\"><g:name>no</g:name></x:ext></g:extensions></g:wpt>"
         "<wpt lat=\"3\" lon=\"4\" xmlns=\"urn:x\"/></g:gpx>",
         true},
        {"GPX 1.0, no namespace, points passed over",
         "<gpx><wpt lat='1' lon='2'/><rte><rtept lat='1' lon='2'/></rte>"
         "<trk><trkseg><trkpt lat='1' lon='2'/></trkseg></trk></gpx>",
         true},
        {"foreign root", "<gpx xmlns=\"urn:x\"/>", false},
        {"empty root", "<gpx/>", true},
        {"comment", in("<!-- c -->" + point), false},
        {"CDATA", in(R"(<wpt lat="1" lon="2"><name><![CDATA[x]]></name></wpt>)"), false},
        {"processing instruction", in("<?x y?>"), false},
        {"document type", "<!DOCTYPE gpx>" + in(point), false},
        {"ISO-8859-2", R"(<?xml version="1.0" encoding="ISO-8859-2"?>)" + in(point), false},
        {"XML 1.1", "<?xml version=\"1.1\"?>" + in(point), false},
        {"space before the declaration", " <?xml version=\"1.0\"?>" + in(point), false},
        {"xml prefix", in(R"(<wpt lat="1" lon="2" xml:lang="pl"/>)"), false},
        {"undeclared default", in(R"(<wpt xmlns="" lat="1" lon="2"/>)"), false},
        {"name beyond ASCII", in("<\xC5\xBC/>"), false},
        // Not well-formed, or refused by GpxReader: never taken.
        {"cut off", kRoot + point, false},
        {"mismatched tag", in(R"(<wpt lat="1" lon="2"></wpx>)"), false},
        {"duplicate attribute", in(R"(<wpt lat="1" lat="1" lon="2"/>)"), false},
        {"duplicate by namespace",
         in(R"(<wpt lat="1" lon="2" xmlns:a="urn:a" xmlns:b="urn:a" a:x="1" b:x="2"/>)"), false},
        {"unbound prefix", in("<x:wpt/>"), false},
        {"unquoted", in("<wpt lat=1 lon=\"2\"/>"), false},
        {"no space between attributes", in(R"(<wpt lat="1"lon="2"/>)"), false},
        {"< in a value", in(R"(<wpt lat="1" lon="2" a="<"/>)"), false},
        {"undefined entity", in(R"(<wpt lat="1" lon="2"><name>&nbsp;</name></wpt>)"), false},
        {"reference to no character", in(R"(<wpt lat="1" lon="2"><name>&#xFFFE;</name></wpt>)"),
         false},
        {"reference to NUL", in(R"(<wpt lat="1" lon="2"><name>&#0;</name></wpt>)"), false},
        {"]]> in text", in(R"(<wpt lat="1" lon="2"><name>]]></name></wpt>)"), false},
        {"control character", in("<wpt lat=\"1\" lon=\"2\"><name>\x01</name></wpt>"), false},
        {"overlong UTF-8", in("<wpt lat=\"1\" lon=\"2\"><name>\xC0\xAF</name></wpt>"), false},
        {"surrogate", in("<wpt lat=\"1\" lon=\"2\"><name>\xED\xA0\x80</name></wpt>"), false},
        {"U+FFFF", in("<wpt lat=\"1\" lon=\"2\"><name>\xEF\xBF\xBF</name></wpt>"), false},
        {"beyond U+10FFFF", in("<wpt lat=\"1\" lon=\"2\"><name>\xF4\x90\x80\x80</name></wpt>"),
         false},
        {"text after the root", in(point) + "x", false},
        {"two roots", in(point) + kRoot + "</gpx>", false},
        {"no lat", in(R"(<wpt lon="2"/>)"), false},
        {"lat out of range", in(R"(<wpt lat="91" lon="2"/>)"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TakenAlike(c.document), c.taken);
        // The choice of point kinds may change which points come out, but not whether the document
        // is taken.
        EXPECT_EQ(TakenAlike(c.document, {true, true}), c.taken);
    }
}

// Cut anywhere into two or three pieces, a document reads as it does whole,
// or gives way (a piece that ends inside markup).
TEST(FastGpxReaderTest, PiecesReadAsTheWholeDocument)
{
    // Holds a CR LF, an entity, two-byte characters and a declaration, so that the cuts below fall
    // inside each of them.
    const std::string document =
        "<?xml version=\"1.0\"?>\r\n" + kRoot +
        "<wpt lat=\"52.1\" lon=\"19.5\"><name>a&amp;b \xC5\x81\xC3\xB3</name>\r\n"
        "<desc>x\r\ny</desc></wpt>\n  <wpt lat=\"53\" lon=\"19\"><cmt>c</cmt></wpt></gpx>\n";
    // If the whole document were declined, the loop below could pass without comparing anything.
    ASSERT_TRUE(TakenAlike(document));
    for (std::size_t cut = 0; cut <= document.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The result is ignored because giving way is allowed at an awkward cut; the comparisons
        // inside still run whenever the pieces are taken.
        TakenAlike(document, {}, {cut});
        // Half of `cut` is never above it, which keeps the cuts in order: 10 gives the pieces 0 to
        // 5, 5 to 10 and the rest.
        TakenAlike(document, {}, {cut / 2, cut});
    }
    // Where parts are cut, and within text.
    const std::size_t second = document.find("<wpt", document.find("</wpt>"));
    EXPECT_TRUE(TakenAlike(document, {}, {document.find("<wpt"), second}));
    // Here giving way is not allowed: the first cut falls inside the name, just before its entity,
    // and the second inside the description, just after its CR LF. Text has to carry on from one
    // piece to the next.
    EXPECT_TRUE(TakenAlike(document, {}, {document.find("&amp;"), document.find("y</desc>")}));
}

// Each waypoint's place is the exact reading's, whatever the lines and
// characters before it.
TEST(FastGpxReaderTest, PlacesAreTheExactReadings)
{
    const std::string point = R"(<wpt lat="52" lon="19"/>)";
    // Places are those of the opening "<", counted from 1 in characters, not bytes. The root is 47
    // characters and the byte order mark counts as one, so the first point is at 1:49. CR LF and a
    // lone CR each end one line, and the two characters after the CR take 2 and 4 bytes but one
    // column each, giving 3:3. A point is 24 characters long, so the one after 5:3 starts at 5:27.
    const std::string document = "\xEF\xBB\xBF" + kRoot + point + "\r\n\t" + point + "\r" +
                                 "\xC5\x81\xF0\x9F\x98\x80" + point + "\n\n  " + point +
                                 "<wpt\r\nlat=\"1\"\n lon=\"2\"/>" + point + "</gpx>";
    const std::optional<Reading> fast = ReadFast(document, {});
    ASSERT_TRUE(fast);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> places;
    for (const GpxWaypoint& waypoint : fast->points) {
        places.emplace_back(waypoint.Line, waypoint.Column);
    }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {1, 49}, {2, 2}, {3, 3}, {5, 3}, {5, 27}, {7, 11}};
    EXPECT_EQ(places, expected);
    EXPECT_TRUE(TakenAlike(document));
}

// Files that other programs wrote are taken, where they hold nothing that
// is handed over (comments), and read as the exact reading reads them.
TEST(FastGpxReaderTest, ReadsOtherProgramsFilesAsTheExactReading)
{
    const std::filesystem::path folder = TRALLIX_OTHER_PROGRAMS_GPX;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".gpx") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const std::string document = testkit::ReadFile(entry.path());
        // A plain text search is enough to foresee the answer, and it makes the check work both
        // ways: a file without comments must be taken, and one with them must be handed over.
        const bool commented = document.find("<!--") != std::string::npos;
        EXPECT_EQ(TakenAlike(document, {true, true}), !commented);
    }
    // An empty or wrong folder would otherwise pass without comparing any file.
    EXPECT_GT(files, 10U);
}

// Nesting beyond kMaxGpxDepth is handed over, where the exact reading
// refuses it; up to it, it is read.
TEST(FastGpxReaderTest, HandsOverNestingBeyondTheLimit)
{
    // The gpx, wpt and extensions elements are the first three levels, so both loops start at 3:
    // nested(5) adds two <a> elements, one inside the other. It needs at least 3 levels to be
    // exact.
    const auto nested = [](std::size_t levels) {
        std::string document = kRoot + R"(<wpt lat="1" lon="2"><extensions>)";
        for (std::size_t i = 3; i < levels; ++i) {
            document += "<a>";
        }
        for (std::size_t i = 3; i < levels; ++i) {
            document += "</a>";
        }
        return document + "</extensions></wpt></gpx>";
    };
    EXPECT_TRUE(TakenAlike(nested(kMaxGpxDepth)));
    EXPECT_FALSE(TakenAlike(nested(kMaxGpxDepth + 1)));
    // Shows that the exact reading has the same limit. A fast reading that went deeper would
    // accept a document the other refuses.
    EXPECT_FALSE(ReadExactly(nested(kMaxGpxDepth + 1), {}));
}

// The parts of a document read with the fast reading off, as a build
// without it reads them, give the same records, warnings and counts.
TEST(FastGpxReaderTest, PartsReadAlikeWithTheFastReadingOff)
{
    std::string document = "<?xml version=\"1.0\"?>\n" + kRoot + "\n";
    // Six points (i = 7, 57, 107 and so on up to 257) contain a comment, which the fast reader
    // does not take, so a single run has to mix both ways of reading. At i = 42, 142 and 242
    // another waypoint and a track point follow, so that the tallies of points left out are not
    // zero.
    for (int i = 0; i < 300; ++i) {
        document += "<wpt lat=\"" + std::to_string(50 + i % 3) + "." + std::to_string(i) +
                    R"(" lon="19.5"><name>p)" + std::to_string(i) + "</name>" +
                    (i % 50 == 7 ? "<!-- handed over -->" : "") + "</wpt>\n";
        if (i % 100 == 42) {
            document += R"(<wpt lat="-33.5" lon="151.2"/><trk><trkseg><trkpt lat="1" lon="2"/>)"
                        "</trkseg></trk>\n";
        }
    }
    document += "</gpx>\n";
    struct Result {
        std::string records;
        std::vector<Reason> warnings;
        std::optional<GpxTally> tally;
    };
    const auto read = [&](bool fast, std::size_t threads) {
        Result result;
        // Starts from 0 in each call, so that each run reads the document from its beginning.
        std::size_t at = 0;
        result.tally = ReadGpxInParts(
            [&](std::span<char> out) {
                const std::size_t n = std::min(out.size(), document.size() - at);
                std::memcpy(out.data(), document.data() + at, n);
                at += n;
                return n;
            },
            {}, threads, 500, [&](std::string_view records) { result.records += records; }, [] {},
            &result.warnings, fast);
        return result;
    };
    // The reference is one thread with the fast reading off; the runs below differ from it in the
    // reading and in the number of threads.
    const Result exact = read(false, 1);
    // The tally is optional and is dereferenced next, so the test has to stop here if there is
    // none.
    ASSERT_TRUE(exact.tally);
    // Only the 300 named points become records; the three extra waypoints and the three track
    // points do not.
    EXPECT_EQ(exact.tally->records, 300U);
    for (const std::size_t threads : {1U, 3U}) {
        SCOPED_TRACE(threads);
        const Result fast = read(true, threads);
        ASSERT_TRUE(fast.tally);
        // Compared through EXPECT_TRUE so that a mismatch does not print the binary records.
        EXPECT_TRUE(fast.records == exact.records);
        // Vectors are equal only in the same order, so warnings from parts read on several threads
        // must still come out in document order.
        EXPECT_EQ(fast.warnings, exact.warnings);
        EXPECT_EQ(fast.tally->records, exact.tally->records);
        EXPECT_EQ(fast.tally->outside, exact.tally->outside);
        EXPECT_EQ(fast.tally->trackPoints, exact.tally->trackPoints);
    }
}

}  // namespace
}  // namespace trallix
