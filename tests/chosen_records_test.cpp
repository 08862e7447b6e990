/*
 * Checks SaveChosenRecords against results reached another way. The fixture writes a small UAM
 * source file and keeps its records in memory, so a test can assemble the expected UAM bytes
 * itself or get the expected GPX by running ConvertToGpx on a file of just the chosen records.
 * Outputs are compared byte for byte. Further tests cover a source of several blocks, record
 * numbers that must be refused, and a source without the signature.
 */
#include "run/chosen_records.h"

#include "run/uam_to_gpx.h"
#include "test_support.h"
#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trallix {
namespace {

namespace fs = std::filesystem;

using testkit::FakeServices;

class SaveChosenRecordsTest : public ::testing::Test {
protected:
    // The literal after \x8C is split because c is a hex digit and would otherwise be read as part
    // of the escape; \x64 is written out after \xF3 for the same reason.
    void SetUp() override
    {
        // Same categories, so that names count on across the records left
        // out; one record with bytes in its unused fields, which are kept.
        records_ = {
            MakeUamRecord({"Wawel", "Zamek", "Zabytek", 244000, 567000}),
            MakeUamRecord({"Sukiennice", "Rynek", "Zabytek", 244100, 566900}),
            MakeUamRecord({"Kopiec", "Kraka", "Zabytek", 242000, 568000}),
            MakeUamRecord({"\xA3\xF3\x64\x9F", "Manufaktura",
                           "\x8C"
                           "cie\xBFka",
                           466000, 531000}),
            MakeUamRecord({"Most", "<Rynek> & #3", "Zabytek", 500000, 500000}),
        };
        // Both offsets count from the start of the record. The patch comes before the file is
        // assembled, so the source and UamOf carry the same bytes.
        records_[1][3] = '\x7F';
        records_[1][329] = '\x01';
        std::string file = MakeUamHeader(static_cast<std::uint32_t>(records_.size()));
        for (const std::string& record : records_) {
            file += record;
        }
        testkit::WriteFile(source_, file);
    }

    // What the converters make of a UAM file holding only those records.
    std::string UamOf(const std::vector<std::uint32_t>& chosen) const
    {
        std::string file = MakeUamHeader(static_cast<std::uint32_t>(chosen.size()));
        for (const std::uint32_t record : chosen) {
            file += records_[record];
        }
        return file;
    }
    // The chosen records are converted as a complete file, so any numbering in names starts afresh
    // among them, and SaveChosenRecords has to match that.
    std::string GpxOf(const std::vector<std::uint32_t>& chosen, const ConversionOptions& options)
    {
        testkit::WriteFile(dir_ / "part.uam", UamOf(chosen));
        FakeServices services(OutputTarget(dir_ / "part.gpx"));
        EXPECT_EQ(ConvertToGpx(dir_ / "part.uam", services, options).status,
                  ConversionOutcome::Status::Saved);
        return testkit::ReadFile(dir_ / "part.gpx");
    }

