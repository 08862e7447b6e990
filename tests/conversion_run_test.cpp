/*
 * Checks the conversion of UAM waypoint files to GPX, from raw bytes to the saved document. The
 * fixture writes a source file, ConvertToGpx runs on a path with a fake front end, and the tests
 * then compare the returned outcome, the calls the fake recorded and the files left in the
 * directory. One exact expected document is shared by the tests that save the fixture, so a change
 * in its output shows up in several of them. Two tests need no front end: one calls TrimBlanks
 * directly, the other compares BuildGpxDocument with a plain loop over the records.
 */
#include "conversion_run.h"

#include "conversion_error.h"
#include "grid_conversion.h"
#include "test_support.h"
#include "uam_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace trallix {
namespace {

namespace fs = std::filesystem;

// Records what the run asked of its front end.
class FakeServices : public WindowServices {
public:
    // An empty optional plays a user who cancels; a value is the path chosen.
    explicit FakeServices(std::optional<OutputTarget> answer) : answer_(std::move(answer)) {}
    void ShowNotice(std::string_view text, const std::filesystem::path&,
                    std::string_view reason) override
    {
        // Text and reason arrive as views, so they are copied into strings that can still be read
        // after the run.
        notices.emplace_back(text);
        reasons.emplace_back(reason);
    }
    void DisableConvert() override { ++disabled; }
    std::optional<OutputTarget> AskOutputPath() override
    {
        ++asked;
        return answer_;
    }
    bool ReportProgress(std::uint64_t done, std::uint64_t total) override
    {
        progress.emplace_back(done, total);
        return true;
    }

    std::vector<std::string> notices;
    std::vector<std::string> reasons;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    int disabled = 0;
    int asked = 0;

private:
    std::optional<OutputTarget> answer_;
};

// Two records with filler, blanks, Polish letters and XML characters.
std::string FixtureUam()
{
    // Field order is label, description, category, northing, easting. The blank description needs
    // an explicit length of 5, or the string would stop at its first NUL. "\x8C" stands apart from
    // "cie" because c and e are hex digits and would join the escape.
    return MakeUamFile({
        UamWaypoint{"Most", "  \xA3\xF3\x64\x9F <Rynek> & #3 ", "Hotel", 500000, 500000},
        UamWaypoint{" #1 ", std::string("  \0 \0", 5), "\x8C" "cie\xBFka", 465000, 637000},
    });
}

// Trimming comes before character replacement: " #1 " is cut to "#1", then # turns into a space,
// which leaves " 1". In the first description the characters > & # and the two spaces between them
// give the five spaces before 3. Names keep the Polish letter as UTF-8 while the type loses it,
// and both records get 0001 because their prefixes differ.
const std::string kFixtureGpx =
    testkit::kGpxHeader +
    "<wpt lat=\"52.365948\" lon=\"19.000000\">\r\n<name>Ho0001</name>\r\n"
    "<desc>Lodz  Rynek     3</desc>\r\n<sym>Dot</sym>\r\n<type>Hotel</type>\r\n"
    "<extensions>\r\n<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">\r\n"
    "<label_text>Most</label_text>\r\n</label>\r\n</extensions>\r\n</wpt>\r\n"
    "<wpt lat=\"52.034242\" lon=\"20.997836\">\r\n<name>\xC5\x9A" "c0001</name>\r\n"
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
    // Bytes must compare as unsigned: as signed chars, \xA0 and \xFF would be negative and be
    // trimmed as if below space. The last case also shows that NULs between kept bytes stay.
    const Case cases[] = {
        {"Most" + std::string(60, '\0'), "Most"},
        {" #1 ", "#1"},
        {std::string("\t\r\n \0\x1F", 6), ""},
        {"", ""},
        {"\x7F" "a b\xA0" + std::string(40, '\0'), "\x7F" "a b\xA0"},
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

    testkit::TempDir dir_;
    // Must stay declared after dir_, since members are initialised in declaration order and this
    // path is built from dir_.
    fs::path source_ = dir_ / "points.uam";
};

TEST_F(ConvertToGpxTest, BuildsAsksAndSavesTheDocument)
{
    // The answer has no extension, and the run is expected to save to points.gpx.
    FakeServices services(OutputTarget(dir_ / "points"));
    const ConversionOutcome outcome = ConvertToGpx(source_, services);
    EXPECT_EQ(outcome.status, ConversionOutcome::Status::Saved);
    EXPECT_EQ(outcome.output, dir_ / "points.gpx");
    EXPECT_EQ(outcome.waypoints, 2U);
    EXPECT_EQ(testkit::ReadFile(dir_ / "points.gpx"), kFixtureGpx);
    EXPECT_TRUE(services.notices.empty());
    EXPECT_EQ(services.asked, 1);
    EXPECT_EQ(services.disabled, 0);
}

TEST_F(ConvertToGpxTest, NamesRestartInEveryRun)
{
    // A count carried over from the first run would give Ho0002 in the second file.
    for (const char* name : {"first.gpx", "second.gpx"}) {
        FakeServices services(OutputTarget(dir_ / name));
        ConvertToGpx(source_, services);
    }
    EXPECT_EQ(testkit::ReadFile(dir_ / "first.gpx"), kFixtureGpx);
    EXPECT_EQ(testkit::ReadFile(dir_ / "second.gpx"), kFixtureGpx);
}

TEST_F(ConvertToGpxTest, OutputIgnoresADecimalCommaLocale)
{
    // Copied into a string because a later setlocale call may overwrite the buffer it returns.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "pl_PL.UTF-8"), nullptr) << "pl_PL.UTF-8 is not generated";
    const std::locale savedGlobal = std::locale::global(std::locale("pl_PL.UTF-8"));
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));

    FakeServices services(OutputTarget(dir_ / "points.gpx"));
    ConvertToGpx(source_, services);

    std::locale::global(savedGlobal);
    // Comes last because installing a named global C++ locale also sets the C locale, which would
    // undo this restore.
    std::setlocale(LC_ALL, savedC.c_str());
    EXPECT_EQ(testkit::ReadFile(dir_ / "points.gpx"), kFixtureGpx);
}

