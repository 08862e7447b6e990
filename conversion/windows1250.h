#pragma once

#include <string>

namespace trallix {

// The Unicode code point of a Windows-1250 byte, or 0 for the five byte
// values the code page leaves undefined (81, 83, 88, 90, 98 hex).
char32_t Windows1250ToUnicode(unsigned char byte);

// The Windows-1250 byte of a code point; false when the code page lacks it.
bool UnicodeToWindows1250(char32_t codePoint, unsigned char& byte);

void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace trallix
