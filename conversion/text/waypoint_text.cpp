#include "text/waypoint_text.h"

#include "text/plain_text_map.h"
#include "text/windows1250.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace trallix {

namespace {

// The UTF-8 character data of every Windows-1250 byte: empty for control
// characters and undefined bytes, an escape for markup characters.
struct XmlPiece {
    std::array<char, 5> bytes{};
    std::uint8_t size = 0;
};

std::array<XmlPiece, 256> MakePieces(bool escaped)
{
    std::array<XmlPiece, 256> pieces{};
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        std::string text;
        if (!escaped) {
            if (byte >= 0x20 && byte != 0x7F && Windows1250ToUnicode(byte) != 0) {
                AppendUtf8(text, Windows1250ToUnicode(byte));
            }
        } else if (byte == '<') {
            text = "&lt;";
        } else if (byte == '>') {
            text = "&gt;";
        } else if (byte == '&') {
            text = "&amp;";
        } else if (byte >= 0x20 && byte != 0x7F && Windows1250ToUnicode(byte) != 0) {
            AppendUtf8(text, Windows1250ToUnicode(byte));
        }
        std::copy(text.begin(), text.end(), pieces[b].bytes.begin());
        pieces[b].size = static_cast<std::uint8_t>(text.size());
    }
    return pieces;
}

const std::array<XmlPiece, 256> kXmlPieces = MakePieces(true);
const std::array<XmlPiece, 256> kUtf8Pieces = MakePieces(false);

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// The bytes of a word that are not blanks (codes 0 to 32), as their top
// bits. Adding 0x5F to a byte below 0x80 cannot carry, and sets its top bit
// exactly when the byte is above 32; bytes from 0x80 up have the top bit
// already, and whatever they carry into the next byte, the word is not blank.
std::uint64_t NotBlank(const char* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return ((word + 0x5F5F5F5F5F5F5F5FULL) | word) & 0x8080808080808080ULL;
}

}  // namespace

char* PlainText(std::string_view text, char* out)
{
    for (const char c : text) {
        *out++ = kPlainTextMap[static_cast<unsigned char>(c)];
    }
    return out;
}

char* AppendUtf8Text(std::string_view text, char* out)
{
    for (const char c : text) {
        const XmlPiece& piece = kXmlPieces[static_cast<unsigned char>(c)];
        // All five bytes go: fewer branches, and the room is there.
        std::memcpy(out, piece.bytes.data(), piece.bytes.size());
        out += piece.size;
    }
    return out;
}

char* AppendUtf8Characters(std::string_view text, char* out)
{
    for (const char c : text) {
        const XmlPiece& piece = kUtf8Pieces[static_cast<unsigned char>(c)];
        std::memcpy(out, piece.bytes.data(), piece.bytes.size());
        out += piece.size;
    }
    return out;
}

std::string_view Utf8Character(unsigned char byte)
{
    return {kUtf8Pieces[byte].bytes.data(), kUtf8Pieces[byte].size};
}

std::string_view TrimBlanks(std::string_view text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Fixed-width fields end in long runs of NUL filler: skip them four
    // words, then one word at a time.
    while (last - first >= 32 && (NotBlank(last - 32) | NotBlank(last - 24) | NotBlank(last - 16) |
                                  NotBlank(last - 8)) == 0) {
        last -= 32;
    }
    while (last - first >= 8 && NotBlank(last - 8) == 0) {
        last -= 8;
    }
    while (last > first && IsBlank(last[-1])) {
        --last;
    }
    while (first < last && IsBlank(*first)) {
        ++first;
    }
    return {first, static_cast<std::size_t>(last - first)};
}

}  // namespace trallix
