#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/platform.h"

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

// One decoded record. Its texts are the whole fields, filler and all, left
// where they lie: a record is valid as long as the bytes it was decoded from.
struct TWaypointRecord {
    std::int32_t Northing = 0;
    std::int32_t Easting = 0;
    std::string_view Label;        // kLabelSize bytes
    std::string_view Description;  // kDescriptionSize bytes
    std::string_view Category;     // kCategorySize bytes
};

struct UamHeader {
    bool SignatureMatches = false;
    std::uint32_t RecordCount = 0;
};

// Decodes one record from its 362 bytes.
TWaypointRecord DecodeUamRecord(std::span<const unsigned char, kUamRecordSize> bytes);

// Where a reader's bytes come from, front to back: a file, standard input,
// or memory (tests, fuzzing).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to out.size() bytes; 0 only at the end of the data. Throws
    // ConversionError(CannotRead).
    virtual std::size_t Read(std::span<unsigned char> out) = 0;
    // The size of the whole data, where it is known before reading it.
    virtual std::optional<std::uint64_t> Size() = 0;
    // The file read, so that it is never written over; nothing for memory.
    virtual std::optional<platform::FileIdentity> Identity() = 0;
};

class MemorySource : public ByteSource {
public:
    // Bytes that outlive the source; `sizeKnown` false reads them as a pipe.
    explicit MemorySource(std::span<const unsigned char> bytes, bool sizeKnown = true)
        : bytes_(bytes), size_(bytes.size()), sizeKnown_(sizeKnown)
    {
    }
    std::size_t Read(std::span<unsigned char> out) override;
    std::optional<std::uint64_t> Size() override;
    std::optional<platform::FileIdentity> Identity() override { return std::nullopt; }

private:
    std::span<const unsigned char> bytes_;  // what is still to be read
    std::size_t size_;
    bool sizeKnown_;
};

// Reads a UAM file front to back: the header, then records in blocks.
// Memory follows the blocks asked for, never what the header claims.
class UamReader {
public:
    explicit UamReader(std::unique_ptr<ByteSource> source);

    UamHeader ReadUamHeader();

    // Where the size is known, fails now (ConversionError(ShortFile), "file
    // ends inside record N of M") unless the data holds every record the
    // header counts; elsewhere a short file fails when its end is read.
    void CheckRecordsPresent();

    // The next `count` records' raw bytes into `into`; throws
    // ConversionError(ShortFile) naming the record in which the data ends.
    void ReadUamRecords(std::uint32_t count, std::vector<unsigned char>& into);

    // After the last record: how many bytes follow it.
    std::uint64_t BytesAfterRecords();

    std::optional<platform::FileIdentity> Identity() { return source_->Identity(); }

private:
    std::size_t ReadFully(std::span<unsigned char> out);
    [[noreturn]] void ThrowShortFile(std::uint64_t recordBytesPresent) const;

    std::unique_ptr<ByteSource> source_;
    std::uint32_t recordCount_ = 0;
    std::uint32_t recordsRead_ = 0;
};

// Opens an existing file for reading; throws ConversionError(CannotOpen).
UamReader OpenUamFile(const std::filesystem::path& path);
// The same bytes for other readers: an existing file (ConversionError(CannotOpen)
// when it cannot be opened), or standard input.
std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path);
std::unique_ptr<ByteSource> StandardInputSource();
// The process's standard input, read front to back.
UamReader StandardInputUamFile();

}  // namespace trallix
