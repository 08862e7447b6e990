#include "text/windows1250.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace trallix {

namespace {

// Bytes 80..FF; 0 marks an undefined byte. Below 80 the code page is ASCII.
constexpr std::array<char16_t, 128> kUpperHalf{
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

struct CodeAndByte {
    char16_t code;
    unsigned char byte;
};

// The upper half by code point, for a binary search.
constexpr std::array<CodeAndByte, 123> MakeUpperHalfByCode()
{
    std::array<CodeAndByte, 123> sorted{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        if (kUpperHalf[i] != 0) {
            sorted[n++] = {kUpperHalf[i], static_cast<unsigned char>(0x80 + i)};
        }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const CodeAndByte& a, const CodeAndByte& b) { return a.code < b.code; });
    return sorted;
}
constexpr auto kUpperHalfByCode = MakeUpperHalfByCode();

// The byte of each code point below 800 hex that the code page has, 0 where
// it has none: those written in UTF-8 with two bytes, read without a search.
constexpr std::array<unsigned char, 0x800> MakeTwoByteLetters()
{
    std::array<unsigned char, 0x800> bytes{};
    for (const CodeAndByte& entry : kUpperHalfByCode) {
        if (entry.code < bytes.size()) {
            bytes[entry.code] = entry.byte;
        }
    }
    return bytes;
}
constexpr auto kTwoByteLetters = MakeTwoByteLetters();

struct BaseLetter {
    char32_t code;
    unsigned char byte;
};
struct Composition {
    unsigned char base;
    char32_t mark;
    unsigned char byte;
};
struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "text/windows1250_fallbacks.inc"

bool IsCombiningMark(char32_t code)
{
    const auto after = std::upper_bound(kCombiningMarks.begin(), kCombiningMarks.end(), code,
                                        [](char32_t c, const CodeRange& r) { return c < r.first; });
    return after != kCombiningMarks.begin() && code <= std::prev(after)->last;
}

bool Compose(unsigned char base, char32_t mark, unsigned char& byte)
{
    const auto found =
        std::lower_bound(kCompositions.begin(), kCompositions.end(), Composition{base, mark, 0},
                         [](const Composition& a, const Composition& b) {
                             return a.base != b.base ? a.base < b.base : a.mark < b.mark;
                         });
    if (found == kCompositions.end() || found->base != base || found->mark != mark) {
        return false;
    }
    byte = found->byte;
    return true;
}

// The byte that a table sorted by code gives for `code`; false when it has none.
template <typename Table>
bool FindByte(const Table& table, char32_t code, unsigned char& byte)
{
    const auto found = std::lower_bound(
        table.begin(), table.end(), code,
        [](const typename Table::value_type& entry, char32_t c) { return entry.code < c; });
    if (found == table.end() || found->code != code) {
        return false;
    }
    byte = found->byte;
    return true;
}

bool BaseLetterOf(char32_t code, unsigned char& byte)
{
    return FindByte(kBaseLetters, code, byte);
}

bool IsControl(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// Whether eight bytes are all printable ASCII (20 to 7E hex). With no top
// bit set, adding 60 hex to a byte sets it exactly from 20 up, adding 1
// exactly from 7F up, and neither sum carries into the next byte.
bool PrintableWord(const char* at)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kTops = 0x8080808080808080ULL;
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return (word & kTops) == 0 && ((word + 0x60 * kOnes) & ~(word + kOnes) & kTops) == kTops;
}

// The code page's byte for a character that is no mark: a blank for a tab
// or line end, the letter or its base letter, else '?' (counted).
unsigned char CodePageByte(char32_t code, TextConversionCounts& counts)
{
    unsigned char byte = '?';
    if (code == '\t' || code == '\r' || code == '\n') {
        byte = ' ';
    } else if (IsControl(code) || code == kBadUtf8) {
        ++counts.Replaced;
    } else if (!UnicodeToWindows1250(code, byte)) {
        if (!BaseLetterOf(code, byte)) {
            byte = '?';
        }
        ++counts.Replaced;
    }
    return byte;
}

}  // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t extra = 0;
    char32_t code = 0;
    char32_t least = 0;
    if ((lead & 0xE0U) == 0xC0) {
        extra = 1;
        code = lead & 0x1FU;
        least = 0x80;
    } else if ((lead & 0xF0U) == 0xE0) {
        extra = 2;
        code = lead & 0x0FU;
        least = 0x800;
    } else if ((lead & 0xF8U) == 0xF0) {
        extra = 3;
        code = lead & 0x07U;
        least = 0x10000;
    } else {
        ++at;
        return kBadUtf8;
    }
    if (text.size() - at <= extra) {
        ++at;
        return kBadUtf8;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0U) != 0x80) {
            ++at;
            return kBadUtf8;
        }
        code = (code << 6U) | (next & 0x3FU);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++at;
        return kBadUtf8;
    }
    at += extra + 1;
    return code;
}

