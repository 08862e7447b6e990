// The Windows side of the platform seam: single-byte encodings, as the code
// pages read them.
#include "platform/encodings.h"
#include "platform/windows_internal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trallix::platform {

namespace {

// The code page of an encoding's name as XML declares it: windows-1250,
// cp852, ibm866, iso-8859-2, koi8-r and the like.
std::optional<UINT> CodePageOf(std::string_view name)
{
    std::string lower(name);
    // Folds A to Z only, so names match in either case and the process's locale plays no part.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // Five digits at most keep the value at 99999 or below, well inside a UINT; a sign, a space or
    // a letter gives nothing.
    const auto number = [](std::string_view digits) -> std::optional<UINT> {
        UINT value = 0;
        if (digits.empty() || digits.size() > 5) {
            return std::nullopt;
        }
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<UINT>(c - '0');
        }
        return value;
    };
    for (const std::string_view prefix : {"iso-8859-", "iso_8859-", "iso8859-"}) {
        if (lower.starts_with(prefix)) {
            const std::optional<UINT> part = number(std::string_view(lower).substr(prefix.size()));
            // Part n is code page 28590 + n, so iso-8859-2 gives 28592. A part in range that the
            // system lacks is turned away later by GetCPInfoExW.
            return part && *part >= 1 && *part <= 16 ? std::optional<UINT>(28590 + *part)
                                                     : std::nullopt;
        }
    }
    // The digits are the code page itself: cp852 gives 852. Once a prefix matches, anything but
    // digits after it ends the search with nothing.
    for (const std::string_view prefix : {"windows-", "x-cp", "cp", "ibm"}) {
        if (lower.starts_with(prefix)) {
            return number(std::string_view(lower).substr(prefix.size()));
        }
    }
    if (lower == "koi8-r") {
        return 20866;
    }
    if (lower == "koi8-u") {
        return 21866;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::array<std::int32_t, 256>> SingleByteEncoding(std::string_view name)
{
    const std::optional<UINT> codePage = CodePageOf(name);
    CPINFOEXW info{};
    if (!codePage || ::GetCPInfoExW(*codePage, 0, &info) == 0 || info.MaxCharSize != 1) {
        return std::nullopt;
    }
    std::array<std::int32_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        const char in = static_cast<char>(byte);
        wchar_t out = 0;
        int got = ::MultiByteToWideChar(*codePage, MB_ERR_INVALID_CHARS, &in, 1, &out, 1);
        // Some code pages refuse the flag itself, which says nothing about the byte, so the byte
        // is asked for again without it.
        if (got == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
            got = ::MultiByteToWideChar(*codePage, 0, &in, 1, &out,
                                        1);  // a code page without the check
        }
        // wchar_t is unsigned and 16 bits wide on Windows, so no character can turn into the -1
        // that marks an undefined byte.
        table[byte] = got == 1 ? static_cast<std::int32_t>(out) : -1;
    }
    return table;
}

}  // namespace trallix::platform
