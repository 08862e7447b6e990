#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trallix {

// The Unicode code point of a Windows-1250 byte, or 0 for the five byte
// values the code page leaves undefined (81, 83, 88, 90, 98 hex).
char32_t Windows1250ToUnicode(unsigned char byte);

// The Windows-1250 byte of a code point; false when the code page lacks it.
bool UnicodeToWindows1250(char32_t codePoint, unsigned char& byte);

void AppendUtf8(std::string& out, char32_t codePoint);

// What DecodeUtf8 gives for a bad sequence: U+FFFD, the replacement character.
inline constexpr char32_t kBadUtf8 = 0xFFFD;

// One character of strict UTF-8 from `at`, which moves past it. A bad
// sequence (truncated, overlong, a surrogate, beyond U+10FFFF) gives
// kBadUtf8 and moves past its first byte only, where a well-formed U+FFFD
// takes three.
char32_t DecodeUtf8(std::string_view text, std::size_t& at);

// What a conversion into Windows-1250 could not keep as it was.
struct TextConversionCounts {
    std::uint64_t Replaced = 0;  // characters that became a base letter or "?"
    std::uint64_t Cut = 0;       // texts cut at their field's end
};

// UTF-8 to Windows-1250, one byte a character, at most `width` bytes into out
// (replacing its contents). Every character the code page has is kept; a
// letter it lacks becomes its base letter where the code page has that
// ("ñ" -> "n", by canonical decomposition), anything else "?"; tab, CR and LF
// become spaces, other control characters "?". A combining mark joins the
// letter before it where the code page has the composition ("e" U+0301 -> "é")
// and is dropped otherwise, leaving the base letter. Malformed UTF-8 gives a
// "?" per bad sequence. A text with more characters than `width` is cut there
// (counted once); a mark after the last kept letter still joins it.
void Utf8ToWindows1250(std::string_view utf8, std::size_t width, std::string& out,
                       TextConversionCounts& counts);

// The same, character by character without the fast paths that
// Utf8ToWindows1250 takes for ASCII and for the letters of two bytes that
// the code page has: the reference the tests hold it to.
void Utf8ToWindows1250Exact(std::string_view utf8, std::size_t width, std::string& out,
                            TextConversionCounts& counts);

}  // namespace trallix
