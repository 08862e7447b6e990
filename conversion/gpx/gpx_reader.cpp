/*
 * Drives expat over blocks from a byte source and turns its callbacks into GPX points, handed out
 * one per call. Next on the public class forwards to the inner parser, whose handlers pass tags
 * and text to GpxContent; when that reports a finished point, expat is suspended in mid-block and
 * the point is taken before parsing resumes. Faults travel the same way: a handler records a
 * reason and stops expat, and the ConversionError is thrown only once expat has returned. Two free
 * helpers, for label text in an XML fragment and for trimming white space, share none of that
 * state.
 */
#include "gpx/gpx_reader.h"

#include "gpx/gpx_content.h"
#include "gpx/xml_error_text.h"
#include "io/conversion_error.h"
#include "text/single_byte_encodings.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace trallix {

namespace {

// Expat gives a namespaced name as "URI" kSeparator "local".
constexpr XML_Char kSeparator = '\x01';
// Bytes handed to expat at a time: few calls, little memory.
constexpr int kBlockSize = 64 * 1024;

// Where the parser stands, 1-based. Expat 2.9 gives it in 64 bits and
// deprecates the XML_Size calls that older releases (Debian 12's 2.5) have
// alone.
std::uint64_t CurrentLine(XML_Parser parser)
{
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 9)
    return XML_GetCurrentLineNumber64(parser);
#else
    return XML_GetCurrentLineNumber(parser);
#endif
}

// Expat counts lines from 1 but columns from 0, so only the column gets the + 1.
std::uint64_t CurrentColumn(XML_Parser parser)
{
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 9)
    return XML_GetCurrentColumnNumber64(parser) + 1;
#else
    return XML_GetCurrentColumnNumber(parser) + 1;
#endif
}

// "URI\x01wpt" becomes {"URI", "wpt"}; a name without the separator is in no namespace and gets an
// empty one. Both parts are views into expat's string, so they must not be kept beyond the handler
// call.
ElementName Split(const XML_Char* name)
{
    const std::string_view whole(name);
    const auto at = whole.find(kSeparator);
    if (at == std::string_view::npos) {
        return {{}, whole};
    }
    return {whole.substr(0, at), whole.substr(at + 1)};
}

}  // namespace

