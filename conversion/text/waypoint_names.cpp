#include "text/waypoint_names.h"

#include "text/waypoint_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace trallix {

namespace {

// The bytes of the common name: printable ASCII but for the three that XML
// escapes, so that its writer need not look at it again.
constexpr std::array<bool, 256> kPlainNameBytes = [] {
    std::array<bool, 256> plain{};
    for (unsigned b = ' '; b < 0x7F; ++b) {
        plain[b] = b != '<' && b != '>' && b != '&';
    }
    return plain;
}();

// The bytes a name keeps: those with a character.
const std::array<bool, 256>& KeptNameBytes()
{
    static const std::array<bool, 256> kept = [] {
        std::array<bool, 256> bytes{};
        for (unsigned b = 0; b < 256; ++b) {
            bytes[b] = !Utf8Character(static_cast<unsigned char>(b)).empty();
        }
        return bytes;
    }();
    return kept;
}

}  // namespace

WaypointNames::WaypointNames() = default;

void WaypointNames::ClearWaypointNames()
{
    for (auto& row : counters_) {
        row.reset();
    }
}

std::int32_t WaypointNames::Counter(std::span<const unsigned char> prefix) const
{
    const unsigned first = prefix.size() > 0 ? prefix[0] : kSlots - 1;
    const unsigned second = prefix.size() > 1 ? prefix[1] : kSlots - 1;
    return counters_[first] ? (*counters_[first])[second] : 0;
}

// A name is its prefix's characters, then a number of at least four digits.
// Read as a row of characters, the same name splits at most three ways into
// a prefix of 0, 1 or 2 characters and a number written as the counters
// write them. A prefix has counted past its number exactly when its name
// has been given (or passed over for being given already), so the counters
// alone tell whether a name is taken: nothing grows with the file.
bool WaypointNames::TakenByAnotherPrefix(std::span<const unsigned char> kept,
                                         std::string_view number) const
{
    std::array<unsigned char, 2 + 16> units{};
    std::copy(kept.begin(), kept.end(), units.begin());
    std::copy(number.begin(), number.end(),
              units.begin() + static_cast<std::ptrdiff_t>(kept.size()));
    const std::size_t total = kept.size() + number.size();
    for (std::size_t split = 0; split <= 2; ++split) {
        if (split == kept.size() || split > total) {
            continue;
        }
        const auto digits =
            std::string_view(reinterpret_cast<const char*>(units.data()), total).substr(split);
        const bool allDigits =
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        // How the counters write a number: 4 digits zero-padded, or more without a leading zero.
        if (!allDigits || digits.size() < 4 || (digits.size() > 4 && digits[0] == '0') ||
            digits.size() > 9) {
            continue;
        }
        std::int32_t value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (value >= 1 && Counter(std::span(units.data(), split)) >= value) {
            return true;
        }
    }
    return false;
}

std::string_view WaypointNames::NextWaypointName(std::string_view category)
{
    std::array<unsigned char, 2> kept{};
    std::size_t keptCount = 0;
    name_.clear();
    markup_ = false;
    for (std::size_t i = 0; i < 2 && i < category.size(); ++i) {
        const auto byte = static_cast<unsigned char>(category[i]);
        markup_ |= byte == '<' || byte == '>' || byte == '&';
        if (!Utf8Character(byte).empty()) {
            kept[keptCount++] = byte;
            name_ += Utf8Character(byte);
        }
    }
    const std::span<const unsigned char> prefix(kept.data(), keptCount);
    // Two kept characters, the second not a digit: no other prefix can make these names.
    const bool ambiguous = keptCount < 2 || (kept[1] >= '0' && kept[1] <= '9');
    const std::size_t prefixLength = name_.size();
    auto& row = counters_[keptCount > 0 ? kept[0] : kSlots - 1];
    if (!row) {
        row = std::make_unique<CounterRow>();
    }
    std::int32_t& counter = (*row)[keptCount > 1 ? kept[1] : kSlots - 1];
    std::array<char, 16> number{};
    std::size_t length = 0;
    do {
        ++counter;
        const auto end = std::to_chars(number.data(), number.data() + number.size(), counter).ptr;
        length = static_cast<std::size_t>(end - number.data());
        if (length < 4) {
            std::memmove(number.data() + (4 - length), number.data(), length);
            std::fill(number.data(), number.data() + (4 - length), '0');
            length = 4;
        }
    } while (ambiguous && TakenByAnotherPrefix(prefix, {number.data(), length}));
    name_.resize(prefixLength);
    name_.append(number.data(), length);
    return name_;
}

WaypointNames::Written WaypointNames::WriteNextWaypointName(std::string_view category, char* out)
{
    if (category.size() >= 2) {
        const auto first = static_cast<unsigned char>(category[0]);
        const auto second = static_cast<unsigned char>(category[1]);
        // No other prefix can make this one's names, so its number is never passed over.
        if (kPlainNameBytes[first] && kPlainNameBytes[second] && (second < '0' || second > '9')) {
            auto& row = counters_[first];
            if (!row) {
                row = std::make_unique<CounterRow>();
            }
            const std::int32_t number = ++(*row)[second];
            out[0] = static_cast<char>(first);
            out[1] = static_cast<char>(second);
            if (number >= 10000) {
                return {std::to_chars(out + 2, out + kMaxNameSize, number).ptr, false};
            }
            const auto value = static_cast<unsigned>(number);
            out[2] = static_cast<char>('0' + value / 1000);
            out[3] = static_cast<char>('0' + value / 100 % 10);
            out[4] = static_cast<char>('0' + value / 10 % 10);
            out[5] = static_cast<char>('0' + value % 10);
            return {out + 6, false};
        }
    }
    const std::string_view name = NextWaypointName(category);
    return {std::copy(name.begin(), name.end(), out), markup_};
}

