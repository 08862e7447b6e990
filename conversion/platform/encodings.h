#pragma once

// The single-byte encodings the system knows, for the GPX reader's
// declared encodings beyond its own tables. A side per system:
// encodings_posix.cpp (iconv), encodings_windows.cpp (the code pages) and
// encodings_web.cpp (none).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace trallix::platform {

// How the system reads the single-byte encoding called `name` (iconv's
// names on POSIX, those of the code pages on Windows): the Unicode
// character of each byte, -1 where the encoding leaves the byte undefined.
// Nothing when the system knows no such encoding or it is not single-byte.
std::optional<std::array<std::int32_t, 256>> SingleByteEncoding(std::string_view name);

}  // namespace trallix::platform