// The exact reading: expat judges the XML, GpxContent what it gives.
class GpxReader::Parser final : private XmlPosition {
public:
    Parser(GpxByteSource source, GpxPointKinds kinds)
        : parser_(XML_ParserCreateNS(nullptr, kSeparator)),
          source_(std::move(source)),
          content_(kinds, *this)
    {
        if (parser_ == nullptr) {
            throw std::bad_alloc();
        }
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, OnStart, OnEnd);
        XML_SetCharacterDataHandler(parser_, OnText);
        XML_SetStartDoctypeDeclHandler(parser_, OnDoctype);
        XML_SetEntityDeclHandler(parser_, OnEntityDeclaration);
        XML_SetUnknownEncodingHandler(parser_, OnUnknownEncoding, nullptr);
        // The default already; said here because the safety depends on it.
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~Parser() { XML_ParserFree(parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Each turn of the loop takes one step: hand out a ready point, report the end, resume a
    // suspended block, or parse a new one. A block without a finished point just leads to the next
    // turn, and one block with three points is suspended and resumed three times.
    bool Next(GpxWaypoint& out)
    {
        while (true) {
            if (ready_) {
                ready_ = false;
                content_.Take(out);
                return true;
            }
            if (finished_) {
                return false;
            }
            XML_Status status = XML_STATUS_OK;
            // A suspended parser still holds unread bytes of its block, and expat refuses
            // XML_GetBuffer until they are dealt with, so resuming has to come before reading.
            if (suspended_) {
                status = XML_ResumeParser(parser_);
            } else {
                void* buffer = XML_GetBuffer(parser_, kBlockSize);
                if (buffer == nullptr) {
                    ThrowError();
                }
                // If the source throws, no flag has changed yet, and a later Next asks it for the
                // same block again.
                const std::size_t got = source_(std::span<char>(
                    static_cast<char*>(buffer), static_cast<std::size_t>(kBlockSize)));
                lastBlock_ = got == 0;
                // The count is clamped to the block, so a source that reports more than it was
                // offered cannot make expat read past the buffer. A count of 0 is still passed on,
                // as the final call in which expat checks that the document is complete.
                status = XML_ParseBuffer(parser_,
                                         static_cast<int>(std::min<std::size_t>(
                                             got, static_cast<std::size_t>(kBlockSize))),
                                         lastBlock_ ? XML_TRUE : XML_FALSE);
            }
            suspended_ = status == XML_STATUS_SUSPENDED;
            if (status == XML_STATUS_ERROR) {
                ThrowError();
            }
            // Both conditions are needed: the final call may itself be suspended by a point, and
            // then the end is reached only when a later resume returns OK.
            if (status == XML_STATUS_OK && lastBlock_) {
                finished_ = true;
            }
        }
    }

    const GpxContent& Content() const { return content_; }

private:
    XmlPlace Where() const override { return {CurrentLine(parser_), CurrentColumn(parser_)}; }

    // The first fault found, else expat's own; running out of memory is not
    // the document's fault.
    [[noreturn]] void ThrowError()
    {
        // Set before throwing, so that a further Next returns false instead of driving a parser
        // that has failed.
        finished_ = true;
        const XML_Error code = XML_GetErrorCode(parser_);
        if (code == XML_ERROR_NO_MEMORY) {
            content_.Fail(Reason::Code::OutOfMemory);
        } else {
            // When a handler stopped the parser, the code here is merely expat's "aborted"; the
            // reason the handler recorded earlier is the one reported. Either way a fault has been
            // recorded by now, which the dereference below relies on.
            content_.Fail(Reason::Code::XmlError, XmlErrorText(code));
        }
        const Reason& fault = *content_.Fault();
        throw ConversionError(fault.code == Reason::Code::OutOfMemory
                                  ? ConversionError::Kind::OutOfMemory
                                  : ConversionError::Kind::InvalidGpx,
                              fault);
    }

    // Refuses the document and stops the parser where it stands.
    void Fail(Reason::Code code)
    {
        content_.Fail(code);
        XML_StopParser(parser_, XML_FALSE);
    }

    // Nothing unwinds through expat: a handler that runs out of memory stops
    // the parser where it stands.
    template <typename Handle>
    static void Guarded(void* self, Handle&& handle)
    {
        try {
            handle(*static_cast<Parser*>(self));
        } catch (const std::bad_alloc&) {
            static_cast<Parser*>(self)->Fail(Reason::Code::OutOfMemory);
        }
    }

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        Guarded(self, [&](Parser& parser) {
            PointAttributes point;
            // Expat passes names and values in turn, ended by a null name. A prefixed attribute
            // arrives as URI, separator and local name, so these comparisons match only an
            // unprefixed lat or lon.
            for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
                const std::string_view attribute(a[0]);
                if (attribute == "lat") {
                    point.lat = a[1];
                } else if (attribute == "lon") {
                    point.lon = a[1];
                }
            }
            if (!parser.content_.Start(Split(name), point)) {
                XML_StopParser(parser.parser_, XML_FALSE);
            }
        });
    }
    static void XMLCALL OnEnd(void* self, const XML_Char* /*name*/)
    {
        Guarded(self, [](Parser& parser) {
            if (parser.content_.End()) {
                parser.ready_ = true;
                // Hand this one out before reading on.
                XML_StopParser(parser.parser_, XML_TRUE);
            }
        });
    }
    static void XMLCALL OnText(void* self, const XML_Char* text, int length)
    {
        // Expat may split one run of text over several calls, at line ends, references or block
        // borders, and does not end it with a NUL; hence the length, and the pieces being joined
        // by the content.
        Guarded(self, [&](Parser& parser) {
            parser.content_.Text(std::string_view(text, static_cast<std::size_t>(length)));
        });
    }
    static void XMLCALL OnDoctype(void* self, const XML_Char* /*name*/, const XML_Char* systemId,
                                  const XML_Char* publicId, int hasInternalSubset)
    {
        // A bare "<!DOCTYPE gpx>" has no identifiers and no internal subset, so it passes.
        if (systemId != nullptr || publicId != nullptr || hasInternalSubset != 0) {
            Guarded(self, [](Parser& parser) { parser.Fail(Reason::Code::DoctypeRefused); });
        }
    }
    static void XMLCALL OnEntityDeclaration(void* self, const XML_Char* /*name*/,
                                            int /*isParameter*/, const XML_Char* /*value*/,
                                            int /*length*/, const XML_Char* /*base*/,
                                            const XML_Char* /*systemId*/,
                                            const XML_Char* /*publicId*/,
                                            const XML_Char* /*notation*/)
    {
        Guarded(self, [](Parser& parser) { parser.Fail(Reason::Code::EntityRefused); });
    }
    // Encodings beyond expat's own, by the core's tables, so that a file
    // reads alike on every system (ISO-8859-2 is common in Polish files).
    static int XMLCALL OnUnknownEncoding(void* /*data*/, const XML_Char* name, XML_Encoding* info)
    {
        const auto table = SingleByteEncoding(name);
        if (!table) {
            // Expat then fails with its unknown encoding error, which reaches the caller through
            // ThrowError.
            return XML_STATUS_ERROR;
        }
        std::copy(table->begin(), table->end(), std::begin(info->map));
        info->data = nullptr;
        // Expat calls convert only for map entries that announce a multi-byte sequence, so a
        // single-byte table can do without it.
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    }