void WaypointNames::PassWaypointName(std::string_view category)
{
    if (category.size() >= 2) {
        const auto first = static_cast<unsigned char>(category[0]);
        const auto second = static_cast<unsigned char>(category[1]);
        const std::array<bool, 256>& kept = KeptNameBytes();
        // No other prefix can make this one's names, so its number is never passed over.
        if (kept[first] && kept[second] && (second < '0' || second > '9')) {
            auto& row = counters_[first];
            if (!row) {
                row = std::make_unique<CounterRow>();
            }
            ++(*row)[second];
            return;
        }
    }
    NextWaypointName(category);
}

void WaypointNames::SaveCounts(std::vector<Count>& out) const
{
    for (std::size_t first = 0; first < kSlots; ++first) {
        if (!counters_[first]) {
            continue;
        }
        const CounterRow& row = *counters_[first];
        for (std::size_t second = 0; second < kSlots; ++second) {
            if (row[second] != 0) {
                out.push_back({static_cast<std::uint32_t>(first * kSlots + second), row[second]});
            }
        }
    }
}

void WaypointNames::RestoreCounts(std::span<const Count> counts)
{
    // Rows stay made: a row of noughts counts as no row.
    for (auto& row : counters_) {
        if (row) {
            row->fill(0);
        }
    }
    for (const Count& count : counts) {
        auto& row = counters_[count.slot / kSlots];
        if (!row) {
            row = std::make_unique<CounterRow>();
        }
        (*row)[count.slot % kSlots] = count.value;
    }
}

SeekableWaypointNames::SeekableWaypointNames() : starts_{0} {}

std::uint32_t SeekableWaypointNames::Seek(std::uint32_t index)
{
    const std::size_t point = std::min<std::size_t>(index / interval_, starts_.size() - 1);
    const auto from = static_cast<std::uint32_t>(point * interval_);
    // Counting on from where the counters stand is never dearer.
    if (position_ <= index && position_ >= from) {
        return position_;
    }
    const std::size_t end = point + 1 < starts_.size() ? starts_[point + 1] : counts_.size();
    names_.RestoreCounts(std::span(counts_).subspan(starts_[point], end - starts_[point]));
    position_ = from;
    return position_;
}

void SeekableWaypointNames::Pass(std::string_view category)
{
    names_.PassWaypointName(category);
    Counted();
}

std::string_view SeekableWaypointNames::Next(std::string_view category)
{
    char* const end = names_.WriteNextWaypointName(category, name_.data()).end;
    *end = '\0';
    Counted();
    return {name_.data(), static_cast<std::size_t>(end - name_.data())};
}

std::size_t SeekableWaypointNames::SavedBytes() const
{
    return (counts_.capacity() + saving_.capacity()) * sizeof(WaypointNames::Count) +
           starts_.capacity() * sizeof(std::uint32_t);
}

void SeekableWaypointNames::Counted()
{
    // Points are saved in order only, so that every record before the last
    // one has been counted from the start.
    if (++position_ == nextPoint_) {
        SavePoint();
    }
}

void SeekableWaypointNames::SavePoint()
{
    constexpr std::size_t kMaxCounts = kMaxSavedBytes / sizeof(WaypointNames::Count);
    saving_.clear();
    names_.SaveCounts(saving_);
    while (counts_.size() + saving_.size() > kMaxCounts && starts_.size() > 1) {
        LetEveryOtherPointGo();
    }
    // Twice as far apart, the points may pass this record by.
    if (position_ == std::uint64_t{starts_.size()} * interval_) {
        if (counts_.size() + saving_.size() > counts_.capacity()) {
            counts_.reserve(std::min(
                kMaxCounts, std::max(2 * counts_.capacity(), counts_.size() + saving_.size())));
        }
        starts_.push_back(static_cast<std::uint32_t>(counts_.size()));
        counts_.insert(counts_.end(), saving_.begin(), saving_.end());
    }
    nextPoint_ = std::uint64_t{starts_.size()} * interval_;
}

void SeekableWaypointNames::LetEveryOtherPointGo()
{
    std::size_t kept = 0;
    std::size_t to = 0;
    for (std::size_t point = 0; point < starts_.size(); point += 2) {
        const std::size_t from = starts_[point];
        const std::size_t end = point + 1 < starts_.size() ? starts_[point + 1] : counts_.size();
        starts_[kept++] = static_cast<std::uint32_t>(to);
        if (to != from) {
            std::copy(counts_.begin() + static_cast<std::ptrdiff_t>(from),
                      counts_.begin() + static_cast<std::ptrdiff_t>(end),
                      counts_.begin() + static_cast<std::ptrdiff_t>(to));
        }
        to += end - from;
    }
    starts_.resize(kept);
    counts_.resize(to);
    interval_ *= 2;
}

LabelNames::LabelNames(TextWriter text) : text_(text) {}

std::string_view LabelNames::NextName(std::string_view label, std::string_view category)
{
    written_.resize(label.size() * kMaxTextGrowth);
    written_.resize(static_cast<std::size_t>(text_(label, written_.data()) - written_.data()));
    const std::string_view base =
        written_.empty() ? generated_.NextWaypointName(category) : std::string_view(written_);
    name_.assign(base);
    const auto [first, isNew] = given_.try_emplace(name_, 1);
    if (!isNew) {
        std::uint64_t& tried = first->second;
        do {
            name_.assign(base);
            name_ += ' ';
            name_ += std::to_string(++tried);
        } while (given_.contains(name_));
        given_.emplace(name_, 1);
    }
    return name_;
}

}  // namespace trallix
