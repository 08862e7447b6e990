/*
 * Builds at compile time a table of 256 characters, indexed by byte value, that replaces text one
 * byte for one, so its length never changes. Entries start out as blanks, and the later steps
 * overwrite those that have a plain counterpart.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace trallix {

// What PlainText makes of every byte: plain ASCII that needs no escaping.
constexpr std::array<char, 256> MakePlainTextMap()
{
    std::array<char, 256> map{};
    for (auto& c : map) {
        // Whatever no later step sets stays a space, such as control characters, '<' and '&'.
        c = ' ';
    }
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
        // 0x9F and 0xBF both become 'z', so the mapping can't be undone.
        map[code] = letter;
    }
    return map;
}

inline constexpr std::array<char, 256> kPlainTextMap = MakePlainTextMap();

}  // namespace trallix
