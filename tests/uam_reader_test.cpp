#include "uam/uam_reader.h"

#include "io/conversion_error.h"
#include "test_support.h"
#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace trallix {
namespace {

std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

UamReader MemoryReader(const std::string& bytes, bool sizeKnown = true)
{
    return UamReader(std::make_unique<MemorySource>(Bytes(bytes), sizeKnown));
}

UamHeader HeaderOf(const std::string& bytes)
{
    return MemoryReader(bytes).ReadUamHeader();
}

TEST(UamHeaderTest, AcceptsOnlyTheFullSignature)
{
    const std::string good = MakeUamHeader(2);
    EXPECT_TRUE(HeaderOf(good).SignatureMatches);
    for (std::size_t i = 0; i < 4; ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        EXPECT_FALSE(HeaderOf(bad).SignatureMatches) << "byte " << i;
    }
}

TEST(UamHeaderTest, CountIsTwentyFourBitsAndIgnoresByteSeven)
{
    EXPECT_EQ(HeaderOf(std::string("\xBB\x22\xD5\x3F\x05\x00\x00\xFF", 8)).RecordCount, 5U);
    EXPECT_EQ(HeaderOf(std::string("\xBB\x22\xD5\x3F\xFF\xFF\xFF\x00", 8)).RecordCount, 16777215U);
}

TEST(UamHeaderTest, ShortFilesCountMissingBytesAsZero)
{
    struct Case {
        std::string bytes;
        bool signature;
        std::uint32_t count;
    };
    const Case cases[] = {
        {"", false, 0},
        {std::string("\xBB\x22\xD5", 3), false, 0},
        {std::string("\xBB\x22\xD5\x3F", 4), true, 0},
        {std::string("\xBB\x22\xD5\x3F\x07", 5), true, 7},
        {std::string("\xBB\x22\xD5\x3F\x01\x01", 6), true, 257},
    };
    for (const Case& c : cases) {
        const UamHeader header = HeaderOf(c.bytes);
        EXPECT_EQ(header.SignatureMatches, c.signature) << c.bytes.size() << " bytes";
        EXPECT_EQ(header.RecordCount, c.count) << c.bytes.size() << " bytes";
    }
}

TEST(UamRecordTest, DecodesEveryFieldAtItsOffset)
{
    std::string record(kUamRecordSize, '\0');
    record.replace(0, 8, "\xFF\xFF\xFF\x7E\x20\xA1\x07\x99", 8);  // bytes 3 and 7 are unused
    record.replace(9, 4, "Most");
    record.replace(73, 7, std::string("Opis\0ok", 7));
    record.replace(330, 5, "Hotel");
    record[328] = 'X';  // unused bytes around the texts stay out of them
    record[329] = 'Y';
    const TWaypointRecord decoded = DecodeUamRecord(
        std::span<const unsigned char, kUamRecordSize>(Bytes(record).first<kUamRecordSize>()));
    EXPECT_EQ(decoded.Easting, 16777215);
    EXPECT_EQ(decoded.Northing, 0x07A120);
    EXPECT_EQ(std::string(decoded.Label.data(), 64), "Most" + std::string(60, '\0'));
    EXPECT_EQ(std::string(decoded.Description.data(), 7), std::string("Opis\0ok", 7));
    EXPECT_EQ(decoded.Description[254], '\0');
    EXPECT_EQ(std::string(decoded.Category.data(), 32), "Hotel" + std::string(27, '\0'));
}

TEST(UamRecordTest, ReadsBlocksInOrder)
{
    constexpr std::uint32_t kCount = 9;
    std::string bytes = MakeUamHeader(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        bytes += MakeUamRecord(UamWaypoint{"L" + std::to_string(i), "", "C", i, kCount - i});
    }
    UamReader reader = MemoryReader(bytes, false);
    ASSERT_EQ(reader.ReadUamHeader().RecordCount, kCount);
    std::vector<unsigned char> block;
    std::uint32_t next = 0;
    for (const std::uint32_t size : {4U, 1U, 4U}) {
        reader.ReadUamRecords(size, block);
        ASSERT_EQ(block.size(), size * kUamRecordSize);
        for (std::uint32_t r = 0; r < size; ++r, ++next) {
            const TWaypointRecord record =
                DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(
                    &block[r * kUamRecordSize], kUamRecordSize));
            EXPECT_EQ(record.Northing, static_cast<std::int32_t>(next));
            EXPECT_EQ(record.Easting, static_cast<std::int32_t>(kCount - next));
        }
    }
    EXPECT_EQ(reader.BytesAfterRecords(), 0U);
}

// A short file fails before anything is read where its size is known, and
// when its end is reached where it is not (a pipe); both name the record.
TEST(UamRecordTest, AMissingOrPartRecordIsAFailureNamingIt)
{
    const std::string record = MakeUamRecord(UamWaypoint{"a", "b", "c", 1, 2});
    struct Case {
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {MakeUamHeader(3) + record + record.substr(0, 100), "file ends inside record 2 of 3"},
        {MakeUamHeader(3) + record, "file ends before record 2 of 3"},
        {MakeUamHeader(1) + record.substr(0, 361), "file ends inside record 1 of 1"},
        {std::string("\xBB\x22\xD5\x3F\x02", 5), "file ends before record 1 of 2"},
    };
    for (const Case& c : cases) {
        for (const bool sizeKnown : {true, false}) {
            UamReader reader = MemoryReader(c.bytes, sizeKnown);
            const std::uint32_t count = reader.ReadUamHeader().RecordCount;
            std::vector<unsigned char> block;
            try {
                reader.CheckRecordsPresent();
                ASSERT_FALSE(sizeKnown) << "a file of known size passed the check: " << c.reason;
                reader.ReadUamRecords(1, block);
                reader.ReadUamRecords(count - 1, block);
                ADD_FAILURE() << "no failure for " << c.reason;
            } catch (const ConversionError& error) {
                EXPECT_EQ(error.kind(), ConversionError::Kind::ShortFile);
                EXPECT_EQ(std::string(error.what()), c.reason) << "size known: " << sizeKnown;
            }
        }
    }
}

TEST(UamRecordTest, CountsTheBytesAfterTheLastRecord)
{
    const std::string file = MakeUamHeader(1) + MakeUamRecord(UamWaypoint{"a", "b", "c", 1, 2});
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
        for (const bool sizeKnown : {true, false}) {
            const std::string bytes = file + std::string(extra, 'x');
            UamReader reader = MemoryReader(bytes, sizeKnown);
            reader.ReadUamHeader();
            std::vector<unsigned char> block;
            reader.ReadUamRecords(1, block);
            EXPECT_EQ(reader.BytesAfterRecords(), extra);
        }
    }
}

TEST(UamFileTest, OpenFailuresCarryTheirReason)
{
    testkit::TempDir dir;
    try {
        OpenUamFile(dir / "missing.uam");
        ADD_FAILURE() << "opened a missing file";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.kind(), ConversionError::Kind::CannotOpen);
        EXPECT_EQ(std::string(error.what()), "cannot open: No such file or directory");
    }
    try {
        OpenUamFile(dir.path());
        ADD_FAILURE() << "opened a folder";
    } catch (const ConversionError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot open: Is a directory");
    }
}

}  // namespace
}  // namespace trallix
