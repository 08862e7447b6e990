#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace trallix {

// Layout of a UAM file: little-endian, an 8-byte header, then records of
// 362 bytes packed without gaps.
//
// Header: 0..3 signature BB 22 D5 3F, 4..6 record count (unsigned 24-bit),
// 7 unused.
// Record: 0..2 easting (unsigned 24-bit, metres), 3 unused,
// 4..6 northing (unsigned 24-bit, metres), 7..8 unused, 9..72 label,
// 73..327 description, 328..329 unused, 330..361 category.
// Texts are Windows-1250, the whole field with its filler.
inline constexpr std::size_t kUamHeaderSize = 8;
inline constexpr std::size_t kUamRecordSize = 362;
inline constexpr std::array<unsigned char, 4> kUamSignature{0xBB, 0x22, 0xD5, 0x3F};
inline constexpr std::size_t kRecordCountOffset = 4;
inline constexpr std::size_t kEastingOffset = 0;
inline constexpr std::size_t kNorthingOffset = 4;
inline constexpr std::size_t kLabelOffset = 9;
inline constexpr std::size_t kLabelSize = 64;
inline constexpr std::size_t kDescriptionOffset = 73;
inline constexpr std::size_t kDescriptionSize = 255;
inline constexpr std::size_t kCategoryOffset = 330;
inline constexpr std::size_t kCategorySize = 32;

struct TWaypointRecord {
    std::int32_t Northing = 0;
    std::int32_t Easting = 0;
    std::array<char, kLabelSize> Label{};
    std::array<char, kDescriptionSize> Description{};
    std::array<char, kCategorySize> Category{};
};

struct UamHeader {
    bool SignatureMatches = false;
    std::uint32_t RecordCount = 0;
};

// Decodes one record from its 362 bytes.
TWaypointRecord DecodeUamRecord(std::span<const unsigned char, kUamRecordSize> bytes);

// Where a reader's bytes come from: a file, or memory (tests, fuzzing).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills out from offset on; returns how many bytes there were, fewer only
    // at the end of the data. Throws ConversionError when the read fails.
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<unsigned char> out) = 0;
    virtual std::uint64_t Size() = 0;
};

// Reads a UAM file: the header, then records in rising order. Records are
// fetched in large blocks, so asking for them one at a time stays cheap.
class UamFile {
public:
    explicit UamFile(std::unique_ptr<ByteSource> source);
    // Reads from memory that must outlive the reader.
    explicit UamFile(std::span<const unsigned char> bytes);

    UamHeader ReadUamHeader();

    // Record i of RecordCount; throws ConversionError(ShortFile) when the
    // file does not hold it completely.
    TWaypointRecord ReadUamRecord(std::uint32_t i);

    // Records first .. first + count - 1 as their raw bytes, in one read;
    // throws ConversionError(ShortFile) when the file does not hold them all.
    void ReadUamRecords(std::uint32_t first, std::uint32_t count, std::vector<unsigned char>& into);

    // How many records the data could hold: a bound for what RecordCount claims.
    std::uint64_t CompleteRecordsInFile();

private:
    std::unique_ptr<ByteSource> source_;
    std::uint32_t recordCount_ = 0;
    std::vector<unsigned char> block_;
    std::uint32_t blockFirst_ = 0;
    std::uint32_t blockRecords_ = 0;
};

// Opens an existing file for reading; throws ConversionError(CannotOpen).
UamFile OpenUamFile(const std::filesystem::path& path);

}  // namespace trallix
