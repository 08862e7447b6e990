#pragma once

#include <cstddef>
#include <string_view>

namespace trallix {

// The two ways of writing a text write at out, at most this many bytes for
// each byte of the text, and return the end.
inline constexpr std::size_t kMaxTextGrowth = 5;

// Plain ASCII that needs no XML escaping: Polish letters lose their marks,
// a fixed set of printable characters stays, every other byte becomes a
// space. Same length as the input.
char* PlainText(std::string_view text, char* out);

// The other way to write a text: every letter kept, as UTF-8 character data.
// Windows-1250 to UTF-8 with "&", "<" and ">" written as "&amp;", "&lt;" and
// "&gt;"; control characters (0 to 31, 127) and the five byte values the code
// page leaves undefined are left out.
char* AppendUtf8Text(std::string_view text, char* out);

// The same characters as AppendUtf8Text for a reader that is not XML: "&",
// "<" and ">" stay as they are.
char* AppendUtf8Characters(std::string_view text, char* out);

// What AppendUtf8Characters writes for one byte: its UTF-8, or nothing for
// a control character or an undefined byte.
std::string_view Utf8Character(unsigned char byte);

// Removes the characters 0 to 32 from both ends.
std::string_view TrimBlanks(std::string_view text);

}  // namespace trallix