char32_t Windows1250ToUnicode(unsigned char byte)
{
    return byte < 0x80 ? byte : kUpperHalf[byte - 0x80];
}

bool UnicodeToWindows1250(char32_t codePoint, unsigned char& byte)
{
    if (codePoint < 0x80) {
        byte = static_cast<unsigned char>(codePoint);
        return true;
    }
    return FindByte(kUpperHalfByCode, codePoint, byte);
}

void AppendUtf8(std::string& out, char32_t codePoint)
{
    const auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

void Utf8ToWindows1250(std::string_view utf8, std::size_t width, std::string& out,
                       TextConversionCounts& counts)
{
    // Every character takes a byte of UTF-8 at least and gives one at most,
    // so the text is written in place, its size set once at the end.
    out.resize(std::min(width, utf8.size()));
    char* const first = out.data();
    char* const last = first + out.size();
    char* put = first;
    const auto done = [&] { out.resize(static_cast<std::size_t>(put - first)); };
    const auto printable = [](char c) {
        return static_cast<unsigned char>(static_cast<unsigned char>(c) - 0x20U) < 0x5FU;
    };
    std::size_t at = 0;
    while (at < utf8.size()) {
        // Printable ASCII, most of most texts, goes over as it is.
        if (printable(utf8[at])) {
            std::size_t run = at + 1;
            while (utf8.size() - run >= 8 && PrintableWord(utf8.data() + run)) {
                run += 8;
            }
            while (run < utf8.size() && printable(utf8[run])) {
                ++run;
            }
            const auto room = static_cast<std::size_t>(last - put);
            const std::size_t taken = std::min(run - at, room);
            std::memcpy(put, utf8.data() + at, taken);
            put += taken;
            if (run - at > room) {
                ++counts.Cut;
                return done();
            }
            at = run;
            continue;
        }
        // A letter of two bytes that the code page has, such as most Polish
        // ones, is neither a mark nor a control character.
        if (at + 1 < utf8.size()) {
            const auto lead = static_cast<unsigned char>(utf8[at]);
            const auto next = static_cast<unsigned char>(utf8[at + 1]);
            if (lead >= 0xC2 && lead <= 0xDF && (next & 0xC0U) == 0x80) {
                const unsigned char byte = kTwoByteLetters[((lead & 0x1FU) << 6U) | (next & 0x3FU)];
                if (byte != 0) {
                    if (put == last) {
                        ++counts.Cut;
                        return done();
                    }
                    *put++ = static_cast<char>(byte);
                    at += 2;
                    continue;
                }
            }
        }
        const char32_t code = DecodeUtf8(utf8, at);
        // A mark belongs to the character before it, whatever became of that.
        if (put != first && IsCombiningMark(code)) {
            unsigned char composed = 0;
            if (Compose(static_cast<unsigned char>(put[-1]), code, composed)) {
                put[-1] = static_cast<char>(composed);
            } else {
                ++counts.Replaced;
            }
            continue;
        }
        if (put == last || static_cast<std::size_t>(put - first) >= width) {
            ++counts.Cut;
            return done();
        }
        const unsigned char byte = CodePageByte(code, counts);
        *put++ = static_cast<char>(byte);
    }
    done();
}

void Utf8ToWindows1250Exact(std::string_view utf8, std::size_t width, std::string& out,
                            TextConversionCounts& counts)
{
    out.clear();
    std::size_t at = 0;
    while (at < utf8.size()) {
        // Printable ASCII, most of most texts, goes over as it is.
        std::size_t run = at;
        while (run < utf8.size() && utf8[run] >= 0x20 && utf8[run] < 0x7F) {
            ++run;
        }
        if (run > at) {
            const std::size_t room = width - std::min(width, out.size());
            out.append(utf8.substr(at, std::min(run - at, room)));
            if (run - at > room) {
                ++counts.Cut;
                return;
            }
            at = run;
            continue;
        }
        const char32_t code = DecodeUtf8(utf8, at);
        // A mark belongs to the character before it, whatever became of that.
        if (!out.empty() && IsCombiningMark(code)) {
            unsigned char composed = 0;
            if (Compose(static_cast<unsigned char>(out.back()), code, composed)) {
                out.back() = static_cast<char>(composed);
            } else {
                ++counts.Replaced;
            }
            continue;
        }
        if (out.size() >= width) {
            ++counts.Cut;
            return;
        }
        const unsigned char byte = CodePageByte(code, counts);
        out.push_back(static_cast<char>(byte));
    }
}

}  // namespace trallix
