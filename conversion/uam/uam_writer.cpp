/*
 * Encodes waypoints into fixed-size records and writes them out, either as strings built whole in
 * memory or through a writer that gathers records into blocks. The encoders check each value
 * against its field and throw std::invalid_argument for one that does not fit. The writer learns
 * the number of records only as they are added, so the header is written again at the end, and
 * Finish has to be the last call.
 */
#include "uam/uam_writer.h"

#include <algorithm>
#include <stdexcept>

namespace trallix {

namespace {

void PutUInt24(unsigned char* at, std::uint32_t value, const char* what)
{
    // Without this check the bits above the 24th would be lost: 16,777,216 would be stored as 0.
    if (value > kUamMaxField) {
        throw std::invalid_argument(std::string(what) + " " + std::to_string(value) +
                                    " does not fit 24 bits");
    }
    at[0] = static_cast<unsigned char>(value & 0xFFU);
    at[1] = static_cast<unsigned char>((value >> 8U) & 0xFFU);
    at[2] = static_cast<unsigned char>((value >> 16U) & 0xFFU);
}

void PutText(unsigned char* at, std::size_t width, const std::string& text, const char* field)
{
    // A text of exactly `width` bytes fits and has no terminator. A shorter one leaves the rest of
    // its field as the caller filled it.
    if (text.size() > width) {
        throw std::invalid_argument(std::string(field) + " longer than " + std::to_string(width) +
                                    " bytes");
    }
    // From unsigned char, as the record is: std::copy from char copies a
    // byte at a time, between the same types it moves the bytes at once.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::copy(bytes, bytes + text.size(), at);
}

}  // namespace

void EncodeUamHeader(std::uint32_t recordCount, std::span<unsigned char, kUamHeaderSize> out)
{
    std::fill(out.begin(), out.end(), 0);
    std::copy(kUamSignature.begin(), kUamSignature.end(), out.begin());
    PutUInt24(&out[kRecordCountOffset], recordCount, "record count");
}

void EncodeUamRecord(const UamWaypoint& waypoint, std::span<unsigned char, kUamRecordSize> out)
{
    // Zeros go in first, as the gaps between fields and the unused ends of texts are not written
    // below; stale bytes of `out` would otherwise reach the file.
    std::fill(out.begin(), out.end(), 0);
    PutUInt24(&out[kEastingOffset], waypoint.Easting, "easting");
    PutUInt24(&out[kNorthingOffset], waypoint.Northing, "northing");
    PutText(&out[kLabelOffset], kLabelSize, waypoint.Label, "label");
    PutText(&out[kDescriptionOffset], kDescriptionSize, waypoint.Description, "description");
    PutText(&out[kCategoryOffset], kCategorySize, waypoint.Category, "category");
}

std::string MakeUamHeader(std::uint32_t recordCount)
{
    std::array<unsigned char, kUamHeaderSize> bytes{};
    EncodeUamHeader(recordCount, bytes);
    return {bytes.begin(), bytes.end()};
}

std::string MakeUamRecord(const UamWaypoint& waypoint)
{
    std::array<unsigned char, kUamRecordSize> bytes{};
    EncodeUamRecord(waypoint, bytes);
    return {bytes.begin(), bytes.end()};
}

std::string MakeUamFile(const std::vector<UamWaypoint>& waypoints)
{
    std::string file = MakeUamHeader(static_cast<std::uint32_t>(waypoints.size()));
    for (const auto& waypoint : waypoints) {
        file += MakeUamRecord(waypoint);
    }
    return file;
}

namespace {

// Records written to the output at a time.
constexpr std::size_t kFileBlockRecords = 4096;

}  // namespace

UamFileWriter::UamFileWriter(ByteSink& output, std::optional<std::uint32_t> appendingTo)
    : output_(output), appending_(appendingTo.has_value()), existing_(appendingTo.value_or(0))
{
    // A new file gets a header with a count of 0, which holds its 8 bytes so that the records
    // start behind it. When appending, the header is there already and `existing_` carries its
    // count.
    if (!appending_) {
        output_.Write(MakeUamHeader(0));
    }
}

void UamFileWriter::Add(const UamWaypoint& waypoint)
{
    // Makes room for one record at the end of the block and encodes straight into it, without a
    // copy in between.
    block_.resize(block_.size() + kUamRecordSize);
    EncodeUamRecord(waypoint, std::span<unsigned char, kUamRecordSize>(
                                  reinterpret_cast<unsigned char*>(block_.data()) + block_.size() -
                                      kUamRecordSize,
                                  kUamRecordSize));
    ++records_;
    // A full block is 4096 * 362 = 1,482,752 bytes.
    if (block_.size() >= kFileBlockRecords * kUamRecordSize) {
        Flush();
    }
}

void UamFileWriter::Flush()
{
    if (block_.empty()) {
        return;
    }
    output_.Write(block_);
    block_.clear();
}

void UamFileWriter::Finish()
{
    // The last block is usually only partly filled and is still in memory, so it goes out before
    // the header counts its records.
    Flush();
    // Nothing was added, so the count in the existing header still holds and the header is left
    // alone.
    if (appending_ && records_ == 0) {
        return;
    }
    // Appending 3 records to a file of 10 writes 13. A total above 24 bits throws while the header
    // is encoded, before this write.
    output_.WriteAt(0, MakeUamHeader(static_cast<std::uint32_t>(existing_ + records_)));
}

}  // namespace trallix
