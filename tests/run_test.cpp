/*
 * Tests the conversion of UAM waypoints into GPX at three depths. The outer tests run ConvertToGpx
 * on files in a temporary directory, with FakeServices giving the output path and counting the
 * calls, and compare status, notices and saved bytes. The middle ones feed ConvertRecords from
 * memory and gather its output in a string, so block sizes, thread counts, failed writes and short
 * input can be varied without files. The inner ones give RunBlockPipeline stub stages that only
 * record or fail. Both lower levels rest on one rule: blocks are written in order and, after a
 * failure, only those before it.
 */
#include "run/run.h"
#include "run/block_pipeline.h"
#include "run/uam_to_gpx.h"
#include "run/worker_pool.h"

#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "test_support.h"
#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <new>
#include <numeric>
#include <vector>

namespace trallix {
namespace {

namespace fs = std::filesystem;

using testkit::FakeServices;

// Two records with filler, blanks, Polish letters and XML characters.
std::string FixtureUam()
{
    // A hex escape takes in as many hex digits as follow it, so the d after \xF3 is itself written
    // as \x64 and "cie" starts a new literal. The explicit length 5 keeps the zero bytes of the
    // second description, which a plain literal would lose from the first zero on.
    return MakeUamFile({
        UamWaypoint{"Most", "  \xA3\xF3\x64\x9F <Rynek> & #3 ", "Hotel", 500000, 500000},
        UamWaypoint{" #1 ", std::string("  \0 \0", 5),
                    "\x8C"
                    "cie\xBFka",
                    465000, 637000},
    });
}

// Texts are trimmed first and cleaned afterwards: " #1 " becomes "#1" and then " 1", with the
// leading blank kept. Each of < > & # turns into one blank, so "> & #" gives the five blanks
// before the 3. Labels, descriptions and types lose their Polish accents, while the generated name
// keeps its letter in UTF-8. The counter runs per prefix, so both names end in 0001.
const std::string kFixtureGpx =
    testkit::kGpxHeader +
    "<wpt lat=\"52.365948\" lon=\"19.000000\">\r\n<name>Ho0001</name>\r\n"
    "<desc>Lodz  Rynek     3</desc>\r\n<sym>Dot</sym>\r\n<type>Hotel</type>\r\n"
    "<extensions>\r\n<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">\r\n"
    "<label_text>Most</label_text>\r\n</label>\r\n</extensions>\r\n</wpt>\r\n"
    "<wpt lat=\"52.034242\" lon=\"20.997836\">\r\n<name>\xC5\x9A"
    "c0001</name>\r\n"
    "<desc></desc>\r\n<sym>Dot</sym>\r\n<type>Sciezka</type>\r\n"
    "<extensions>\r\n<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">\r\n"
    "<label_text> 1</label_text>\r\n</label>\r\n</extensions>\r\n</wpt>\r\n" +
    testkit::kGpxFooter;

TEST(TrimBlanksTest, RemovesCodesUpToSpaceFromBothEnds)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The bytes 0x7F, 0xA0 and 0xFF lie above the space and must survive at the ends. In the last
    // case the 23 zeros stay, because the \xFF after them makes them part of the inside.
    const Case cases[] = {
        {"Most" + std::string(60, '\0'), "Most"},
        {" #1 ", "#1"},
        {std::string("\t\r\n \0\x1F", 6), ""},
        {"", ""},
        {"\x7F"
         "a b\xA0" +
             std::string(40, '\0'),
         "\x7F"
         "a b\xA0"},
        {std::string(17, ' ') + "x" + std::string(23, '\0') + "\xFF" + std::string(9, ' '),
         "x" + std::string(23, '\0') + "\xFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimBlanks(c.in), c.out);
    }
}

class ConvertToGpxTest : public ::testing::Test {
protected:
    void SetUp() override { testkit::WriteFile(source_, FixtureUam()); }

