/*
 * Prepares a GPX document for being read in parts. FindPartFrame scans the start of the document
 * once, from byte order mark to the end of the root start tag, and gives nothing as soon as it
 * meets something it cannot judge. FindPartCut then looks for places to cut by plain byte search,
 * without parsing, which is why FindPartFrame admits only encodings where "<" is always a
 * character of its own.
 */
#include "gpx/gpx_parts.h"

#include <algorithm>
#include <array>

namespace trallix {

namespace {

// XML counts only these four as white space; std::isspace would also take vertical tab and form
// feed.
bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Encodings whose bytes expat reads one at a time and in which "<", ">" and
// quotes are never part of another character.
bool CanCut(std::string_view encoding)
{
    std::string lower(encoding);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    constexpr std::array kCuttable = {std::string_view("utf-8"), std::string_view("us-ascii"),
                                      std::string_view("iso-8859-1"),
                                      std::string_view("windows-1250")};
    return std::find(kCuttable.begin(), kCuttable.end(), lower) != kCuttable.end();
}

// The encoding a declaration names; empty when it names none (UTF-8), nothing
// when it cannot be told.
std::optional<std::string_view> DeclaredEncoding(std::string_view declaration)
{
    // A declaration without this word gives an empty name, which the caller accepts as UTF-8; one
    // with the word but without a quoted value after "=" gives nothing and so prevents cutting.
    const auto at = declaration.find("encoding");
    if (at == std::string_view::npos) {
        return std::string_view();
    }
    std::size_t i = at + std::string_view("encoding").size();
    while (i < declaration.size() && IsXmlSpace(declaration[i])) {
        ++i;
    }
    if (i == declaration.size() || declaration[i] != '=') {
        return std::nullopt;
    }
    ++i;
    while (i < declaration.size() && IsXmlSpace(declaration[i])) {
        ++i;
    }
    if (i == declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) {
        return std::nullopt;
    }
    // The closing quote must be the same character as the opening one.
    const auto end = declaration.find(declaration[i], i + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return declaration.substr(i + 1, end - i - 1);
}

}  // namespace

std::optional<GpxPartFrame> FindPartFrame(std::string_view start)
{
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::size_t i = start.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    constexpr std::string_view kDeclarationStart = "<?xml";
    // The white space after "xml" matters: "<?xml-stylesheet" is a processing instruction, which
    // is left in place here and refused below.
    if (start.substr(i).starts_with(kDeclarationStart) &&
        i + kDeclarationStart.size() < start.size() &&
        IsXmlSpace(start[i + kDeclarationStart.size()])) {
        const auto end = start.find("?>", i);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const auto encoding = DeclaredEncoding(start.substr(i, end - i));
        if (!encoding || (!encoding->empty() && !CanCut(*encoding))) {
            return std::nullopt;
        }
        i = end + 2;
    }
    while (i < start.size() && IsXmlSpace(start[i])) {
        ++i;
    }
    // The root start tag, and nothing else ("<!", "<?") before it.
    if (i + 1 >= start.size() || start[i] != '<' || start[i + 1] == '!' || start[i + 1] == '?') {
        return std::nullopt;
    }
    const std::size_t nameStart = i + 1;
    std::size_t nameEnd = nameStart;
    while (nameEnd < start.size() && !IsXmlSpace(start[nameEnd]) && start[nameEnd] != '>' &&
           start[nameEnd] != '/') {
        ++nameEnd;
    }
    // Tracks the open quote, because a ">" inside an attribute value does not end the tag.
    char quote = '\0';
    for (i = nameEnd; i < start.size(); ++i) {
        const char c = start[i];
        if (quote != 0) {
            quote = c == quote ? '\0' : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    // An empty root holds nothing to cut; a NUL is no text of these encodings.
    if (i == start.size() || start[i - 1] == '/' || nameEnd == nameStart ||
        start.substr(0, i).find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // The head runs from the very first byte, byte order mark included. The end tag repeats the
    // name as written, prefix and all, since a root g:gpx can only be closed by g:gpx.
    return GpxPartFrame{std::string(start.substr(0, i + 1)),
                        "</" + std::string(start.substr(nameStart, nameEnd - nameStart)) + ">"};
}

std::size_t FindPartCut(std::string_view data, std::size_t from)
{
    constexpr std::string_view kTag = "<wpt";
    for (auto at = data.find(kTag, from); at != std::string_view::npos;
         at = data.find(kTag, at + 1)) {
        // The next character decides whether the name ends here, so a match at the very end stays
        // open; it also keeps the index below in range.
        if (at + kTag.size() == data.size()) {
            return std::string_view::npos;
        }
        const char next = data[at + kTag.size()];
        // Rejects longer names such as "<wptx" and goes on searching one byte further. A prefixed
        // name such as "<g:wpt" never matches, so it offers no place to cut.
        if (IsXmlSpace(next) || next == '>' || next == '/') {
            return at;
        }
    }
    return std::string_view::npos;
}

}  // namespace trallix
