#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// The largest value of the 24-bit fields: the record count, and the easting
// and northing in metres.
inline constexpr std::uint32_t kUamMaxField = 0xFFFFFF;

}  // namespace trallix