    // Must be declared before source_, whose initializer uses it.
    testkit::TempDir dir_;
    fs::path source_ = dir_ / "points.uam";
};

TEST_F(ConvertToGpxTest, BuildsAsksAndSavesTheDocument)
{
    FakeServices services(OutputTarget(dir_ / "points"));
    const ConversionOutcome outcome = ConvertToGpx(source_, services);
    EXPECT_EQ(outcome.status, ConversionOutcome::Status::Saved);
    EXPECT_EQ(outcome.output, dir_ / "points") << "the path is used exactly as given";
    EXPECT_EQ(outcome.waypoints, 2U);
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_EQ(testkit::ReadFile(dir_ / "points"), kFixtureGpx);
    EXPECT_TRUE(services.notices.empty());
    // One question for the output path and no disabling of the convert action make up the normal
    // course; the failure tests below check how these two counts differ.
    EXPECT_EQ(services.asked, 1);
    EXPECT_EQ(services.disabled, 0);
}

TEST_F(ConvertToGpxTest, NamesRestartInEveryRun)
{
    // Both runs happen in one process, so a name counter kept in static storage would make the
    // second file start at Ho0002 and fail the comparison.
    for (const char* name : {"first.gpx", "second.gpx"}) {
        FakeServices services(OutputTarget(dir_ / name));
        ConvertToGpx(source_, services);
    }
    EXPECT_EQ(testkit::ReadFile(dir_ / "first.gpx"), kFixtureGpx);
    EXPECT_EQ(testkit::ReadFile(dir_ / "second.gpx"), kFixtureGpx);
}

TEST_F(ConvertToGpxTest, OutputIgnoresADecimalCommaLocale)
{
    {
        const testkit::DecimalCommaLocale comma;
        // Ends the test when the locale is missing; otherwise the run would use a decimal point
        // anyway and pass without having tested anything.
        ASSERT_TRUE(comma.Active()) << "no decimal-comma locale (pl_PL.UTF-8 is not generated)";
        ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));

        FakeServices services(OutputTarget(dir_ / "points.gpx"));
        ConvertToGpx(source_, services);
    }
    EXPECT_EQ(testkit::ReadFile(dir_ / "points.gpx"), kFixtureGpx);
}

TEST_F(ConvertToGpxTest, CancellingWritesNothing)
{
    // An empty answer to the question for the output path stands for the user cancelling. That is
    // not an error, so no notice is shown and the directory still holds just the source.
    FakeServices services(std::nullopt);
    EXPECT_EQ(ConvertToGpx(source_, services).status, ConversionOutcome::Status::Cancelled);
    EXPECT_TRUE(services.notices.empty());
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"points.uam"});
}

TEST_F(ConvertToGpxTest, AFileWithoutTheSignatureSwitchesConvertOff)
{
    // Overwrites only the first four bytes and leaves the rest a valid file, so the signature
    // alone decides. The wrong format is found before the output path is asked for.
    testkit::WriteFile(source_, "GPX?" + FixtureUam().substr(4));
    FakeServices services(OutputTarget(dir_ / "points.gpx"));
    const ConversionOutcome outcome = ConvertToGpx(source_, services);
    EXPECT_EQ(outcome.status, ConversionOutcome::Status::WrongFormat);
    EXPECT_EQ(services.notices, std::vector<std::string>{"Błędny format pliku *.UAM"});
    EXPECT_EQ(services.disabled, 1);
    EXPECT_EQ(services.asked, 0);
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"points.uam"});
}

