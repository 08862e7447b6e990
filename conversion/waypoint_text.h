#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace trallix {

// Plain ASCII that needs no XML escaping: Polish letters lose their marks,
// a fixed set of printable characters stays, every other byte becomes a
// space. Same length as the input.
std::string PlainText(std::string_view text);
// The same into out, reusing its storage.
void PlainText(std::string_view text, std::string& out);

// The other way to write a text: every letter kept, as UTF-8 character data.
// Windows-1250 to UTF-8 with "&", "<" and ">" written as "&amp;", "&lt;" and
// "&gt;"; control characters (0 to 31, 127) and the five byte values the code
// page leaves undefined are left out. Appends to out.
void AppendUtf8Text(std::string_view text, std::string& out);
std::string Utf8Text(std::string_view text);

// Generated waypoint names: the first two characters of the category as
// UTF-8 with "<", ">" and "&" escaped, control and undefined bytes left out,
// then a running number per such prefix, at least four digits. Every name of
// a run is unique: where a prefix is short or ends in a digit, its name could
// equal another prefix's ("1" + "0001" and "" + "10001"), so such a number is
// passed over when its name has been given already.
class WaypointNames {
public:
    WaypointNames();

    // The name for a category exactly as read (all its bytes); the view lasts
    // until the next call.
    std::string_view NextWaypointName(std::string_view category);

    void ClearWaypointNames();

private:
    // One counter per prefix as written: 0, 1 or 2 kept bytes, an absent byte as 256.
    static constexpr std::size_t kSlots = 257;
    std::vector<std::int32_t> counters_;
    // Names already given that another prefix could repeat.
    std::unordered_set<std::string> ambiguousNames_;
    std::string name_;
};

}  // namespace trallix
