#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trallix {

// The single-byte encodings a GPX may declare beyond expat's own, read alike
// on every system: one table each, made from the GNU C library's iconv
// (tools/make_single_byte_tables.py).
//
// The Unicode character of each byte of the encoding called `name` (any of
// its names, in any case), -1 where the encoding leaves the byte undefined;
// nothing for a name outside the set.
std::optional<std::array<std::int32_t, 256>> SingleByteEncoding(std::string_view name);

// The name the generator gave each encoding of the set (iconv's own), for
// checking the tables against the system.
std::vector<std::string_view> SingleByteEncodingNames();

}  // namespace trallix