TEST_F(ConvertToGpxTest, FailuresShowTheFixedMessageAndKeepTheReason)
{
    struct Case {
        std::string name;
        std::optional<std::string> bytes;  // nothing: the file does not exist
        std::string reason;
    };
    const std::string record = MakeUamRecord(UamWaypoint{"a", "b", "c", 1, 2});
    // The last two cases tell a cut inside a record from a cut between records: one whole record
    // and 10 bytes fail inside record 2, while two whole records under a header that claims
    // 16777215 fail before record 3.
    const Case cases[] = {
        {"deleted.uam", std::nullopt, "cannot open: No such file or directory"},
        {"short.uam", MakeUamHeader(2) + record + record.substr(0, 10),
         "file ends inside record 2 of 2"},
        {"claims.uam", MakeUamHeader(16777215) + record + record,
         "file ends before record 3 of 16777215"},
    };
    for (const Case& c : cases) {
        if (c.bytes) {
            testkit::WriteFile(dir_ / c.name, *c.bytes);
        }
        FakeServices services(OutputTarget(dir_ / "out.gpx"));
        const ConversionOutcome outcome = ConvertToGpx(dir_ / c.name, services);
        EXPECT_EQ(outcome.status, ConversionOutcome::Status::Failed) << c.name;
        EXPECT_EQ(Describe(outcome.reason), c.reason);
        // The user sees the same notice whatever went wrong; the detail is only in the outcome's
        // reason. Unlike a wrong signature, such a failure leaves the convert action enabled.
        EXPECT_EQ(services.notices, std::vector<std::string>{"Błąd Krytyczny !!!"});
        EXPECT_EQ(services.disabled, 0);
        EXPECT_EQ(services.asked, 0) << "asked for an output before the document was complete";
        EXPECT_FALSE(fs::exists(dir_ / "out.gpx"));
    }
}

