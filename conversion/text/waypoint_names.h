#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trallix {

// Generated waypoint names, as text: the first two characters of the
// category as UTF-8, control and undefined bytes left out, then a running
// number per such prefix, at least four digits. Every name of
// a run is unique: where a prefix is short or ends in a digit, its name could
// equal another prefix's ("1" + "0001" and "" + "10001"), so such a number is
// passed over when its name has been given already. Memory stays the same
// whatever the number of names.
class WaypointNames {
public:
    WaypointNames();

    // The name for a category exactly as read (all its bytes); the view lasts
    // until the next call, and a NUL follows it.
    std::string_view NextWaypointName(std::string_view category);

    // The longest name: two characters of up to three bytes, then up to ten
    // digits.
    static constexpr std::size_t kMaxNameSize = 16;

    // NextWaypointName written at out (room for kMaxNameSize): its end, and
    // whether it holds "<", ">" or "&". The common name (two plain ASCII
    // characters, the second not a digit, neither one that XML escapes)
    // goes straight there.
    struct Written {
        char* end;
        bool markup;
    };
    Written WriteNextWaypointName(std::string_view category, char* out);

    void ClearWaypointNames();

private:
    // One counter per prefix as written: 0, 1 or 2 kept bytes, an absent byte as 256.
    static constexpr std::size_t kSlots = 257;
    using CounterRow = std::array<std::int32_t, kSlots>;
    // A row per first character, made when that character first starts a
    // name: most files use a handful of prefixes.
    std::array<std::unique_ptr<CounterRow>, kSlots> counters_;
    std::int32_t Counter(std::span<const unsigned char> prefix) const;
    bool TakenByAnotherPrefix(std::span<const unsigned char> kept, std::string_view number) const;

    std::string name_;
    bool markup_ = false;  // whether name_ holds a character XML escapes
};

// Names taken from the labels, as text: the label as the document holds it
// (trimmed, through the run's writer of characters), or the generated name
// where the label is empty. A name given already gets " 2", " 3", ... after it, so that no two
// points share one (a device keeps only one point of a name). Unlike the
// generated names alone, it remembers every name of the run.
class LabelNames {
public:
    // `text` writes a field's characters as the document holds them, not
    // escaped (a FieldWriter), at most kMaxTextGrowth bytes for each byte.
    using TextWriter = char* (*)(std::string_view field, char* out);
    explicit LabelNames(TextWriter text);

    // The name for a record's label and category exactly as read; the view
    // lasts until the next call.
    std::string_view NextName(std::string_view label, std::string_view category);

private:
    TextWriter text_;
    WaypointNames generated_;
    // Every name given, with the last number tried after it.
    std::unordered_map<std::string, std::uint64_t> given_;
    std::string written_;
    std::string name_;
};

}  // namespace trallix
