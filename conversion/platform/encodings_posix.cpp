// The POSIX side of the platform seam: single-byte encodings, as iconv reads them.
#include "platform/encodings.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trallix::platform {

std::optional<std::array<std::int32_t, 256>> SingleByteEncoding(std::string_view name)
{
    const std::string from(name);
    iconv_t converter = ::iconv_open("UTF-32LE", from.c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open fails with (iconv_t)-1
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    struct Closer {
        iconv_t converter;
        ~Closer() { ::iconv_close(converter); }
    } const closer{converter};

    std::array<std::int32_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // the initial state again
        char in = static_cast<char>(byte);
        std::array<unsigned char, 16> out{};
        char* inAt = &in;
        char* outAt = reinterpret_cast<char*>(out.data());
        std::size_t inLeft = 1;
        std::size_t outLeft = out.size();
        if (::iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
            if (errno == EILSEQ) {
                table[byte] = -1;
                continue;
            }
            return std::nullopt;  // the byte begins a longer sequence
        }
        // A shift back to the initial state would show a stateful encoding.
        ::iconv(converter, nullptr, nullptr, &outAt, &outLeft);
        if (out.size() - outLeft != 4) {
            return std::nullopt;  // not one character for one byte
        }
        table[byte] =
            static_cast<std::int32_t>(out[0] | out[1] << 8U | out[2] << 16U | out[3] << 24U);
    }
    return table;
}

}  // namespace trallix::platform