// Data after the records that the header counts is reported once it is
// more than a partial record's filler; the header itself never counts, and
// a file and a stream of the same bytes agree.
TEST_F(ConvertToGpxTest, WarnsOfDataAfterTheCountedRecords)
{
    struct Case {
        std::string uam;
        std::size_t extra;
        std::string warning;  // empty: none
    };
    // The limit lies between 361 and 362 extra bytes. The pair with no records shows that it
    // doesn't depend on the record count and that the header's bytes are not added to the extra
    // ones.
    const Case cases[] = {
        {FixtureUam(), 361, ""},
        {FixtureUam(), 362, "362 bytes after the 2 records that the header counts are ignored"},
        {MakeUamHeader(0), 361, ""},
        {MakeUamHeader(0), 362, "362 bytes after the 0 records that the header counts are ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        const std::string bytes = c.uam + std::string(c.extra, 'x');
        testkit::WriteFile(source_, bytes);
        FakeServices services(OutputTarget(dir_ / "points.gpx"));
        const ConversionOutcome outcome = ConvertToGpx(source_, services);
        EXPECT_EQ(outcome.status, ConversionOutcome::Status::Saved);
        EXPECT_EQ(outcome.warnings.empty() ? "" : Describe(outcome.warnings.front()), c.warning);

        // The reader reports the plain count, 361 included, so the limit for the warning is
        // applied by its caller. With the size unknown the count can't be worked out from the
        // length and must still come out the same.
        for (const bool sizeKnown : {true, false}) {
            UamReader reader(std::make_unique<MemorySource>(
                std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                sizeKnown));
            std::vector<unsigned char> records;
            // The header is read while the argument is evaluated, so it comes before the records
            // as the order of the bytes demands. BytesAfterRecords is asked only once the records
            // are consumed.
            reader.ReadUamRecords(reader.ReadUamHeader().RecordCount, records);
            EXPECT_EQ(reader.BytesAfterRecords(), c.extra) << "size known: " << sizeKnown;
        }
    }
}

// Many small blocks on the worker pool make the same document as one block
// on the calling thread: names keep counting across blocks, items stay in order.
std::string ManyWaypointsUam(std::uint32_t count)
{
    std::vector<UamWaypoint> waypoints;
    // Śluza: one literal in two, so that the escape ends at its two digits.
    const char* categories[] = {"Hotel", "Hostel", "Restauracja",
                                ("\x8C"
                                 "luza")};
    // Unique labels let the tests tell which blocks were written. The remainder keeps eastings
    // from 170000 to 869999, and i * 7919 stays within 32 bits up to a count of about 542000.
    for (std::uint32_t i = 0; i < count; ++i) {
        waypoints.push_back(UamWaypoint{"L" + std::to_string(i), "Opis " + std::to_string(i * 7),
                                        categories[i % 4], 150000 + i * 31,
                                        170000 + (i * 7919) % 700000});
    }
    return MakeUamFile(waypoints);
}

// Runs the whole conversion from memory and returns the document. Exceptions from ConvertRecords
// pass through, and the partial output is then lost, so tests that need it call ConvertRecords
// themselves.
std::string Convert(
    const std::string& uam, std::uint32_t blockRecords, bool sizeKnown = true,
    const std::function<bool(std::uint64_t, std::uint64_t)>& progress =
        [](std::uint64_t, std::uint64_t) { return true; })
{
    UamReader reader(std::make_unique<MemorySource>(
        std::span(reinterpret_cast<const unsigned char*>(uam.data()), uam.size()), sizeKnown));
    const UamHeader header = reader.ReadUamHeader();
    std::string gpx;
    ConvertRecords(
        reader, header.RecordCount, ConversionOptions{blockRecords},
        [&gpx](std::string_view bytes) { gpx += bytes; }, progress);
    return gpx;
}

TEST(ConvertRecordsTest, BlocksOnThePoolMakeTheSameDocumentAsOneBlock)
{
    const std::string uam = ManyWaypointsUam(5000);
    const std::string whole = Convert(uam, 5000);
    // The categories repeat every four points, so 5000 points hold 1250 of the fourth one, and its
    // counter must reach exactly that.
    EXPECT_NE(whole.find("<name>\xC5\x9Al"
                         "1250</name>"),
              std::string::npos);
    EXPECT_EQ(whole.substr(whole.size() - testkit::kGpxFooter.size()), testkit::kGpxFooter);
    // The sizes give 5000 blocks of one record, 715 blocks with a last one of two, and three
    // blocks with a last one of 904. Comparing inside EXPECT_TRUE keeps a failure from printing
    // both documents.
    for (const std::uint32_t block : {1U, 7U, 2048U}) {
        EXPECT_TRUE(Convert(uam, block) == whole) << "blocks of " << block;
    }
}

// A UAM waypoint at a position in degrees, with its texts as Windows-1250 bytes.
UamWaypoint At(double latitude, double longitude, std::string label, std::string category = "Zamek")
{
    // The wide limit keeps the field's maximum from turning down far-off points. If there is no
    // grid position all the same, value() throws and the test fails instead of using a made-up
    // one.
    const std::optional<GridPosition> grid = GeographicToGrid(latitude, longitude, 0x7FFFFFFF);
    return UamWaypoint{std::move(label), "", std::move(category),
                       static_cast<std::uint32_t>(grid.value().Northing),
                       static_cast<std::uint32_t>(grid.value().Easting)};
}

// The names are cut from the GPX text as they stand, so XML escapes such as &amp; are still in
// them.
struct Converted {
    std::vector<std::string> names;
    std::optional<Reason> outsideArea;
};

Converted ConvertWith(const std::vector<UamWaypoint>& waypoints, const ConversionOptions& options)
{
    const std::string uam = MakeUamFile(waypoints);
    UamReader reader(std::make_unique<MemorySource>(
        std::span(reinterpret_cast<const unsigned char*>(uam.data()), uam.size()), true));
    const UamHeader header = reader.ReadUamHeader();
    std::string gpx;
    Converted converted;
    converted.outsideArea = ConvertRecords(
        reader, header.RecordCount, options, [&gpx](std::string_view bytes) { gpx += bytes; },
        [](std::uint64_t, std::uint64_t) { return true; });
    // The search resumes one character past the last match and relies on a < inside a text never
    // being written raw, since a label holding the tag would otherwise count as a name.
    for (std::size_t at = gpx.find("<name>"); at != std::string::npos;
         at = gpx.find("<name>", at + 1)) {
        const std::size_t start = at + std::string_view("<name>").size();
        converted.names.push_back(gpx.substr(start, gpx.find("</name>", start) - start));
    }
    return converted;
}

// Names from the labels, trimmed and written as the labels are, numbered
// where they repeat; a point without a label keeps the generated name. The
// same over many blocks on the pool.
TEST(ConvertRecordsTest, LabelNamesAreTheLabelsMadeUnique)
{
    const std::vector<UamWaypoint> waypoints = {
        At(50.05, 19.93, "Wawel"),
        At(50.06, 19.94, "  Wawel  "),
        At(50.07, 19.95, ""),
        At(50.08, 19.96, "Wawel 2"),
        At(51.76, 19.46, "\xA3\xF3\x64\x9F"),
        At(52.23, 21.01, "A&B <1>"),
        At(52.24, 21.02, "", "Hotel"),
        At(50.09, 19.97, "Wawel"),
    };
    ConversionOptions options;
    EXPECT_EQ(ConvertWith(waypoints, options).names,
              (std::vector<std::string>{"Za0001", "Za0002", "Za0003", "Za0004", "Za0005", "Za0006",
                                        "Ho0001", "Za0007"}));
    options.labelNames = true;
    // The second Wawel takes "Wawel 2", so the point really labelled "Wawel 2" has to become
    // "Wawel 2 2", and the last Wawel goes on with 3. The point without a label gets Za0001, not
    // Za0003, because labelled points don't use up generated numbers.
    const std::vector<std::string> plain = {"Wawel", "Wawel 2",           "Za0001", "Wawel 2 2",
                                            "Lodz",  "A B  1 ", "Ho0001", "Wawel 3"};
    for (const std::uint32_t block : {2048U, 3U, 1U}) {
        options.blockRecords = block;
        EXPECT_EQ(ConvertWith(waypoints, options).names, plain) << "blocks of " << block;
    }
    // Here the Polish letters are kept and the XML characters are escaped, not replaced by blanks.
    options.texts = TextForm::Utf8;
    const std::vector<std::string> utf8 = ConvertWith(waypoints, options).names;
    EXPECT_EQ(utf8[4], "\xC5\x81\xC3\xB3\x64\xC5\xBA");
    EXPECT_EQ(utf8[5], "A&amp;B &lt;1&gt;");
}

// Points outside the area of the grid's use are written, and counted in one
// warning with the first five record numbers, across blocks.
TEST(ConvertRecordsTest, CountsThePointsOutsideTheGridsAreaOfUse)
{
    // Records are numbered from 1, so "south" is 2 and "east" is 4. The corner point at 49.5, 14.5
    // counts as inside.
    std::vector<UamWaypoint> waypoints = {At(52.0, 19.0, "in"), At(48.9, 19.0, "south"),
                                          At(49.5, 14.5, "corner"), At(52.0, 24.2, "east")};
    ConversionOptions options;
    Converted converted = ConvertWith(waypoints, options);
    EXPECT_EQ(converted.names.size(), 4U);
    ASSERT_TRUE(converted.outsideArea);
    EXPECT_EQ(Describe(*converted.outsideArea),
              "2 waypoints lie outside Poland, the area the PUWG 1992 grid is meant for (records "
              "2, 4): they are written as the file gives them, but positions so far out mean "
              "little in this grid");
    // Adds records 5 to 10, which makes eight points outside. The list stops after 2, 4, 5, 6, 7
    // and the ellipsis stands for the other three.
    for (int i = 0; i < 6; ++i) {
        waypoints.push_back(At(56.0, 19.0, "north"));
    }
    // Blocks of 3 split the ten records into 3, 3, 3 and 1, each with a point outside, so counts
    // and record numbers must be merged across blocks in file order.
    for (const std::uint32_t block : {2048U, 3U}) {
        options.blockRecords = block;
        converted = ConvertWith(waypoints, options);
        ASSERT_TRUE(converted.outsideArea);
        EXPECT_TRUE(Describe(*converted.outsideArea)
                        .starts_with("8 waypoints lie outside Poland, the area the PUWG 1992 grid "
                                     "is meant for (records 2, 4, 5, 6, 7, \u2026): "))
            << Describe(*converted.outsideArea);
    }
    EXPECT_FALSE(ConvertWith({At(52.0, 19.0, "in"), At(54.5, 18.6, "Hel")}, {}).outsideArea);
}

TEST(ConvertRecordsTest, ReportsProgressAfterEveryBlockAndStopsWhenAsked)
{
    const std::string uam = ManyWaypointsUam(1000);
    std::vector<std::uint64_t> seen;
    Convert(uam, 300, true, [&seen](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, 1000U);
        seen.push_back(done);
        return true;
    });
    // The first report comes with 0 before any block is done, and the last block of 100 records
    // ends at the total, not at 1200.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 300, 600, 900, 1000}));

    std::uint64_t calls = 0;
    EXPECT_THROW(
        Convert(uam, 300, true, [&calls](std::uint64_t, std::uint64_t) { return ++calls < 3; }),
        ConversionStopped);
}

