/*
 * Finds an encoding by name and spreads its table over all 256 bytes. A name leads by binary
 * search to an index into the tables, so several names can share one.
 */
#include "text/single_byte_encodings.h"

#include <algorithm>
#include <string>

namespace trallix {

namespace {

// U+FFFF is a Unicode noncharacter, so it can't clash with a real mapping.
constexpr char16_t kUndefined = 0xFFFF;

struct SingleByteTable {
    std::string_view name;
    std::array<char16_t, 128> upperHalf;
};

struct EncodingName {
    std::string_view name;
    std::size_t table;
};

#include "text/single_byte_tables.inc"

}  // namespace

std::optional<std::array<std::int32_t, 256>> SingleByteEncoding(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // The search needs the names sorted bytewise and held in lower case.
    const auto* found = std::lower_bound(
        kEncodingNames.begin(), kEncodingNames.end(), lower,
        [](const EncodingName& entry, const std::string& sought) { return entry.name < sought; });
    // lower_bound gives the first name not below the one sought, which may be a different name.
    if (found == kEncodingNames.end() || found->name != lower) {
        return std::nullopt;
    }
    const SingleByteTable& table = kSingleByteTables[found->table];
    std::array<std::int32_t, 256> codes{};
    for (std::size_t byte = 0; byte < 128; ++byte) {
        codes[byte] = static_cast<std::int32_t>(byte);
        const char16_t upper = table.upperHalf[byte];
        // Entry 0x39 of the upper half fills code 0xB9.
        codes[byte + 128] = upper == kUndefined ? -1 : static_cast<std::int32_t>(upper);
    }
    return codes;
}

std::vector<std::string_view> SingleByteEncodingNames()
{
    std::vector<std::string_view> names;
    names.reserve(kSingleByteTables.size());
    for (const SingleByteTable& table : kSingleByteTables) {
        names.push_back(table.name);
    }
    return names;
}

}  // namespace trallix
