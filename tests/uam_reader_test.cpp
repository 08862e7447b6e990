/*
 * Drives a reader that goes through a waypoint file from front to back in blocks of records, with
 * byte sources that either know their size or, like a pipe, do not. The order of calls is the
 * header first, then the optional check that the records are present, then blocks of records, and
 * last the count of bytes left over. Many cases run once with each kind of source, because the
 * same failure is found by arithmetic on the size in one and by reaching the end in the other, and
 * the message must not differ.
 */
#include "uam/uam_reader.h"

#include "io/conversion_error.h"
#include "test_support.h"
#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trallix {
namespace {

std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The reader owns the source through the unique_ptr, but the source is given just a view of
// `bytes`, so callers keep the string alive for as long as they use the reader.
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
        // The XOR promotes the char to int, hence the cast back. Changing the lowest bit is the
        // smallest change a signature check can miss.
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
    // Where the header breaks off, the absent bytes act as zeros: four bytes give a valid
    // signature with a count of 0, and a fifth byte of 07 gives 7, not a failure.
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
    // The category starts at byte 330, so X and Y fill the two bytes between the description's end
    // at 327 and it. A text decoded from a wrong offset or with a wrong length would pick one of
    // them up.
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
    // The sizes add up to the 9 records of the file. `block` is reused while the size goes from 4
    // to 1 and back, so the size check below catches records left over from a larger block, and
    // `next` runs on across blocks to show that none is lost at a border.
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
    // In the last case the header itself is cut after its first count byte. The count still reads
    // as 2, so the failure is reported for record 1 and not for the header.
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
                // With a known size this call has to throw. Otherwise it returns, and the reads
                // below meet the end: in the second case the first read takes record 1 and the
                // next one, asking for 2 more, finds nothing and names record 2.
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
    // 5000 is more than a dozen records' worth of bytes, yet the header counts one, so they are
    // surplus and not records. With no known size there is no total to subtract from, and the
    // answer must be the same.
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

// A file of the most records a header counts, 16,777,215: over 6 GB, where
// offsets no longer fit in 32 bits. Only the header and the last record are
// real bytes; the rest is claimed and left unwritten, so that reading it all
// takes milliseconds.
class ClaimedSource : public ByteSource {
public:
    // `end`: bytes after the last record's end, or missing before it if negative.
    // A negative end, made unsigned, subtracts in the sum's modular arithmetic.
    ClaimedSource(std::int64_t end, bool sizeKnown)
        : size_(kLastAt + kUamRecordSize + static_cast<std::uint64_t>(end)), sizeKnown_(sizeKnown)
    {
    }
    std::size_t Read(std::span<unsigned char> out) override
    {
        // `n` is capped at what is left, so `at_` cannot pass `size_` and the subtraction cannot
        // wrap. At the end `n` is 0, which tells the reader that no more bytes follow.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - at_));
        // Both calls must come before `at_` moves, since Place takes `at_` as the file offset of
        // the first byte of `out`. Bytes outside the header and the last record keep whatever the
        // buffer held.
        Place(header_, 0, out.first(n));
        Place(last_, kLastAt, out.first(n));
        at_ += n;
        return n;
    }
    std::optional<std::uint64_t> Size() override
    {
        return sizeKnown_ ? std::optional(size_) : std::nullopt;
    }
    std::optional<platform::FileIdentity> Identity() override { return std::nullopt; }
    void Rewind() override { at_ = 0; }

    // The last record has index 16,777,214, so it starts at 8 + 362 * 16,777,214 = 6,073,351,476.
    // The product is taken in 64 bits, as it is past 2^32.
    static constexpr std::uint64_t kLastAt =
        kUamHeaderSize + std::uint64_t{kUamRecordSize} * (kUamMaxField - 1);

private:
    // Copies what of `bytes`, which lie at `offset` of the file, falls in `out`.
    void Place(const std::string& bytes, std::uint64_t offset, std::span<unsigned char> out) const
    {
        // The range from `from` to `to` is the overlap of the stored bytes with the part of the
        // file being read. Without an overlap `from` is not below `to` and the loop does not run;
        // a record split over two reads gets its share copied in each.
        const std::uint64_t from = std::max(offset, at_);
        const std::uint64_t to = std::min(offset + bytes.size(), at_ + out.size());
        for (std::uint64_t i = from; i < to; ++i) {
            out[i - at_] = static_cast<unsigned char>(bytes[i - offset]);
        }
    }