    XML_Parser parser_;
    GpxByteSource source_;
    GpxContent content_;

    bool ready_ = false;      // a point is complete and not yet handed out
    bool suspended_ = false;  // the parser stopped inside a block to hand it out
    // Set once the source has returned 0 bytes; it stays set across a suspension of the final
    // call.
    bool lastBlock_ = false;
    bool finished_ = false;
};

GpxReader::GpxReader(GpxByteSource source, GpxPointKinds kinds)
    : parser_(std::make_unique<Parser>(std::move(source), kinds))
{
}

// Defined here, where Parser is complete: the unique_ptr cannot delete it from the header, which
// only declares it.
GpxReader::~GpxReader() = default;

bool GpxReader::Next(GpxWaypoint& out)
{
    return parser_->Next(out);
}

// Parsing stands still between calls of Next, so this covers the document up to the point last
// handed out.
std::uint64_t GpxReader::SkippedRoutePoints() const
{
    return parser_->Content().routePoints;
}

std::uint64_t GpxReader::SkippedTrackPoints() const
{
    return parser_->Content().trackPoints;
}

std::optional<std::string> LabelTextInFragment(std::string_view fragment)
{
    struct Found {
        int depth = 0;  // inside the label_text element, or 0
        bool done = false;
        std::string text;
    } found;
    // Made without namespace processing, so a prefix that the fragment leaves undeclared is no
    // error and names arrive as written. The deleter frees the parser on every way out.
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate("UTF-8"), &XML_ParserFree);
    if (!parser) {
        throw std::bad_alloc();
    }
    XML_SetUserData(parser.get(), &found);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
            auto& at = *static_cast<Found*>(data);
            std::string_view local(name);
            // For "a:label_text" find gives 1 and the name is cut from 2; without a colon npos + 1
            // wraps to 0 and the whole name stays.
            local = local.substr(local.find(':') +
                                 1);  // any prefix, which the fragment may not declare
            if (at.depth > 0) {
                // Elements inside label_text are counted so that their end tags do not close it
                // early, and their text is gathered too: "<label_text>a<b>c</b>d</label_text>"
                // goes 1, 2, 1, 0 and gives "acd".
                ++at.depth;
            } else if (!at.done && local == "label_text") {
                at.depth = 1;
            }
        },
        [](void* data, const XML_Char* /*name*/) {
            auto& at = *static_cast<Found*>(data);
            if (at.depth > 0 && --at.depth == 0) {
                at.done = true;
            }
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int size) {
        auto& at = *static_cast<Found*>(data);
        if (at.depth > 0) {
            at.text.append(text, static_cast<std::size_t>(size));
        }
    });
    // XML_Parse takes its length as an int, so a longer fragment could not be passed in one call.
    if (fragment.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // A root of its own around the fragment, which may hold several elements.
    for (const std::string_view part :
         {std::string_view("<r>"), fragment, std::string_view("</r>")}) {
        if (XML_Parse(parser.get(), part.data(), static_cast<int>(part.size()), XML_FALSE) !=
            XML_STATUS_OK) {
            return std::nullopt;
        }
    }
    // The final call makes sure that everything opened has been closed. An empty label_text
    // element still sets done and gives an empty string, whereas a fragment without one gives
    // nothing.
    if (XML_Parse(parser.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK || !found.done) {
        return std::nullopt;
    }
    // The text is a member of a local, which a plain return would copy.
    return std::move(found.text);
}

// The result is a view into the caller's characters, valid only as long as they are. White space
// inside is kept, so " a b\n" gives "a b", and a text of nothing but white space gives an empty
// view.
std::string_view TrimXmlSpace(std::string_view text)
{
    const auto isXmlSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isXmlSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isXmlSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace trallix