// A write that fails ends the run with its own reason; the blocks before it
// were written in order and nothing after it was.
TEST(ConvertRecordsTest, AFailedWriteEndsTheRunAfterTheBlocksBeforeIt)
{
    const std::string uam = ManyWaypointsUam(1000);
    const std::string whole = Convert(uam, 100);
    UamReader reader(std::make_unique<MemorySource>(
        std::span(reinterpret_cast<const unsigned char*>(uam.data()), uam.size()), true));
    const std::uint32_t count = reader.ReadUamHeader().RecordCount;
    std::string gpx;
    int writes = 0;
    try {
        ConvertRecords(
            reader, count, ConversionOptions{100},
            [&](std::string_view bytes) {
                // Throws before the bytes are appended, so gpx holds only what was written
                // successfully.
                if (++writes == 4) {  // the header, then blocks 1 and 2
                    throw ConversionError(ConversionError::Kind::CannotWrite,
                                          SystemFailure(Reason::Code::CannotWrite, ENOSPC));
                }
                gpx += bytes;
            },
            [](std::uint64_t, std::uint64_t) { return true; });
        ADD_FAILURE() << "a failed write converted";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.reason(), SystemFailure(Reason::Code::CannotWrite, ENOSPC));
    }
    // Seven more blocks follow the failed one, and none of them may reach the writer. With 100
    // records to a block, the two written ones end at L199.
    EXPECT_EQ(writes, 4);
    EXPECT_TRUE(whole.starts_with(gpx));
    EXPECT_NE(gpx.find("<label_text>L199</label_text>"), std::string::npos);
    EXPECT_EQ(gpx.find("<label_text>L200</label_text>"), std::string::npos);
}

