#pragma once

#include "io/byte_source.h"
#include "reason/reason.h"
#include "uam/uam_format.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trallix {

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

// Decodes the 8-byte header; bytes a short file lacks are passed as zero.
UamHeader DecodeUamHeader(std::span<const unsigned char, kUamHeaderSize> bytes);

// Where record `record` (from 0) starts in the file, for readers that seek.
constexpr std::uint64_t UamRecordOffset(std::uint32_t record)
{
    return kUamHeaderSize + static_cast<std::uint64_t>(kUamRecordSize) * record;
}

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
    // After the last record: the warning of the data that follows it, where
    // that is a record's worth or more. Less is common filler; more is data
    // the header does not count, which a user should hear of.
    std::optional<Reason> UncountedDataWarning();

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
// The process's standard input, read front to back.
UamReader StandardInputUamFile();

}  // namespace trallix
