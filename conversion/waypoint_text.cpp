/*
 * Turns Windows-1250 text into plain ASCII or escaped UTF-8, and makes numbered names from
 * categories. Both conversions look each byte up in a 256-entry table built beforehand. Name
 * prefixes come from the same UTF-8 table, so a byte left out of converted text is left out of
 * names too. WaypointNames carries its counters and the names it must not repeat from call to
 * call, until ClearWaypointNames.
 */
#include "waypoint_text.h"

#include "windows1250.h"

#include <algorithm>
#include <charconv>

namespace trallix {

namespace {

constexpr std::array<char, 256> MakePlainTextMap()
{
    std::array<char, 256> map{};
    for (auto& c : map) {
        c = ' ';
    }
    // "&", "<" and ">" are absent and so become spaces, which is why the result needs no escaping
    // as XML text.
    constexpr std::string_view kept = "!\"$%'()+,-.0123456789:;?@";
    for (char c : kept) {
        map[static_cast<unsigned char>(c)] = c;
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        map[static_cast<unsigned char>(c)] = c;
        map[static_cast<unsigned char>(c - 'A' + 'a')] = static_cast<char>(c - 'A' + 'a');
    }
    // Windows-1250 Polish letters, small then capital.
    constexpr std::array<std::pair<unsigned char, char>, 18> polish{{
        {0xB9, 'a'},
        {0xA5, 'A'},
        {0xE6, 'c'},
        {0xC6, 'C'},
        {0xEA, 'e'},
        {0xCA, 'E'},
        {0xB3, 'l'},
        {0xA3, 'L'},
        {0xF1, 'n'},
        {0xD1, 'N'},
        {0xF3, 'o'},
        {0xD3, 'O'},
        {0x9C, 's'},
        {0x8C, 'S'},
        {0x9F, 'z'},
        {0x8F, 'Z'},
        {0xBF, 'z'},
        {0xAF, 'Z'},
    }};
    for (const auto& [code, letter] : polish) {
        map[code] = letter;
    }
    return map;
}

constexpr std::array<char, 256> kPlainTextMap = MakePlainTextMap();

// The UTF-8 character data of every Windows-1250 byte: empty for control
// characters and undefined bytes, an escape for markup characters.
struct XmlPiece {
    // Five bytes hold the longest entry, "&amp;"; a Windows-1250 character takes at most three in
    // UTF-8.
    std::array<char, 5> bytes{};
    std::uint8_t size = 0;
};

const std::array<XmlPiece, 256> kXmlPieces = [] {
    std::array<XmlPiece, 256> pieces{};
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        std::string text;
        if (byte == '<') {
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
}();

// Whether a category byte shows in a name: not a control character, not undefined.
bool ShowsInName(unsigned char byte)
{
    return kXmlPieces[byte].size != 0;
}

void AppendXmlPiece(std::string& out, unsigned char byte)
{
    out.append(kXmlPieces[byte].bytes.data(), kXmlPieces[byte].size);
}

}  // namespace

void PlainText(std::string_view text, std::string& out)
{
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] = kPlainTextMap[static_cast<unsigned char>(text[i])];
    }
}

std::string PlainText(std::string_view text)
{
    std::string out;
    PlainText(text, out);
    return out;
}

void AppendUtf8Text(std::string_view text, std::string& out)
{
    for (const char c : text) {
        AppendXmlPiece(out, static_cast<unsigned char>(c));
    }
}

std::string Utf8Text(std::string_view text)
{
    std::string out;
    AppendUtf8Text(text, out);
    return out;
}

WaypointNames::WaypointNames() : counters_(kSlots * kSlots, 0) {}

// Both are cleared together: with the old names left in place, restarted counters would pass over
// numbers from the earlier run.
void WaypointNames::ClearWaypointNames()
{
    std::fill(counters_.begin(), counters_.end(), 0);
    ambiguousNames_.clear();
}

std::string_view WaypointNames::NextWaypointName(std::string_view category)
{
    // 256 stands for an absent byte, as no real byte has that value. "AB" uses counter 65 * 257 +
    // 66 = 16771, an empty prefix the last one, 66048.
    std::array<unsigned, 2> kept{kSlots - 1, kSlots - 1};
    std::size_t keptCount = 0;
    name_.clear();
    // Only the first two bytes are looked at, even if one is dropped: byte 01 followed by "AB"
    // gives the prefix "A".
    for (std::size_t i = 0; i < 2 && i < category.size(); ++i) {
        const auto byte = static_cast<unsigned char>(category[i]);
        if (ShowsInName(byte)) {
            kept[keptCount++] = byte;
            AppendXmlPiece(name_, byte);
        }
    }
    // Two kept characters, the second not a digit: no other prefix can make these names.
    const bool ambiguous = keptCount < 2 || (kept[1] >= '0' && kept[1] <= '9');
    const std::size_t prefixLength = name_.size();
    std::int32_t& counter = counters_[kept[0] * kSlots + kept[1]];
    // Once "1" has given "10001", the empty prefix fails to insert that name at 10001 and goes on
    // to 10002. Other prefixes pass once and store nothing, which keeps the set small.
    do {
        name_.resize(prefixLength);
        std::array<char, 16> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), ++counter).ptr;
        const auto length = static_cast<std::size_t>(end - digits.data());
        // Four digits are a minimum, not a limit: 7 becomes 0007, while 12345 stays whole.
        if (length < 4) {
            name_.append(4 - length, '0');
        }
        name_.append(digits.data(), length);
    } while (ambiguous && !ambiguousNames_.insert(name_).second);
    return name_;
}

}  // namespace trallix
