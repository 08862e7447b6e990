/*
 * Reads waypoint files built in memory or on disk and checks what comes back: a header with a
 * signature and a record count, then fixed-size records fetched by zero-based index. The usual
 * path is to build the bytes with the writer's functions, open a UamFile over them, read the
 * header and then ask for records. Numbers in the file are 24 bits wide with the lowest byte
 * first. Failures arrive as ConversionError, whose kind or text is compared.
 */
#include "uam_file.h"

#include "conversion_error.h"
#include "test_support.h"
#include "uam_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>

namespace trallix {
namespace {

// The span borrows the string's storage, so the string must stay alive and unchanged while the
// span is in use.
std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

UamHeader HeaderOf(const std::string& bytes)
{
    UamFile file(Bytes(bytes));
    return file.ReadUamHeader();
}

TEST(UamHeaderTest, AcceptsOnlyTheFullSignature)
{
    const std::string good = MakeUamHeader(2);
    EXPECT_TRUE(HeaderOf(good).SignatureMatches);
    // Every round starts from a fresh copy of `good`, so one signature byte at a time is wrong.
    // XOR with 1 changes a byte whatever its value.
    for (std::size_t i = 0; i < 4; ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        EXPECT_FALSE(HeaderOf(bad).SignatureMatches) << "byte " << i;
    }
}

TEST(UamHeaderTest, CountIsTwentyFourBitsAndIgnoresByteSeven)
{
    // The explicit length keeps the zero bytes, which would end a C string. Bytes 4 to 6 are 05 00
    // 00, so the count is 5; with byte 7 taken in as well it would be 0xFF000005.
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
    // A short header is not an error. With three bytes the fourth counts as 0 instead of 0x3F, so
    // the signature fails; 01 01 gives 1 + 256 = 257.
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

// 20 A1 07, lowest byte first, is 0x07A120 or 500000. The description starts at byte 73, so its
// index 254 is byte 327, right before the X at 328.
TEST(UamRecordTest, DecodesEveryFieldAtItsOffset)
{
    std::string record(kUamRecordSize, '\0');
    record.replace(0, 8, "\xFF\xFF\xFF\x7E\x20\xA1\x07\x99", 8);  // bytes 3 and 7 are unused
    record.replace(9, 4, "Most");
    record.replace(73, 7, std::string("Opis\0ok", 7));
    record.replace(330, 5, "Hotel");
    record[328] = 'X';  // unused bytes around the texts stay out of them
    record[329] = 'Y';
    const TWaypointRecord decoded =
        DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(Bytes(record).first<kUamRecordSize>()));
    EXPECT_EQ(decoded.Easting, 16777215);
    EXPECT_EQ(decoded.Northing, 0x07A120);
    EXPECT_EQ(std::string(decoded.Label.data(), 64), "Most" + std::string(60, '\0'));
    EXPECT_EQ(std::string(decoded.Description.data(), 7), std::string("Opis\0ok", 7));
    EXPECT_EQ(decoded.Description[254], '\0');
    EXPECT_EQ(std::string(decoded.Category.data(), 32), "Hotel" + std::string(27, '\0'));
}

TEST(UamRecordTest, ReadsManyRecordsInOrderAcrossReadBlocks)
{
    constexpr std::uint32_t kCount = 9000;  // more than one read block
    std::string bytes = MakeUamHeader(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // UamWaypoint takes northing before easting, although the record stores easting first.
        // Both values follow from i, so a skipped or repeated record shows.
        bytes += MakeUamRecord(UamWaypoint{"L" + std::to_string(i), "", "C", i, kCount - i});
    }
    UamFile file(Bytes(bytes));
    ASSERT_EQ(file.ReadUamHeader().RecordCount, kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        const TWaypointRecord record = file.ReadUamRecord(i);
        ASSERT_EQ(record.Northing, static_cast<std::int32_t>(i));
        ASSERT_EQ(record.Easting, static_cast<std::int32_t>(kCount - i));
    }
}

TEST(UamRecordTest, AMissingOrPartRecordIsAFailureNamingIt)
{
    const std::string record = MakeUamRecord(UamWaypoint{"a", "b", "c", 1, 2});
    struct Case {
        std::string bytes;
        std::uint32_t failing;
        std::string reason;
    };
    // Indexes count from 0, messages from 1. A record has 362 bytes, so the first file is 8 + 362
    // + 100 bytes long and record 2 has begun; the second stops at 370, where record 2 would
    // start.
    const Case cases[] = {
        {MakeUamHeader(3) + record + record.substr(0, 100), 1, "file ends inside record 2 of 3"},
        {MakeUamHeader(3) + record, 1, "file ends before record 2 of 3"},
        {MakeUamHeader(1) + record.substr(0, 361), 0, "file ends inside record 1 of 1"},
    };
    for (const Case& c : cases) {
        UamFile file(Bytes(c.bytes));
        file.ReadUamHeader();
        for (std::uint32_t i = 0; i < c.failing; ++i) {
            EXPECT_NO_THROW(file.ReadUamRecord(i));
        }
        try {
            file.ReadUamRecord(c.failing);
            ADD_FAILURE() << "no failure for " << c.reason;
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.kind(), ConversionError::Kind::ShortFile);
            EXPECT_EQ(std::string(error.what()), c.reason);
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

TEST(UamFileTest, ReadsRecordsBeyondTwoGigabytes)
{
    // A sparse file: only the header and one far record take disk space.
    testkit::TempDir dir;
    constexpr std::uint32_t kIndex = 6'000'000;  // starts near 2.17e9, past 2^31
    // Widening the record size first makes the product 64 bits wide: 8 + 362 * 6,000,000 =
    // 2,172,000,008, more than a signed 32-bit offset can hold.
    const std::uint64_t offset = kUamHeaderSize + std::uint64_t{kUamRecordSize} * kIndex;
    ASSERT_GT(offset, std::uint64_t{1} << 31U);
    {
        std::FILE* out = std::fopen((dir / "big.uam").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const std::string header = MakeUamHeader(kIndex + 1);
        const std::string record = MakeUamRecord(UamWaypoint{"far", "", "X", 123456, 654321});
        std::fwrite(header.data(), 1, header.size(), out);
        // Writing after a seek past the end leaves a hole that reads as zeros. The file must be
        // closed before it is opened again below, since closing flushes the buffered record.
        ASSERT_EQ(fseeko(out, static_cast<off_t>(offset), SEEK_SET), 0);
        std::fwrite(record.data(), 1, record.size(), out);
        ASSERT_EQ(std::fclose(out), 0);
    }
    UamFile file = OpenUamFile(dir / "big.uam");
    ASSERT_EQ(file.ReadUamHeader().RecordCount, kIndex + 1);
    const TWaypointRecord record = file.ReadUamRecord(kIndex);
    EXPECT_EQ(record.Northing, 123456);
    EXPECT_EQ(record.Easting, 654321);
    EXPECT_EQ(std::string(record.Label.data(), 3), "far");
}

}  // namespace
}  // namespace trallix
