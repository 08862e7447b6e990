#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace trallix {
namespace {

TEST(UamWriterTest, RecordHoldsFieldsAtTheirOffsetsAndZerosElsewhere)
{
    const UamWaypoint waypoint{"Most", "\xA3\xF3\x64\x9F", "Hotel", 0x123456, 0xFFFFFF};
    const std::string record = MakeUamRecord(waypoint);
    ASSERT_EQ(record.size(), kUamRecordSize);

    std::string expected(kUamRecordSize, '\0');
    expected.replace(kEastingOffset, 3, "\xFF\xFF\xFF");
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

}  // namespace
}  // namespace trallix
