#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trallix {

// A GPX document cut into parts that are read side by side: each part is
// read as a document of its own, made of the whole document's head (its
// prolog and root start tag, so that the root's namespace declarations hold
// in every part), the part's bytes, and the root's end tag for every part
// but the last, which holds the document's own end.
struct GpxPartFrame {
    std::string head;
    std::string rootEnd;
};

// The frame of the document that begins with `start`; nothing where cutting
// it could read differently from reading it whole, or `start` ends before
// the root start tag does. A document is cut only when its prolog holds no
// more than a byte order mark and an XML declaration, in UTF-8 or in an
// encoding of one byte per character that keeps ASCII's "<" (US-ASCII,
// ISO-8859-1, Windows-1250): never UTF-16, a document type declaration, a
// comment or a processing instruction before the root.
std::optional<GpxPartFrame> FindPartFrame(std::string_view start);

// Where the first wpt start tag at or after `from` begins ("<wpt" followed
// by white space, ">" or "/"): a place to cut. npos when there is none yet,
// also when `data` ends before the character after "<wpt".
//
// Every part begins where the reading of the whole is directly inside the
// root, between markup, as the reading of the part is after the head. Were
// the part's end inside anything else (a comment, CDATA section, processing
// instruction, tag, reference or an element other than the root), the
// root's end tag put after it leaves the part not well-formed: the comment,
// section or instruction never closes, "<" cannot stand in a tag or
// reference, and the end tag matches no open element. So, part by part, a
// reading of parts that all succeed went through the very states of the
// reading of the whole, and gives what it gives; comments, CDATA and
// processing instructions a part holds whole are read as the whole reads them.
std::size_t FindPartCut(std::string_view data, std::size_t from);

}  // namespace trallix
