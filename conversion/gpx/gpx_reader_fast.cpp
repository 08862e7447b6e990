#include "gpx/gpx_reader_fast.h"

#include "gpx/gpx_content.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trallix {

namespace {

// What a byte may be, by where it stands.
enum ByteClass : std::uint8_t {
    kNameStart = 1,  // of a name, or of a name's part after its colon
    kNameChar = 2,
    kText = 4,        // in character data, as it is
    kQuotedText = 8,  // in an attribute value between ", as it is
    kAposText = 16,   // in an attribute value between ', as it is
    kSpace = 32,
};

constexpr std::array<std::uint8_t, 256> MakeClasses()
{
    std::array<std::uint8_t, 256> classes{};
    for (unsigned c = 0x20; c < 0x80; ++c) {
        classes[c] |= kText | kQuotedText | kAposText;
    }
    classes['<'] = 0;
    classes['&'] = 0;
    // "]]>" may not stand in character data.
    classes[']'] &= static_cast<std::uint8_t>(~kText);
    classes['"'] &= static_cast<std::uint8_t>(~kQuotedText);
    classes['\''] &= static_cast<std::uint8_t>(~kAposText);
    // Tab is character data as it is; in an attribute value it becomes a
    // space. LF and CR are counted as lines, and CR made LF.
    classes['\t'] |= kText;
    for (const char c : {' ', '\t', '\n', '\r'}) {
        classes[static_cast<unsigned char>(c)] |= kSpace;
    }
    for (unsigned c = 'a'; c <= 'z'; ++c) {
        classes[c] |= kNameStart | kNameChar;
        classes[c - 'a' + 'A'] |= kNameStart | kNameChar;
    }
    classes['_'] |= kNameStart | kNameChar;
    for (unsigned c = '0'; c <= '9'; ++c) {
        classes[c] |= kNameChar;
    }
    classes['.'] |= kNameChar;
    classes['-'] |= kNameChar;
    return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

bool Is(char c, std::uint8_t byteClass)
{
    return (kClasses[static_cast<unsigned char>(c)] & byteClass) != 0;
}

// The bytes of the character that XML allows starting at `p` (a byte from
// 80 hex on) in well-formed UTF-8; 0 where there is none. Each byte is read
// only after the one before it continues the character, so the NUL at a
// piece's end stops it.
std::size_t Utf8Character(const char* p)
{
    const auto byte = [p](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto continues = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const unsigned char first = byte(0);
    if (first < 0xC2) {
        return 0;
    }
    if (first < 0xE0) {
        return continues(byte(1)) ? 2 : 0;
    }
    const unsigned char second = byte(1);
    if (first < 0xF0) {
        // Not overlong, no surrogate, not U+FFFE or U+FFFF.
        if (!continues(second) || (first == 0xE0 && second < 0xA0) ||
            (first == 0xED && second >= 0xA0) || !continues(byte(2)) ||
            (first == 0xEF && second == 0xBF && byte(2) >= 0xBE)) {
            return 0;
        }
        return 3;
    }
    // Not overlong, not beyond U+10FFFF.
    if (first >= 0xF5 || !continues(second) || (first == 0xF0 && second < 0x90) ||
        (first == 0xF4 && second >= 0x90) || !continues(byte(2)) || !continues(byte(3))) {
        return 0;
    }
    return 4;
}

bool IsXmlCharacter(std::uint32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

std::size_t EncodeUtf8(std::uint32_t code, char* out)
{
    const auto put = [out](std::size_t i, std::uint32_t value) {
        out[i] = static_cast<char>(static_cast<unsigned char>(value));
    };
    if (code < 0x80) {
        put(0, code);
        return 1;
    }
    if (code < 0x800) {
        put(0, 0xC0 | (code >> 6));
        put(1, 0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        put(0, 0xE0 | (code >> 12));
        put(1, 0x80 | ((code >> 6) & 0x3F));
        put(2, 0x80 | (code & 0x3F));
        return 3;
    }
    put(0, 0xF0 | (code >> 18));
    put(1, 0x80 | ((code >> 12) & 0x3F));
    put(2, 0x80 | ((code >> 6) & 0x3F));
    put(3, 0x80 | (code & 0x3F));
    return 4;
}

// The reference at `p` ("&"): its character in UTF-8 into `out`, `p` moved
// past its ";"; 0 where it is none that XML defines without a DTD.
std::size_t ReadReference(const char*& p, std::array<char, 4>& out)
{
    const char* q = p + 1;
    if (*q == '#') {
        ++q;
        const bool hex = *q == 'x';
        q += hex ? 1 : 0;
        std::uint32_t code = 0;
        std::size_t digits = 0;
        // More digits than U+10FFFF needs are refused rather than counted.
        const std::size_t most = hex ? 6 : 7;
        for (;; ++q, ++digits) {
            const char c = *q;
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                break;
            }
            if (digits == most) {
                return 0;
            }
            code = code * (hex ? 16 : 10) + digit;
        }
        if (digits == 0 || *q != ';' || !IsXmlCharacter(code)) {
            return 0;
        }
        p = q + 1;
        return EncodeUtf8(code, out.data());
    }
    struct Entity {
        std::string_view name;  // with its ";"
        char character;
    };
    constexpr std::array<Entity, 5> kEntities = {
        {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}}};
    for (const Entity& entity : kEntities) {
        // Compared a byte at a time, so that the NUL at the end stops it.
        std::size_t i = 0;
        while (i < entity.name.size() && q[i] == entity.name[i]) {
            ++i;
        }
        if (i == entity.name.size()) {
            p = q + i;
            out[0] = entity.character;
            return 1;
        }
    }
    return 0;
}

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Attributes of one start tag at most, and namespace declarations in force:
// far more than GPX files have, and they keep the checks for duplicates and
// the look-ups of prefixes cheap.
constexpr std::size_t kMostAttributes = 64;
constexpr std::size_t kMostBindings = 128;

}  // namespace

class FastGpxReader::Scanner final : private XmlPosition {
public:
    Scanner(std::span<const std::string* const> pieces, GpxPointKinds kinds)
        : pieces_(pieces.begin(), pieces.end()), content_(kinds, *this)
    {
        if (pieces_.empty()) {
            phase_ = Phase::GaveWay;
            return;
        }
        Enter(0);
        lineStart_ = p_;
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (View().starts_with(kByteOrderMark)) {
            p_ += kByteOrderMark.size();
        }
        constexpr std::string_view kDeclaration = "<?xml";
        if (View().starts_with(kDeclaration) && Is(p_[kDeclaration.size()], kSpace)) {
            const char* const from = p_;
            p_ += kDeclaration.size();
            if (!Declaration()) {
                phase_ = Phase::GaveWay;
            }
            CountLines(from, p_);
        }
    }

    Step Next(GpxWaypoint& out)
    {
        while (true) {
            switch (phase_) {
                case Phase::Content:
                    if (Content(out)) {
                        return Step::Waypoint;
                    }
                    break;
                case Phase::Prolog:
                case Phase::Epilog:
                    SkipSpace();
                    if (p_ == end_) {
                        if (!NextPiece()) {
                            if (phase_ != Phase::Epilog) {
                                return GiveWay();
                            }
                            phase_ = Phase::Done;
                        }
                    } else if (phase_ == Phase::Prolog && *p_ == '<' && Is(p_[1], kNameStart)) {
                        bool empty = false;
                        if (!StartTag(empty)) {
                            return GiveWay();
                        }
                        if (empty) {
                            content_.End();
                        }
                    } else {
                        return GiveWay();
                    }
                    break;
                case Phase::Done:
                    return Step::End;
                case Phase::GaveWay:
                    return Step::GaveWay;
            }
        }
    }

    const GpxContent& Contents() const { return content_; }

private:
    enum class Phase : std::uint8_t { Prolog, Content, Epilog, Done, GaveWay };

    // An attribute of the start tag being read.
    struct Attribute {
        std::string_view name;
        std::size_t colon;  // in the name; npos for none
        std::string_view value;
        bool plain;              // the value is as written: no reference, tab, CR or LF
        std::string_view space;  // of a prefixed name
    };
    struct Binding {
        std::string_view prefix;
        std::string_view space;
    };
    struct Open {
        std::string_view name;
        std::size_t bindings;           // in force outside it
        std::string_view outerDefault;  // the default namespace outside it
    };

    // Markup and character data inside the root, up to the next point's
    // end (true, the point in `out`) or the root's end or a fault (false).
    bool Content(GpxWaypoint& out)
    {
        while (true) {
            if (*p_ == '<') {
                if (p_[1] == '/') {
                    if (!EndTag()) {
                        break;
                    }
                    if (content_.End()) {
                        content_.Take(out);
                        return true;
                    }
                    if (phase_ != Phase::Content) {
                        return false;
                    }
                } else if (Is(p_[1], kNameStart)) {
                    bool empty = false;
                    if (!StartTag(empty)) {
                        break;
                    }
                    if (empty && content_.End()) {
                        content_.Take(out);
                        return true;
                    }
                } else {
                    // A comment, CDATA section or processing instruction, or
                    // not well-formed.
                    break;
                }
            } else if (*p_ == '\n' && !content_.Keeps()) {
                // Mostly what stands between tags.
                NewLine(++p_);
            } else if (!Text() || (p_ == end_ && !NextPiece())) {
                break;
            }
        }
        phase_ = Phase::GaveWay;
        return false;
    }

    Step GiveWay()
    {
        phase_ = Phase::GaveWay;
        return Step::GaveWay;
    }

    std::string_view View() const { return {p_, static_cast<std::size_t>(end_ - p_)}; }

    void Enter(std::size_t piece)
    {
        piece_ = piece;
        start_ = pieces_[piece]->data();
        p_ = start_;
        end_ = start_ + pieces_[piece]->size();
    }

    // On to the next piece; false at the document's end, or where a CR ends
    // a piece (an LF may begin the next one, and make one line end with it).
    bool NextPiece()
    {
        if (piece_ + 1 == pieces_.size()) {
            return false;
        }
        if (end_ != start_ && end_[-1] == '\r') {
            phase_ = Phase::GaveWay;
            return false;
        }
        Enter(piece_ + 1);
        return true;
    }

    bool LastPiece() const { return piece_ + 1 == pieces_.size(); }

    // The rest of an XML declaration, after "<?xml": version 1.0, UTF-8 if
    // an encoding is named.
    bool Declaration()
    {
        const auto pseudoAttribute = [this](std::string_view name, std::string_view& value) {
            const char* q = p_;
            if (!Is(*q, kSpace)) {
                return false;
            }
            while (Is(*q, kSpace)) {
                ++q;
            }
            for (const char c : name) {
                if (*q != c) {
                    return false;
                }
                ++q;
            }
            while (Is(*q, kSpace)) {
                ++q;
            }
            if (*q != '=') {
                return false;
            }
            ++q;
            while (Is(*q, kSpace)) {
                ++q;
            }
            const char quote = *q;
            if (quote != '"' && quote != '\'') {
                return false;
            }
            const char* from = ++q;
            while (Is(*q, kNameChar)) {
                ++q;
            }
            if (*q != quote) {
                return false;
            }
            value = std::string_view(from, static_cast<std::size_t>(q - from));
            p_ = q + 1;
            return true;
        };
        std::string_view value;
        if (!pseudoAttribute("version", value) || value != "1.0") {
            return false;
        }
        if (pseudoAttribute("encoding", value)) {
            if (value.size() != 5 || (value[0] | 0x20) != 'u' || (value[1] | 0x20) != 't' ||
                (value[2] | 0x20) != 'f' || value.substr(3) != "-8") {
                return false;
            }
        }
        if (pseudoAttribute("standalone", value) && value != "yes" && value != "no") {
            return false;
        }
        // Its lines are counted once it is read.
        while (Is(*p_, kSpace)) {
            ++p_;
        }
        if (p_[0] != '?' || p_[1] != '>') {
            return false;
        }
        p_ += 2;
        return true;
    }

    // A name at p_, with at most one colon between its parts; false where
    // it is none, or goes on in a character beyond ASCII.
    bool Name(const char*& colon)
    {
        colon = nullptr;
        if (!Is(*p_, kNameStart)) {
            return false;
        }
        ++p_;
        while (Is(*p_, kNameChar)) {
            ++p_;
        }
        if (*p_ == ':') {
            colon = p_++;
            if (!Is(*p_, kNameStart)) {
                return false;
            }
            ++p_;
            while (Is(*p_, kNameChar)) {
                ++p_;
            }
        }
        return *p_ != ':' && static_cast<unsigned char>(*p_) < 0x80;
    }

    bool AttributeValue(Attribute& attribute)
    {
        const char quote = *p_;
        if (quote != '"' && quote != '\'') {
            return false;
        }
        const std::uint8_t asWritten = quote == '"' ? kQuotedText : kAposText;
        const char* from = ++p_;
        bool plain = true;
        while (true) {
            while (Is(*p_, asWritten)) {
                ++p_;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == static_cast<unsigned char>(quote)) {
                break;
            }
            if (c >= 0x80) {
                const std::size_t size = Utf8Character(p_);
                if (size == 0) {
                    return false;
                }
                p_ += size;
            } else if (c == '&') {
                std::array<char, 4> character{};
                if (ReadReference(p_, character) == 0) {
                    return false;
                }
                plain = false;
            } else if (c == '\t') {
                plain = false;
                ++p_;
            } else if (c == '\n' || c == '\r') {
                plain = false;
                p_ += c == '\r' && p_[1] == '\n' ? 2 : 1;
                NewLine(p_);
            } else {
                // "<", a control character, or the piece's end.
                return false;
            }
        }
        attribute.value = std::string_view(from, static_cast<std::size_t>(p_ - from));
        attribute.plain = plain;
        ++p_;
        return true;
    }

    // An attribute's value as XML makes it: references replaced, each tab,
    // LF, CR and CR LF a space.
    static std::string_view Normalised(const Attribute& attribute, std::string& out)
    {
        if (attribute.plain) {
            return attribute.value;
        }
        out.clear();
        const char* p = attribute.value.data();
        const char* const end = p + attribute.value.size();
        while (p < end) {
            const char c = *p;
            if (c == '&') {
                std::array<char, 4> character{};
                const std::size_t size = ReadReference(p, character);
                out.append(character.data(), size);
                continue;
            }
            if (c == '\r' && p + 1 < end && p[1] == '\n') {
                ++p;
            }
            out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
            ++p;
        }
        return out;
    }

    // A namespace declaration's value as this reading takes it: as written,
    // and no name that XML reserves.
    static bool Declarable(const Attribute& attribute)
    {
        return attribute.plain && !attribute.value.empty() && attribute.value != kXmlNamespace &&
               attribute.value != kXmlnsNamespace;
    }

    std::optional<std::string_view> Lookup(std::string_view prefix) const
    {
        // The innermost declaration counts.
        const auto binding =
            std::find_if(bindings_.rbegin(), bindings_.rend(),
                         [prefix](const Binding& declared) { return declared.prefix == prefix; });
        if (binding == bindings_.rend()) {
            return std::nullopt;
        }
        return binding->space;
    }

    bool StartTag(bool& empty)
    {
        markup_ = p_;
        markupPiece_ = piece_;
        markupLine_ = line_;
        markupLineStart_ = lineStart_;
        markupLineStartPiece_ = lineStartPiece_;
        ++p_;
        const char* const nameStart = p_;
        const char* colon = nullptr;
        if (!Name(colon)) {
            return false;
        }
        const std::string_view name(nameStart, static_cast<std::size_t>(p_ - nameStart));
        attributes_.clear();
        while (true) {
            if (*p_ == '>') {
                ++p_;
                empty = false;
                break;
            }
            if (*p_ == '/') {
                if (p_[1] != '>') {
                    return false;
                }
                p_ += 2;
                empty = true;
                break;
            }
            if (!Is(*p_, kSpace)) {
                return false;
            }
            SkipSpace();
            if (*p_ == '>' || *p_ == '/') {
                continue;
            }
            if (attributes_.size() == kMostAttributes) {
                return false;
            }
            Attribute& attribute = attributes_.emplace_back();
            const char* const attributeStart = p_;
            const char* attributeColon = nullptr;
            if (!Name(attributeColon)) {
                return false;
            }
            attribute.name =
                std::string_view(attributeStart, static_cast<std::size_t>(p_ - attributeStart));
            attribute.colon = attributeColon == nullptr
                                  ? std::string_view::npos
                                  : static_cast<std::size_t>(attributeColon - attributeStart);
            SkipSpace();
            if (*p_ != '=') {
                return false;
            }
            ++p_;
            SkipSpace();
            if (!AttributeValue(attribute)) {
                return false;
            }
        }
        const std::size_t colonAt =
            colon == nullptr ? std::string_view::npos : static_cast<std::size_t>(colon - nameStart);
        return Begin(name, colonAt, empty);
    }

    // The start tag read: its namespaces taken, its attributes checked, and
    // the element handed on.
    bool Begin(std::string_view name, std::size_t colon, bool empty)
    {
        const std::size_t outerBindings = bindings_.size();
        const std::string_view outerDefault = defaultSpace_;
        PointAttributes point;
        bool prefixed = false;
        for (std::size_t i = 0; i < attributes_.size(); ++i) {
            const Attribute& attribute = attributes_[i];
            for (std::size_t j = 0; j < i; ++j) {
                if (attributes_[j].name == attribute.name) {
                    return false;
                }
            }
            if (attribute.colon == std::string_view::npos) {
                if (attribute.name == "xmlns") {
                    if (!Declarable(attribute)) {
                        return false;
                    }
                    defaultSpace_ = attribute.value;
                } else if (attribute.name == "lat") {
                    point.lat = Normalised(attribute, latitude_);
                } else if (attribute.name == "lon") {
                    point.lon = Normalised(attribute, longitude_);
                }
            } else if (attribute.name.substr(0, attribute.colon) == "xmlns") {
                const std::string_view prefix = attribute.name.substr(attribute.colon + 1);
                if (prefix == "xml" || prefix == "xmlns" || !Declarable(attribute) ||
                    bindings_.size() == kMostBindings) {
                    return false;
                }
                bindings_.push_back({prefix, attribute.value});
            } else {
                prefixed = true;
            }
        }
        // Prefixed attributes, in the namespaces of this tag's declarations
        // too, and unique by namespace and local name.
        if (prefixed) {
            for (std::size_t i = 0; i < attributes_.size(); ++i) {
                Attribute& attribute = attributes_[i];
                const std::string_view prefix = attribute.name.substr(0, attribute.colon);
                if (attribute.colon == std::string_view::npos || prefix == "xmlns") {
                    continue;
                }
                const std::optional<std::string_view> space = Lookup(prefix);
                if (!space) {
                    return false;
                }
                attribute.space = *space;
                for (std::size_t j = 0; j < i; ++j) {
                    const Attribute& other = attributes_[j];
                    if (other.colon != std::string_view::npos && other.space == *space &&
                        other.name.substr(other.colon) == attribute.name.substr(attribute.colon)) {
                        return false;
                    }
                }
            }
        }
        ElementName element{defaultSpace_, name};
        if (colon != std::string_view::npos) {
            const std::optional<std::string_view> space = Lookup(name.substr(0, colon));
            if (!space) {
                // Unbound, or xml or xmlns, which no declaration binds here.
                return false;
            }
            element = {*space, name.substr(colon + 1)};
        }
        if (!content_.Start(element, point)) {
            return false;
        }
        if (empty) {
            bindings_.resize(outerBindings);
            defaultSpace_ = outerDefault;
        } else {
            open_.push_back({name, outerBindings, outerDefault});
        }
        if (phase_ == Phase::Prolog) {
            phase_ = empty ? Phase::Epilog : Phase::Content;
        }
        return true;
    }

    bool EndTag()
    {
        p_ += 2;
        const Open& open = open_.back();
        const std::size_t size = open.name.size();
        if (static_cast<std::size_t>(end_ - p_) < size ||
            std::memcmp(p_, open.name.data(), size) != 0) {
            return false;
        }
        p_ += size;
        SkipSpace();
        if (*p_ != '>') {
            return false;
        }
        ++p_;
        bindings_.resize(open.bindings);
        defaultSpace_ = open.outerDefault;
        open_.pop_back();
        if (open_.empty()) {
            phase_ = Phase::Epilog;
        }
        return true;
    }

    // Character data up to the next markup or the piece's end, handed on
    // where the content keeps it.
    bool Text()
    {
        const bool keep = content_.Keeps();
        const char* run = p_;
        const auto flush = [&] {
            if (keep && p_ != run) {
                content_.Text(std::string_view(run, static_cast<std::size_t>(p_ - run)));
            }
        };
        while (true) {
            while (Is(*p_, kText)) {
                ++p_;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '<' || (c == 0 && p_ == end_)) {
                break;
            }
            if (c >= 0x80) {
                const std::size_t size = Utf8Character(p_);
                if (size == 0) {
                    return false;
                }
                p_ += size;
            } else if (c == '&') {
                flush();
                std::array<char, 4> character{};
                const std::size_t size = ReadReference(p_, character);
                if (size == 0) {
                    return false;
                }
                if (keep) {
                    content_.Text(std::string_view(character.data(), size));
                }
                run = p_;
            } else if (c == ']') {
                // "]]>", or what the next piece may make it.
                if ((p_[1] == ']' && p_[2] == '>') || (end_ - p_ < 3 && !LastPiece())) {
                    return false;
                }
                ++p_;
            } else if (c == '\n') {
                NewLine(++p_);
            } else if (c == '\r') {
                flush();
                if (keep) {
                    content_.Text("\n");
                }
                p_ += p_[1] == '\n' ? 2 : 1;
                NewLine(p_);
                run = p_;
            } else {
                // A control character, NUL among them.
                return false;
            }
        }
        flush();
        return true;
    }

    // Lines are counted as they are passed; columns only where a place is
    // asked for, on from the place asked for before on the same line.
    void SkipSpace()
    {
        while (true) {
            const char c = *p_;
            if (c == ' ' || c == '\t') {
                ++p_;
            } else if (c == '\n' || c == '\r') {
                p_ += c == '\r' && p_[1] == '\n' ? 2 : 1;
                NewLine(p_);
            } else {
                return;
            }
        }
    }

    // Line ends in bytes passed without SkipSpace.
    void CountLines(const char* from, const char* to)
    {
        for (const char* q = from; q < to; ++q) {
            if (*q == '\n' || *q == '\r') {
                q += *q == '\r' && q + 1 < to && q[1] == '\n' ? 1 : 0;
                NewLine(q + 1);
            }
        }
    }

    void NewLine(const char* next)
    {
        ++line_;
        lineStart_ = next;
        lineStartPiece_ = piece_;
    }

    XmlPlace Where() const override
    {
        if (countedLine_ != markupLine_) {
            countedLine_ = markupLine_;
            counted_ = markupLineStart_;
            countedPiece_ = markupLineStartPiece_;
            column_ = 0;
        }
        while (countedPiece_ < markupPiece_) {
            const std::string& piece = *pieces_[countedPiece_];
            column_ += Characters(counted_, piece.data() + piece.size());
            counted_ = pieces_[++countedPiece_]->data();
        }
        column_ += Characters(counted_, markup_);
        counted_ = markup_;
        return {markupLine_, column_ + 1};
    }

    static std::uint64_t Characters(const char* from, const char* to)
    {
        std::uint64_t count = 0;
        for (const char* q = from; q < to; ++q) {
            count += (static_cast<unsigned char>(*q) & 0xC0) != 0x80 ? 1 : 0;
        }
        return count;
    }

    std::vector<const std::string*> pieces_;
    std::size_t piece_ = 0;
    const char* start_ = nullptr;  // of the piece being read
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    Phase phase_ = Phase::Prolog;

    // The line passed and where it began; the start tag last read, its line
    // and where that began; the characters of that line counted up to a place.
    std::uint64_t line_ = 1;
    const char* lineStart_ = nullptr;
    std::size_t lineStartPiece_ = 0;
    const char* markup_ = nullptr;
    std::size_t markupPiece_ = 0;
    std::uint64_t markupLine_ = 1;
    const char* markupLineStart_ = nullptr;
    std::size_t markupLineStartPiece_ = 0;
    mutable std::uint64_t countedLine_ = 0;
    mutable const char* counted_ = nullptr;
    mutable std::size_t countedPiece_ = 0;
    mutable std::uint64_t column_ = 0;

    std::vector<Attribute> attributes_;
    std::vector<Binding> bindings_;
    std::vector<Open> open_;
    std::string_view defaultSpace_;
    std::string latitude_;
    std::string longitude_;
    GpxContent content_;
};

FastGpxReader::FastGpxReader(std::span<const std::string* const> pieces, GpxPointKinds kinds)
    : scanner_(std::make_unique<Scanner>(pieces, kinds))
{
}

FastGpxReader::~FastGpxReader() = default;

FastGpxReader::Step FastGpxReader::Next(GpxWaypoint& out)
{
    return scanner_->Next(out);
}

std::uint64_t FastGpxReader::SkippedRoutePoints() const
{
    return scanner_->Contents().routePoints;
}

std::uint64_t FastGpxReader::SkippedTrackPoints() const
{
    return scanner_->Contents().trackPoints;
}

}  // namespace trallix