TEST_F(ConvertToGpxTest, CancellingWritesNothing)
{
    FakeServices services(std::nullopt);
    EXPECT_EQ(ConvertToGpx(source_, services).status, ConversionOutcome::Status::Cancelled);
    EXPECT_TRUE(services.notices.empty());
    // Listing the whole directory also catches a stray temporary file, not just a finished output.
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"points.uam"});
}

TEST_F(ConvertToGpxTest, AFileWithoutTheSignatureSwitchesConvertOff)
{
    // Replaces the first four bytes and keeps the length, so the signature is all that differs
    // from a valid file.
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
    // The second file stops 10 bytes into record 2; the third stops exactly on a record boundary,
    // with a header that claims far more records than follow.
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
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(services.notices, std::vector<std::string>{"Błąd Krytyczny !!!"});
        EXPECT_EQ(services.disabled, 0);
        EXPECT_EQ(services.asked, 0) << "asked for an output before the document was complete";
        EXPECT_FALSE(fs::exists(dir_ / "out.gpx"));
    }
}

TEST_F(ConvertToGpxTest, SavingOverTheSourceFailsAndKeepsIt)
{
    FakeServices services{OutputTarget(source_)};
    const ConversionOutcome outcome = ConvertToGpx(dir_ / "points.uam", services);
    EXPECT_EQ(outcome.status, ConversionOutcome::Status::Saved) << "points.uam.gpx is another file";

    // The .gpx extension is added after .uam rather than replacing it, so the output can only hit
    // the source when the source itself is named .gpx.
    testkit::WriteFile(dir_ / "in.gpx", FixtureUam());
    FakeServices again(OutputTarget(dir_ / "in.gpx"));
    EXPECT_EQ(ConvertToGpx(dir_ / "in.gpx", again).status, ConversionOutcome::Status::Failed);
    EXPECT_EQ(again.notices, std::vector<std::string>{"Błąd Krytyczny !!!"});
    EXPECT_EQ(testkit::ReadFile(dir_ / "in.gpx"), FixtureUam());
}

// The document of a large file equals one built a record at a time, in order:
// names keep counting across the blocks that are converted side by side.
TEST(BuildGpxDocumentTest, LargeFileMatchesRecordByRecordConversion)
{
    std::vector<UamWaypoint> waypoints;
    const char* categories[] = {"Hotel", "Hostel", "Restauracja", "\x8C" "luza"};
    for (std::uint32_t i = 0; i < 20000; ++i) {
        // Northings run from 150000 to 769969 and eastings stay below 870000. Hotel and Hostel
        // both begin with "Ho", so two categories draw on one prefix.
        waypoints.push_back(UamWaypoint{"L" + std::to_string(i), "Opis " + std::to_string(i * 7),
                                           categories[i % 4], 150000 + i * 31,
                                           170000 + (i * 7919) % 700000});
    }
    const std::string bytes = MakeUamFile(waypoints);
    // Only a view: bytes has to outlive both UamFile objects.
    const std::span<const unsigned char> span(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              bytes.size());

    UamFile sequential(span);
    // Holds the running counts, so each of the two conversions needs its own instance, starting
    // from zero.
    WaypointNames names;
    GpxDocument expected = BeginGpxDocument();
    const std::uint32_t count = sequential.ReadUamHeader().RecordCount;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TWaypointRecord r = sequential.ReadUamRecord(i);
        const GeographicPosition p = GridToGeographic(r.Northing, r.Easting);
        const auto text = [](const auto& field) {
            // Passes the whole fixed-size field, padding included, and trims it before replacing
            // characters.
            return PlainText(TrimBlanks({field.data(), field.size()}));
        };
        expected.AddGpxWaypoint(FormatCoordinate(p.Latitude), FormatCoordinate(p.Longitude),
                                std::string(names.NextWaypointName({r.Category.data(), 32})),
                                text(r.Description), text(r.Category), text(r.Label));
    }
    expected.EndGpxDocument();

    UamFile blocks(span);
    WaypointNames blockNames;
    const std::optional<GpxDocument> built = BuildGpxDocument(blocks, blockNames);
    // Stops the test here when there is no document, since the lines below dereference it.
    ASSERT_TRUE(built);
    EXPECT_EQ(built->WaypointCount(), 20000U);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two documents of 20000
    // waypoints.
    EXPECT_TRUE(built->Text() == expected.Text());
    // Every fourth record has this category, 20000 / 4 = 5000, so its last name must end in 5000.
    EXPECT_NE(built->Text().find("<name>\xC5\x9Al" "5000</name>"), std::string_view::npos);
}

}  // namespace
}  // namespace trallix
