#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

    // Counts the name that NextWaypointName would give, without making it:
    // for records passed over on the way to a later one.
    void PassWaypointName(std::string_view category);

    // A counter that has counted, and its count: the counters are all that
    // the names to come depend on.
    struct Count {
        std::uint32_t slot;
        std::int32_t value;
    };
    // Appends the counters as they stand to `out`.
    void SaveCounts(std::vector<Count>& out) const;
    // Back to counters that SaveCounts gave.
    void RestoreCounts(std::span<const Count> counts);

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

// The generated names of records taken in any order, each the name that a
// run in order gives it. The counters are saved every so many records on
// the way, so that a record costs at most that many records of counting
// from the saved point before it, however far it lies. Where the saved
// counters would take more than kMaxSavedBytes (a file of very many
// prefixes), every other point is let go and the points lie twice as far
// apart; the counters being saved and where each point starts add at most
// 1 MiB more.
class SeekableWaypointNames {
public:
    SeekableWaypointNames();

    // The counters put back as they stood before record `index`, or before
    // an earlier record: counting goes on from the record returned, each
    // record up to `index` by Pass, then `index` itself by Next or Pass.
    std::uint32_t Seek(std::uint32_t index);
    // The record being counted, its category exactly as read.
    void Pass(std::string_view category);
    // The same with its name, as NextWaypointName gives it (a NUL follows).
    std::string_view Next(std::string_view category);

    // The next record to be counted.
    std::uint32_t Position() const { return position_; }
    // Records between saved points, and the bytes that saving takes.
    std::uint32_t Interval() const { return interval_; }
    std::size_t SavedBytes() const;

    static constexpr std::uint32_t kFirstInterval = 1024;
    static constexpr std::size_t kMaxSavedBytes = std::size_t{4} << 20U;

private:
    void Counted();
    void SavePoint();
    void LetEveryOtherPointGo();

    WaypointNames names_;
    std::uint32_t position_ = 0;
    std::uint32_t interval_ = kFirstInterval;
    std::uint64_t nextPoint_ = kFirstInterval;  // where the next point is saved
    // Point j, before record j * interval_, holds counts_[starts_[j]] up to
    // the next point's start.
    std::vector<WaypointNames::Count> counts_;
    std::vector<std::uint32_t> starts_;
    std::vector<WaypointNames::Count> saving_;  // the point being saved
    std::array<char, WaypointNames::kMaxNameSize + 1> name_{};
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
