/*
 * Reads a file front to back through a ByteSource and turns raw bytes into header and record
 * values. The header has to be read first, as it sets the record count that the size check, the
 * error messages and the count of trailing bytes rely on. Records then come in blocks, and a
 * running total of those read places a short read within the whole file. What follows the records
 * is measured last.
 */
#include "uam/uam_reader.h"

#include "io/conversion_error.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace trallix {

namespace {

// Lowest byte first: 01 02 00 gives 1 + 2 * 256 = 513.
std::uint32_t ReadUInt24(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8U |
           static_cast<std::uint32_t>(p[2]) << 16U;
}

// Where the last record ends; a file without records may end inside its header.
std::uint64_t RecordsEnd(std::uint32_t count)
{
    // Two records must reach byte 8 + 2 * 362 = 732.
    return count == 0 ? 0 : UamRecordOffset(count);
}

}  // namespace

// The texts point into `bytes`, which must outlive the record. The northing comes first in the
// result, though the easting comes first in the file.
TWaypointRecord DecodeUamRecord(std::span<const unsigned char, kUamRecordSize> bytes)
{
    const auto text = [&bytes](std::size_t offset, std::size_t size) {
        return std::string_view(reinterpret_cast<const char*>(&bytes[offset]), size);
    };
    // 24-bit values: the high byte stays zero, so both are never negative.
    return {static_cast<std::int32_t>(ReadUInt24(&bytes[kNorthingOffset])),
            static_cast<std::int32_t>(ReadUInt24(&bytes[kEastingOffset])),
            text(kLabelOffset, kLabelSize), text(kDescriptionOffset, kDescriptionSize),
            text(kCategoryOffset, kCategorySize)};
}

UamHeader DecodeUamHeader(std::span<const unsigned char, kUamHeaderSize> bytes)
{
    UamHeader header;
    header.SignatureMatches = std::equal(kUamSignature.begin(), kUamSignature.end(), bytes.begin());
    header.RecordCount = ReadUInt24(&bytes[kRecordCountOffset]);
    return header;
}

UamReader::UamReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

// A single Read may give less than was asked for, so this goes on until `out` is full or a read
// gives 0, the end of the data. A result below the size of `out` therefore means the data ended.
std::size_t UamReader::ReadFully(std::span<unsigned char> out)
{
    std::size_t got = 0;
    while (got < out.size()) {
        const std::size_t n = source_->Read(out.subspan(got));
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

UamHeader UamReader::ReadUamHeader()
{
    // Bytes that a short file lacks count as zero: under 4 bytes there is no
    // signature, and a missing count is a count of 0.
    std::array<unsigned char, kUamHeaderSize> header{};
    ReadFully(header);
    const UamHeader result = DecodeUamHeader(header);
    recordCount_ = result.RecordCount;
    recordsRead_ = 0;
    return result;
}

void UamReader::ThrowShortFile(std::uint64_t recordBytesPresent) const
{
    // With 800 record bytes, 800 / 362 = 2 records are whole and 76 bytes are left, so the data
    // ends inside record 3. With 724 nothing is left over, and it ends before record 3.
    const auto shortRecord = recordBytesPresent / kUamRecordSize;
    Reason reason(recordBytesPresent % kUamRecordSize == 0 ? Reason::Code::EndsBeforeRecord
                                                           : Reason::Code::EndsInsideRecord);
    reason.numbers = {shortRecord + 1, recordCount_, 0};
    throw ConversionError(ConversionError::Kind::ShortFile, std::move(reason));
}

void UamReader::CheckRecordsPresent()
{
    const std::optional<std::uint64_t> size = source_->Size();
    if (size && *size < RecordsEnd(recordCount_)) {
        // A file that ends within its header has no record bytes; the subtraction would wrap
        // around there, so 0 is passed and record 1 is named.
        ThrowShortFile(*size > kUamHeaderSize ? *size - kUamHeaderSize : 0);
    }
}

void UamReader::ReadUamRecords(std::uint32_t count, std::vector<unsigned char>& into)
{
    into.resize(static_cast<std::size_t>(count) * kUamRecordSize);
    const std::size_t got = ReadFully(into);
    if (got < into.size()) {
        // Earlier blocks count too, so the record named is its place in the file, not in this
        // block. The product is taken in 64 bits because 16,777,215 records come to about 6 GB.
        ThrowShortFile(static_cast<std::uint64_t>(recordsRead_) * kUamRecordSize + got);
    }
    recordsRead_ += count;
}

std::uint64_t UamReader::BytesAfterRecords()
{
    if (const std::optional<std::uint64_t> size = source_->Size()) {
        // The header is never data after the records, not even with none.
        const std::uint64_t end =
            kUamHeaderSize + static_cast<std::uint64_t>(kUamRecordSize) * recordCount_;
        return *size > end ? *size - end : 0;
    }
    // Without a known size the rest is read and thrown away to count it. That uses up the source,
    // and records not yet read would be counted as well.
    std::uint64_t after = 0;
    std::array<unsigned char, 65536> sink{};
    for (std::size_t n = 0; (n = source_->Read(sink)) != 0;) {
        after += n;
    }
    return after;
}

UamReader OpenUamFile(const std::filesystem::path& path)
{
    return UamReader(OpenFileSource(path));
}

UamReader StandardInputUamFile()
{
    return UamReader(StandardInputSource());
}

std::optional<Reason> UamReader::UncountedDataWarning()
{
    const std::uint64_t after = BytesAfterRecords();
    // 361 bytes pass without a word, 362 give the warning.
    if (after < kUamRecordSize) {
        return std::nullopt;
    }
    Reason warning(Reason::Code::BytesAfterRecords);
    warning.numbers = {after, recordCount_, 0};
    return warning;
}

}  // namespace trallix
