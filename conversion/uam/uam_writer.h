#pragma once

#include "io/byte_sink.h"
#include "uam/uam_reader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trallix {

// One waypoint as it goes into a UAM record. Texts are Windows-1250 bytes of
// at most their field's width (kLabelSize, kDescriptionSize, kCategorySize);
// the record pads them with NUL.
struct UamWaypoint {
    std::string Label;
    std::string Description;
    std::string Category;
    std::uint32_t Northing = 0;
    std::uint32_t Easting = 0;
};

// Writes the 8-byte header: signature, 24-bit count, the unused byte zero.
// Throws std::invalid_argument for a count above kUamMaxField.
void EncodeUamHeader(std::uint32_t recordCount, std::span<unsigned char, kUamHeaderSize> out);

// Writes one 362-byte record: coordinates, texts padded with NUL, every unused
// byte zero. Throws std::invalid_argument for a coordinate above kUamMaxField
// or a text longer than its field; nothing is cut here.
void EncodeUamRecord(const UamWaypoint& waypoint, std::span<unsigned char, kUamRecordSize> out);

// The same as byte strings, for tests and small files.
std::string MakeUamHeader(std::uint32_t recordCount);
std::string MakeUamRecord(const UamWaypoint& waypoint);
// Header with the list's size and every record.
std::string MakeUamFile(const std::vector<UamWaypoint>& waypoints);

// Writes a UAM file into a sink that can go back to its start: the header's
// place first, the records in blocks, and the header's count when the last
// record is in. Or appends to a file of `appendingTo` records, the sink
// taking bytes from the end of its records: the count rewritten at the start only
// once every record added is written, so that a failure before leaves the
// records counted as they were.
class UamFileWriter {
public:
    // Throws ConversionError(CannotWrite).
    explicit UamFileWriter(ByteSink& output,
                           std::optional<std::uint32_t> appendingTo = std::nullopt);

    // Throws ConversionError(CannotWrite), or std::invalid_argument as
    // EncodeUamRecord does.
    void Add(const UamWaypoint& waypoint);
    // Writes what is left and the header; throws ConversionError(CannotWrite).
    // Appending, the header is left alone where nothing was added.
    void Finish();

    // Records added.
    std::uint64_t Records() const { return records_; }
    // Records in the file, those it held before too.
    std::uint64_t Total() const { return existing_ + records_; }

private:
    void Flush();

    ByteSink& output_;
    bool appending_;
    std::uint32_t existing_;
    std::string block_;
    std::uint64_t records_ = 0;
};

}  // namespace trallix