    // Must stay declared before source_, whose initializer uses it.
    testkit::TempDir dir_;
    fs::path source_ = dir_ / "points.uam";
    std::vector<std::string> records_;
};

TEST_F(SaveChosenRecordsTest, SavesTheRecordsAsAUamFileOfTheirOwnAndItsGpx)
{
    ConversionOptions utf8Labels;
    utf8Labels.texts = TextForm::Utf8;
    utf8Labels.labelNames = true;
    struct Case {
        std::vector<std::uint32_t> chosen;
        ConversionOptions options;
    };
    // The last case chooses nothing and must still save: a bare header with count 0, and the GPX
    // of an empty file.
    const std::vector<Case> cases = {
        {{0, 1, 2, 3, 4}, {}}, {{1, 2, 4}, {}}, {{2, 4}, utf8Labels}, {{3}, {}}, {{}, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(::testing::PrintToString(each.chosen));
        FakeServices uamServices(OutputTarget(dir_ / "chosen.uam"));
        const ConversionOutcome uam =
            SaveChosenRecords(source_, each.chosen, ChosenForm::Uam, uamServices, each.options);
        EXPECT_EQ(uam.status, ConversionOutcome::Status::Saved);
        EXPECT_EQ(uam.waypoints, each.chosen.size());
        // UamOf takes no options, so the utf8Labels case also requires that they leave the UAM
        // bytes unchanged.
        EXPECT_EQ(testkit::ReadFile(dir_ / "chosen.uam"), UamOf(each.chosen));

        FakeServices gpxServices(OutputTarget(dir_ / "chosen.gpx"));
        const ConversionOutcome gpx =
            SaveChosenRecords(source_, each.chosen, ChosenForm::Gpx, gpxServices, each.options);
        EXPECT_EQ(gpx.status, ConversionOutcome::Status::Saved);
        EXPECT_EQ(testkit::ReadFile(dir_ / "chosen.gpx"), GpxOf(each.chosen, each.options));
    }
}

TEST_F(SaveChosenRecordsTest, ReadsAFileOfManyBlocksInBoundedRuns)
{
    // Runs longer than a block, and gaps longer than one, both ways.
    const std::uint32_t count = 3 * kBlockRecords + 7;
    std::string file = MakeUamHeader(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Label and easting both vary with i, so a record that is swapped, repeated or skipped
        // changes the bytes.
        file += MakeUamRecord({"P" + std::to_string(i), "", "Punkt", 200000 + i, 500000});
    }
    testkit::WriteFile(source_, file);
    std::vector<std::uint32_t> chosen;
    std::string expected;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first run is one block and five records long. In the tail, multiples of 3 are left
        // out, which gives runs of at most two records.
        if (i < kBlockRecords + 5 || (i > 2 * kBlockRecords + 3 && i % 3 != 0)) {
            chosen.push_back(i);
            expected += file.substr(UamRecordOffset(i), kUamRecordSize);
        }
    }
    FakeServices services(OutputTarget(dir_ / "chosen.uam"));
    EXPECT_EQ(SaveChosenRecords(source_, chosen, ChosenForm::Uam, services).status,
              ConversionOutcome::Status::Saved);
    EXPECT_EQ(testkit::ReadFile(dir_ / "chosen.uam"),
              MakeUamHeader(static_cast<std::uint32_t>(chosen.size())) + expected);
}

TEST_F(SaveChosenRecordsTest, RefusesNumbersOutOfOrderOrBeyondTheFile)
{
    // Descending, repeated, and past the end: the source holds five records, numbered 0 to 4. In
    // the last list record 0 is valid, yet nothing may be left of it.
    for (const std::vector<std::uint32_t>& chosen :
         {std::vector<std::uint32_t>{2, 1}, {1, 1}, {0, 5}}) {
        SCOPED_TRACE(::testing::PrintToString(chosen));
        FakeServices services(OutputTarget(dir_ / "chosen.uam"));
        EXPECT_EQ(SaveChosenRecords(source_, chosen, ChosenForm::Uam, services).status,
                  ConversionOutcome::Status::Failed);
        EXPECT_FALSE(fs::exists(dir_ / "chosen.uam"));
    }
}

TEST_F(SaveChosenRecordsTest, AFileWithoutTheSignatureIsTheWrongFormat)
{
    // 400 bytes exceed a header and one record (8 + 362 = 370), so the file is not too short for
    // record 0 and the signature alone decides.
    testkit::WriteFile(source_, std::string(400, 'x'));
    FakeServices services(OutputTarget(dir_ / "chosen.gpx"));
    EXPECT_EQ(
        SaveChosenRecords(source_, std::vector<std::uint32_t>{0}, ChosenForm::Gpx, services).status,
        ConversionOutcome::Status::WrongFormat);
    EXPECT_EQ(services.asked, 0);
}

}  // namespace
}  // namespace trallix
