#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace trallix {

// Writes a record's text field (the whole field, filler and all) as the
// document carries it: trimmed of the codes 0 to 32 at both ends, then
// written at out, at most kMaxTextGrowth bytes for each byte; returns the end.
using FieldWriter = char* (*)(std::string_view field, char* out);

// TrimBlanks, then PlainText: the reference for the faster forms below.
char* PlainField(std::string_view field, char* out);

// TrimBlanks, then AppendUtf8Text.
char* Utf8Field(std::string_view field, char* out);

// TrimBlanks, then AppendUtf8Characters: the characters of Utf8Field
// unescaped, for readers that are not XML.
char* Utf8FieldCharacters(std::string_view field, char* out);

// The forms of PlainField that this build has and this processor runs,
// named, the fastest first: the same bytes, in one pass over 32 or 64 bytes
// at a time where the processor has the instructions.
std::vector<std::pair<std::string_view, FieldWriter>> PlainFieldForms();

// The fastest of them.
FieldWriter FastestPlainField();

}  // namespace trallix