// Where the size is not known beforehand, a short file is found at its end:
// what came before was written, and the failure names the record.
TEST(ConvertRecordsTest, AShortStreamFailsAtItsEnd)
{
    const std::string uam = ManyWaypointsUam(50);
    // Cutting 100 bytes damages only record 50. Blocks of 8 make six full ones, L0 to L47, and a
    // last one with L48 and L49. L48 is whole in the stream but shares its block with the broken
    // record, so it must not be written either.
    for (const std::size_t threads : {1U, 2U, 4U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::string gpx;
        UamReader reader(std::make_unique<MemorySource>(
            std::span(reinterpret_cast<const unsigned char*>(uam.data()), uam.size() - 100),
            false));
        const std::uint32_t count = reader.ReadUamHeader().RecordCount;
        ConversionOptions options{8};
        options.threads = threads;
        try {
            ConvertRecords(
                reader, count, options, [&gpx](std::string_view bytes) { gpx += bytes; },
                [](std::uint64_t, std::uint64_t) { return true; });
            ADD_FAILURE() << "a short stream converted";
        } catch (const ConversionError& error) {
            EXPECT_EQ(std::string(error.what()), "file ends inside record 50 of 50");
        }
        EXPECT_TRUE(Convert(uam, 8).starts_with(gpx)) << "what was written is not the file's start";
        EXPECT_NE(gpx.find("<label_text>L47</label_text>"), std::string::npos)
            << "a block before the one in which the stream ended was not written";
        EXPECT_EQ(gpx.find("<label_text>L48</label_text>"), std::string::npos)
            << "the block in which the stream ended was written";
    }
}

TEST_F(ConvertToGpxTest, StoppingLeavesTheEarlierFileAndNoTemporary)
{
    testkit::WriteFile(source_, ManyWaypointsUam(20000));
    testkit::WriteFile(dir_ / "points.gpx", "earlier");
    FakeServices services(OutputTarget(dir_ / "points.gpx"));
    // Lets the report with 0 pass and stops at the first one that reaches 4096, when part of the
    // document already exists. The earlier output must therefore stay untouched until the new one
    // is complete.
    services.onProgress = [](std::uint64_t done, std::uint64_t) { return done < 4096; };
    EXPECT_EQ(ConvertToGpx(source_, services).status, ConversionOutcome::Status::Stopped);
    EXPECT_TRUE(services.notices.empty());
    EXPECT_EQ(testkit::ReadFile(dir_ / "points.gpx"), "earlier");
    EXPECT_EQ(dir_.Names().size(), 2U) << "a temporary file was left";
}

// Blocks that count how many of them there are, and the order they are
// written in.
class CountingStages : public BlockStages {
public:
    std::unique_ptr<PipelineBlock> MakeBlock() override
    {
        ++made;
        return std::make_unique<Block>();
    }
    void Take(PipelineBlock& block, std::uint64_t index) override
    {
        // Blocks are reused for many indices, and Write receives only the block, so the index has
        // to travel inside it. The cast holds because MakeBlock creates no other type.
        static_cast<Block&>(block).index = index;
    }
    void Convert(PipelineBlock&) override {}
    void Write(PipelineBlock& block) override
    {
        written.push_back(static_cast<Block&>(block).index);
    }

    // Atomic so that blocks may be made on several threads at once. The vector below has no lock:
    // it relies on Write calls not overlapping and is read only after the run has returned.
    std::atomic<std::size_t> made{0};
    std::vector<std::uint64_t> written;

private:
    struct Block : PipelineBlock {
        std::uint64_t index = 0;
    };
};

// Each thread keeps a block's buffers, so the blocks that exist at once are
// bounded whatever the thread count a caller asks for.
TEST(BlockPipelineTest, TheThreadsAskedForKeepBoundedBlocks)
{
    std::vector<std::uint64_t> order(100);
    std::iota(order.begin(), order.end(), 0);
    // The pool is built with 1 while up to 32 threads are asked for, so the number of blocks must
    // follow from the thread argument and the bound, not from the pool.
    WorkerPool pool(1);
    for (const std::size_t threads : {1U, 3U, 32U}) {
        CountingStages stages;
        RunBlockPipeline(stages, order.size(), threads, pool, [](std::uint64_t) {});
        // An exact count, not just a limit: with one thread a single block has to serve all 100
        // indices in turn.
        EXPECT_EQ(stages.made, std::min(threads, kMaxBlocksInFlight)) << threads << " threads";
        EXPECT_EQ(stages.written, order);
    }
}

// Blocks of which one stage fails: the allocation of the `at`-th block made
// (from 1), or the take, conversion or write of the block numbered `at`.
enum class Stage { Allocation, Take, Convert, Write };

class FailingStages : public BlockStages {
public:
    FailingStages(Stage stage, std::uint64_t at) : stage_(stage), at_(at) {}

    std::unique_ptr<PipelineBlock> MakeBlock() override
    {
        // The counter moves only in the allocation case. Increment and comparison use one atomic
        // result, so exactly one call meets at_ even if several threads allocate.
        if (stage_ == Stage::Allocation && ++allocations_ == at_) {
            throw std::bad_alloc();
        }
        return std::make_unique<Block>();
    }
    void Take(PipelineBlock& block, std::uint64_t index) override
    {
        FailAt(Stage::Take, index);
        static_cast<Block&>(block).index = index;
    }
    void Convert(PipelineBlock& block) override
    {
        FailAt(Stage::Convert, static_cast<Block&>(block).index);
    }
    void Write(PipelineBlock& block) override
    {
        // Fails before the index is recorded, so the block whose write fails doesn't appear in
        // written.
        FailAt(Stage::Write, static_cast<Block&>(block).index);
        written.push_back(static_cast<Block&>(block).index);
    }

    std::vector<std::uint64_t> written;

private:
    struct Block : PipelineBlock {
        std::uint64_t index = 0;
    };
    // Reads only members that are fixed after construction, so concurrent stages can call it
    // without a lock.
    void FailAt(Stage stage, std::uint64_t index) const
    {
        if (stage_ == stage && index == at_) {
            throw ConversionError(ConversionError::Kind::CannotRead,
                                  SystemFailure(Reason::Code::CannotRead, EIO));
        }
    }

    Stage stage_;
    std::uint64_t at_;
    std::atomic<std::uint64_t> allocations_{0};
};

// A failure in any stage ends the run with that failure, after the blocks
// before it were written in order; none is left waiting.
TEST(BlockPipelineTest, AFailureInAnyStageEndsTheRunWithIt)
{
    constexpr std::uint64_t kBlocks = 20;
    struct Case {
        Stage stage;
        std::uint64_t at;
    };
    // Take at 0 fails before anything can be written, and Write at 19 fails when no later block is
    // left to notice it.
    const Case cases[] = {{Stage::Allocation, 1}, {Stage::Allocation, 2}, {Stage::Take, 0},
                          {Stage::Take, 5},       {Stage::Convert, 5},    {Stage::Write, 5},
                          {Stage::Write, kBlocks - 1}};
    WorkerPool pool(kMaxBlocksInFlight);
    for (const std::size_t threads : {1U, 3U}) {
        for (const Case& c : cases) {
            // One thread makes a single block, so a second allocation never happens and the
            // planned failure would not occur.
            if (c.stage == Stage::Allocation && c.at > threads) {
                continue;
            }
            FailingStages stages(c.stage, c.at);
            std::string failure;
            // A run that hangs fails here rather than holding up every test.
            auto run = std::async(std::launch::async, [&] {
                // Any other exception type is kept in the future and thrown again by run.get(),
                // which fails the test.
                try {
                    RunBlockPipeline(stages, kBlocks, threads, pool, [](std::uint64_t) {});
                } catch (const ConversionError& error) {
                    failure = error.what();
                } catch (const std::bad_alloc&) {
                    failure = "bad_alloc";
                }
            });
            if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                std::fprintf(stderr, "stage %d at %llu on %zu threads: the run hangs\n",
                             static_cast<int>(c.stage), static_cast<unsigned long long>(c.at),
                             threads);
                // Leaving the scope normally would hang as well, since the destructor of a future
                // from std::async waits for its thread. _Exit runs no destructors and needn't
                // flush buffers, which is enough because stderr is unbuffered.
                std::_Exit(1);
            }
            // Waits for the thread to finish, so failure and stages.written can be read from here
            // on without a lock.
            run.get();
            const std::string where = "stage " + std::to_string(static_cast<int>(c.stage)) +
                                      " at " + std::to_string(c.at) + ", " +
                                      std::to_string(threads) + " threads";
            EXPECT_EQ(failure, c.stage == Stage::Allocation
                                   ? "bad_alloc"
                                   : Describe(SystemFailure(Reason::Code::CannotRead, EIO)))
                << where;
            // Comparing with 0, 1, 2 and so on up to the number written finds a gap, a repeat or a
            // wrong order, whatever that number is.
            std::vector<std::uint64_t> prefix(stages.written.size());
            std::iota(prefix.begin(), prefix.end(), 0);
            EXPECT_EQ(stages.written, prefix) << where;
            // A failure at index 5 leaves exactly blocks 0 to 4 written. A failed allocation
            // belongs to no index, and how many blocks the other threads finish before it isn't
            // fixed, so only the order is checked then.
            if (c.stage != Stage::Allocation) {
                EXPECT_EQ(stages.written.size(), c.at) << where;
            }
        }
    }
}

}  // namespace
}  // namespace trallix