    const std::string header_ = MakeUamHeader(kUamMaxField);
    const std::string last_ = MakeUamRecord(UamWaypoint{"far", "", "X", 123456, 654321});
    const std::uint64_t size_;
    const bool sizeKnown_;
    // Offset in the claimed file of the next byte to be read, at most `size_`.
    std::uint64_t at_ = 0;
};

// Reads every record of `reader` in blocks; the last one's label and position.
std::string ReadToTheLastRecord(UamReader& reader)
{
    std::vector<unsigned char> block;
    for (std::uint32_t left = kUamMaxField; left > 0;) {
        // 16,777,215 is one less than 8192 * 2048, so the final block holds 2047 records and is
        // shorter than the others. The last record is therefore taken from the end of the block,
        // not from a fixed place in it.
        const std::uint32_t n = std::min<std::uint32_t>(left, 2048);
        reader.ReadUamRecords(n, block);
        left -= n;
    }
    const TWaypointRecord last =
        DecodeUamRecord(std::span<const unsigned char>(block).last<kUamRecordSize>());
    return std::string(last.Label.substr(0, 3)) + " " + std::to_string(last.Northing) + " " +
           std::to_string(last.Easting);
}

TEST(UamRecordTest, OffsetsBeyondFourGigabytesAddUp)
{
    for (const bool sizeKnown : {true, false}) {
        UamReader reader(std::make_unique<ClaimedSource>(5000, sizeKnown));
        ASSERT_EQ(reader.ReadUamHeader().RecordCount, kUamMaxField);
        // For a source of unknown size this has to pass without a verdict; for a known one it
        // compares sizes above 2^32, where a 32-bit sum would wrap and report a short file.
        reader.CheckRecordsPresent();
        EXPECT_EQ(ReadToTheLastRecord(reader), "far 123456 654321") << "size known: " << sizeKnown;
        EXPECT_EQ(reader.BytesAfterRecords(), 5000U) << "size known: " << sizeKnown;
    }
    struct Case {
        std::int64_t end;
        std::string reason;
    };
    // One byte short leaves the last record begun; one whole record short ends right before it.
    // With two records and 7 bytes gone, records up to 16777212 are whole and 16777213 lacks its
    // last 7 bytes.
    const Case cases[] = {
        {-1, "file ends inside record 16777215 of 16777215"},
        {-static_cast<std::int64_t>(kUamRecordSize),
         "file ends before record 16777215 of 16777215"},
        {-2 * static_cast<std::int64_t>(kUamRecordSize) - 7,
         "file ends inside record 16777213 of 16777215"},
    };
    for (const Case& c : cases) {
        for (const bool sizeKnown : {true, false}) {
            UamReader reader(std::make_unique<ClaimedSource>(c.end, sizeKnown));
            reader.ReadUamHeader();
            // One sequence serves both sources: the check throws if the size is known, and
            // otherwise the reads go on until the source runs dry.
            EXPECT_EQ(testkit::ReasonOf([&] {
                          reader.CheckRecordsPresent();
                          ReadToTheLastRecord(reader);
                      }),
                      c.reason)
                << "size known: " << sizeKnown;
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
    // On Linux a folder can be opened for reading and fails at the first read, so a successful
    // open alone does not prove that the path is a file.
    try {
        OpenUamFile(dir.path());
        ADD_FAILURE() << "opened a folder";
    } catch (const ConversionError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot open: Is a directory");
    }
}

}  // namespace
}  // namespace trallix
