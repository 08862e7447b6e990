/*
 * Checks the bytes that the waypoint writer makes, for single headers and records and for a file
 * written through a sink. Expected bytes are laid out by hand at the format's offsets, or taken
 * from MakeUamFile once the single pieces are covered. A UamFileWriter is given its sink and the
 * number of records already there, takes waypoints through Add, and brings the header up to date
 * in Finish.
 */
#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace trallix {
namespace {

TEST(UamWriterTest, RecordHoldsFieldsAtTheirOffsetsAndZerosElsewhere)
{
    const UamWaypoint waypoint{"Most", "\xA3\xF3\x64\x9F", "Hotel", 0x123456, 0xFFFFFF};
    const std::string record = MakeUamRecord(waypoint);
    ASSERT_EQ(record.size(), kUamRecordSize);

    std::string expected(kUamRecordSize, '\0');
    expected.replace(kEastingOffset, 3, "\xFF\xFF\xFF");
    // Numbers are stored lowest byte first, so 0x123456 becomes 56 34 12. Comparing the whole
    // record also proves that the bytes between fields are zero.
    expected.replace(kNorthingOffset, 3, "\x56\x34\x12");
    expected.replace(kLabelOffset, 4, "Most");
    expected.replace(kDescriptionOffset, 4, "\xA3\xF3\x64\x9F");
    expected.replace(kCategoryOffset, 5, "Hotel");
    EXPECT_EQ(record, expected);

    const auto decoded = DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(
        reinterpret_cast<const unsigned char*>(record.data()), kUamRecordSize));
    EXPECT_EQ(decoded.Northing, 0x123456);
    EXPECT_EQ(decoded.Easting, 0xFFFFFF);
}

TEST(UamWriterTest, HeaderHasSignatureCountAndAZeroLastByte)
{
    EXPECT_EQ(MakeUamHeader(0x010203), std::string("\xBB\x22\xD5\x3F\x03\x02\x01\x00", 8));
    EXPECT_THROW(MakeUamHeader(kUamMaxField + 1), std::invalid_argument);
}

TEST(UamWriterTest, RefusesWhatTheRecordCannotHold)
{
    // Every field is filled to its limit here, and each entry of `tooBig` goes one past a single
    // limit, so a refusal can be traced to that field.
    const UamWaypoint fits{std::string(kLabelSize, 'L'), std::string(kDescriptionSize, 'D'),
                           std::string(kCategorySize, 'C'), kUamMaxField, kUamMaxField};
    EXPECT_NO_THROW(MakeUamRecord(fits));
    const UamWaypoint tooBig[] = {
        {fits.Label + "L", "", "", 0, 0},    {"", fits.Description + "D", "", 0, 0},
        {"", "", fits.Category + "C", 0, 0}, {"", "", "", kUamMaxField + 1, 0},
        {"", "", "", 0, kUamMaxField + 1},
    };
    for (const auto& waypoint : tooBig) {
        EXPECT_THROW(MakeUamRecord(waypoint), std::invalid_argument);
    }
}

// A file in memory, as the GDAL driver's sinks keep one: Write from a
// place, WriteAt anywhere in it.
class MemorySink final : public ByteSink {
public:
    MemorySink(std::string bytes, std::size_t at) : bytes_(std::move(bytes)), at_(at) {}

    void Write(std::string_view bytes) override
    {
        // Going through WriteAt puts sequential writes in the same log as placed ones. Only Write
        // moves `at_`.
        WriteAt(at_, bytes);
        at_ += bytes.size();
    }
    void WriteAt(std::uint64_t offset, std::string_view bytes) override
    {
        const auto at = static_cast<std::size_t>(offset);
        // Growing first keeps `replace` from throwing when `at` lies past the end, and makes it
        // overwrite without changing the length.
        bytes_.resize(std::max(bytes_.size(), at + bytes.size()));
        bytes_.replace(at, bytes.size(), bytes);
        writes_.push_back(at);
    }

    std::string bytes_;
    std::size_t at_;
    std::vector<std::size_t> writes_;  // where each write began
};

TEST(UamWriterTest, AppendsAfterTheRecordsAndRewritesTheCountLast)
{
    const std::vector<UamWaypoint> before{{"A", "", "", 1, 2}, {"B", "", "", 3, 4}};
    const std::vector<UamWaypoint> added{{"C", "", "", 5, 6}, {"D", "", "", 7, 8}};
    const std::string file = MakeUamFile(before);

    MemorySink sink(file, file.size());
    UamFileWriter writer(sink, 2);
    for (const UamWaypoint& waypoint : added) {
        writer.Add(waypoint);
    }
    EXPECT_EQ(writer.Total(), 4U);
    writer.Finish();
    std::vector<UamWaypoint> all = before;
    all.insert(all.end(), added.begin(), added.end());
    EXPECT_EQ(sink.bytes_, MakeUamFile(all));
    // Both added records go out in one write at the old end, then the header at 0. Until that last
    // write the header still counts the 2 old records.
    EXPECT_EQ(sink.writes_, (std::vector<std::size_t>{file.size(), 0}));

    // Nothing added: not one byte written.
    MemorySink untouched(file, file.size());
    UamFileWriter(untouched, 2).Finish();
    EXPECT_TRUE(untouched.writes_.empty());
    // A new file of none: a header that counts none.
    MemorySink empty("", 0);
    UamFileWriter(empty).Finish();
    EXPECT_EQ(empty.bytes_, MakeUamHeader(0));
}

}  // namespace
}  // namespace trallix
