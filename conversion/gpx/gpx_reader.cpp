#include "gpx/gpx_reader.h"

#include "gpx/xml_error_text.h"
#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "platform/float_chars.h"
#include "text/single_byte_encodings.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trallix {

namespace {

// Expat gives a namespaced name as "URI" kSeparator "local".
constexpr XML_Char kSeparator = '\x01';
constexpr std::string_view kGpx11 = "http://www.topografix.com/GPX/1/1";
constexpr std::string_view kGpx10 = "http://www.topografix.com/GPX/1/0";
constexpr std::string_view kOverlay = "http://www.topografix.com/GPX/gpx_overlay/0/3";

// Bytes handed to expat at a time: few calls, little memory.
constexpr int kBlockSize = 64 * 1024;

// The depths of the elements the reader looks at.
constexpr std::size_t kRootDepth = 1;
constexpr std::size_t kWaypointDepth = 2;    // also rte and trk
constexpr std::size_t kRouteChildDepth = 3;  // rtept, trkseg, and the rte's or trk's name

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

std::uint64_t CurrentColumn(XML_Parser parser)
{
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 9)
    return XML_GetCurrentColumnNumber64(parser) + 1;
#else
    return XML_GetCurrentColumnNumber(parser) + 1;
#endif
}

struct ElementName {
    std::string_view space;
    std::string_view local;
};

ElementName Split(const XML_Char* name)
{
    const std::string_view whole(name);
    const auto at = whole.find(kSeparator);
    if (at == std::string_view::npos) {
        return {{}, whole};
    }
    return {whole.substr(0, at), whole.substr(at + 1)};
}

// An xsd:decimal, with the blanks around it that XML Schema allows: a sign,
// digits and at most one point; no exponent, no infinity, no NaN.
std::optional<double> ParseDecimal(std::string_view text)
{
    text = TrimXmlSpace(text);
    if (const std::optional<double> value = ShortDecimal(text)) {
        return value;
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto points = std::count(text.begin(), text.end(), '.');
    const auto digits =
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits == 0 || points > 1 || static_cast<std::size_t>(digits + points) != text.size()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = FromCharsFixed(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // Still a decimal, only beyond a double: the nearest value, zero
        // for one too small and infinity, outside every range, for one too large.
        const auto whole = text.substr(0, text.find('.'));
        value = whole.find_first_not_of('0') == std::string_view::npos
                    ? 0.0
                    : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A value of the document as a message quotes it: a long one shortened.
std::string Shown(std::string_view text)
{
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) {
        shown += "...";
    }
    return shown;
}

}  // namespace

class GpxReader::Parser {
public:
    Parser(GpxByteSource source, GpxPointKinds kinds)
        : parser_(XML_ParserCreateNS(nullptr, kSeparator)),
          source_(std::move(source)),
          kinds_(kinds)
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

    bool Next(GpxWaypoint& out)
    {
        while (true) {
            if (ready_) {
                ready_ = false;
                std::swap(out, waypoint_);  // both keep their text buffers for reuse
                return true;
            }
            if (finished_) {
                return false;
            }
            XML_Status status = XML_STATUS_OK;
            if (suspended_) {
                status = XML_ResumeParser(parser_);
            } else {
                void* buffer = XML_GetBuffer(parser_, kBlockSize);
                if (buffer == nullptr) {
                    ThrowError();
                }
                const std::size_t got = source_(std::span<char>(
                    static_cast<char*>(buffer), static_cast<std::size_t>(kBlockSize)));
                lastBlock_ = got == 0;
                status = XML_ParseBuffer(parser_,
                                         static_cast<int>(std::min<std::size_t>(
                                             got, static_cast<std::size_t>(kBlockSize))),
                                         lastBlock_ ? XML_TRUE : XML_FALSE);
            }
            suspended_ = status == XML_STATUS_SUSPENDED;
            if (status == XML_STATUS_ERROR) {
                ThrowError();
            }
            if (status == XML_STATUS_OK && lastBlock_) {
                finished_ = true;
            }
        }
    }

    std::uint64_t routePoints = 0;
    std::uint64_t trackPoints = 0;

private:
    // The first fault found, else expat's own; running out of memory is not
    // the document's fault.
    [[noreturn]] void ThrowError()
    {
        finished_ = true;
        if (!error_) {
            const XML_Error code = XML_GetErrorCode(parser_);
            error_ = code == XML_ERROR_NO_MEMORY ? At(Reason::Code::OutOfMemory)
                                                 : At(Reason::Code::XmlError, XmlErrorText(code));
        }
        throw ConversionError(error_->code == Reason::Code::OutOfMemory
                                  ? ConversionError::Kind::OutOfMemory
                                  : ConversionError::Kind::InvalidGpx,
                              *error_);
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
        Guarded(self, [&](Parser& parser) { parser.Start(Split(name), attributes); });
    }
    static void XMLCALL OnEnd(void* self, const XML_Char* /*name*/)
    {
        Guarded(self, [](Parser& parser) { parser.End(); });
    }
    static void XMLCALL OnText(void* self, const XML_Char* text, int length)
    {
        Guarded(self, [&](Parser& parser) {
            parser.Text(std::string_view(text, static_cast<std::size_t>(length)));
        });
    }
    static void XMLCALL OnDoctype(void* self, const XML_Char* /*name*/, const XML_Char* systemId,
                                  const XML_Char* publicId, int hasInternalSubset)
    {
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
            return XML_STATUS_ERROR;
        }
        std::copy(table->begin(), table->end(), std::begin(info->map));
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    }

    // What is wrong where the parser stands.
    Reason At(Reason::Code code, std::string_view text = {}, std::string_view more = {}) const
    {
        Reason reason(code);
        reason.line = CurrentLine(parser_);
        reason.column = CurrentColumn(parser_);
        reason.numbers[0] = waypointNumber_;
        reason.texts = {std::string(text), std::string(more)};
        return reason;
    }

    void Fail(Reason::Code code, std::string_view text = {}, std::string_view more = {})
    {
        if (!error_) {
            error_ = At(code, text, more);
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    void Start(ElementName name, const XML_Char** attributes)
    {
        ++depth_;
        if (depth_ == kRootDepth) {
            if (name.local != "gpx" ||
                (name.space != kGpx11 && name.space != kGpx10 && !name.space.empty())) {
                Fail(Reason::Code::NotGpx, Shown(name.local), Shown(name.space));
                return;
            }
            gpxNamespace_ = name.space;
            return;
        }
        if (skipFrom_ != 0) {
            return;
        }
        const bool gpx = name.space == gpxNamespace_;
        if (inWaypoint_) {
            std::string* field = nullptr;
            if (gpx && depth_ == pointDepth_ + 1) {
                field = FieldOf(name.local);
            } else if (name.space == kOverlay && name.local == "label_text") {
                field = &waypoint_.LabelText;
            } else if (!gpx && name.space != kOverlay) {
                skipFrom_ = depth_;
            }
            if (field != nullptr && !capturedAlready(field)) {
                capture_ = field;
                captureDepth_ = depth_;
                captured_.push_back(field);
                waypoint_.HasDescription |= field == &waypoint_.Description;
                waypoint_.HasLabelText |= field == &waypoint_.LabelText;
            }
            return;
        }
        if (!gpx) {
            skipFrom_ = depth_;
        } else if (depth_ == kWaypointDepth && name.local == "wpt") {
            BeginWaypoint(attributes, 0);
        } else if (depth_ == kWaypointDepth && (name.local == "rte" || name.local == "trk")) {
            container_ = name.local == "rte" ? Container::Route : Container::Track;
            routeName_.clear();
            routeNamed_ = false;
            routePoints_ = 0;
        } else if (container_ != Container::None && depth_ == kRouteChildDepth &&
                   name.local == "name" && !routeNamed_) {
            routeNamed_ = true;
            capture_ = &routeName_;
            captureDepth_ = depth_;
        } else if (container_ == Container::Track && depth_ == kRouteChildDepth &&
                   name.local == "trkseg") {
            inSegment_ = true;
        } else if (name.local == "rtept") {
            if (kinds_.routes && container_ == Container::Route && depth_ == kRouteChildDepth) {
                BeginWaypoint(attributes, ++routePoints_);
            } else {
                ++routePoints;
            }
        } else if (name.local == "trkpt") {
            if (kinds_.tracks && inSegment_ && depth_ == kRouteChildDepth + 1) {
                BeginWaypoint(attributes, ++routePoints_);
            } else {
                ++trackPoints;
            }
        }
    }

    void End()
    {
        if (capture_ != nullptr && depth_ == captureDepth_) {
            capture_ = nullptr;
        }
        if (skipFrom_ == depth_) {
            skipFrom_ = 0;
        }
        if (inWaypoint_ && depth_ == pointDepth_) {
            if (pointNumber_ != 0 && TrimXmlSpace(waypoint_.Name).empty()) {
                const std::string_view route = TrimXmlSpace(routeName_);
                waypoint_.Name.assign(route);
                waypoint_.Name += route.empty() ? "" : " ";
                waypoint_.Name += std::to_string(pointNumber_);
            }
            inWaypoint_ = false;
            ready_ = true;
            // Hand this one out before reading on.
            XML_StopParser(parser_, XML_TRUE);
        } else if (depth_ == kRouteChildDepth) {
            inSegment_ = false;
        } else if (depth_ == kWaypointDepth) {
            container_ = Container::None;
        }
        --depth_;
    }

    void Text(std::string_view text)
    {
        if (capture_ != nullptr && skipFrom_ == 0 && capture_->size() < kMaxGpxTextBytes) {
            capture_->append(text.substr(0, kMaxGpxTextBytes - capture_->size()));
        }
    }

    std::string* FieldOf(std::string_view local)
    {
        if (local == "name") {
            return &waypoint_.Name;
        }
        if (local == "desc") {
            return &waypoint_.Description;
        }
        if (local == "cmt") {
            return &waypoint_.Comment;
        }
        if (local == "type") {
            return &waypoint_.Type;
        }
        return nullptr;
    }

    bool capturedAlready(const std::string* field) const
    {
        return std::find(captured_.begin(), captured_.end(), field) != captured_.end();
    }

    // `number`: within its rte or trk, from 1; 0 for a wpt.
    void BeginWaypoint(const XML_Char** attributes, std::uint64_t number)
    {
        ++waypointNumber_;
        pointNumber_ = number;
        pointDepth_ = depth_;
        waypoint_.Kind = number == 0                      ? PointKind::Waypoint
                         : container_ == Container::Route ? PointKind::RoutePoint
                                                          : PointKind::TrackPoint;
        waypoint_.Name.clear();
        waypoint_.Description.clear();
        waypoint_.Comment.clear();
        waypoint_.Type.clear();
        waypoint_.LabelText.clear();
        waypoint_.HasDescription = false;
        waypoint_.HasLabelText = false;
        waypoint_.Line = CurrentLine(parser_);
        waypoint_.Column = CurrentColumn(parser_);
        captured_.clear();

        std::optional<std::string_view> lat;
        std::optional<std::string_view> lon;
        for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
            const std::string_view attribute(a[0]);
            if (attribute == "lat") {
                lat = a[1];
            } else if (attribute == "lon") {
                lon = a[1];
            }
        }
        if (!lat || !lon) {
            Fail(lat ? Reason::Code::MissingLongitude : Reason::Code::MissingLatitude);
            return;
        }
        const auto latitude = ParseDecimal(*lat);
        const auto longitude = ParseDecimal(*lon);
        if (!latitude) {
            Fail(Reason::Code::LatitudeNotNumber, Shown(*lat));
        } else if (!longitude) {
            Fail(Reason::Code::LongitudeNotNumber, Shown(*lon));
        } else if (!LatitudeInRange(*latitude)) {
            Fail(Reason::Code::LatitudeOutOfRange, Shown(*lat));
        } else if (!LongitudeInRange(*longitude)) {
            Fail(Reason::Code::LongitudeOutOfRange, Shown(*lon));
        } else {
            waypoint_.Latitude = *latitude;
            waypoint_.Longitude = *longitude;
            inWaypoint_ = true;
        }
    }

    XML_Parser parser_;
    GpxByteSource source_;
    std::optional<Reason> error_;
    std::string gpxNamespace_;

    std::size_t depth_ = 0;
    std::size_t skipFrom_ = 0;  // depth of the foreign element being skipped; 0: none
    GpxPointKinds kinds_;
    bool inWaypoint_ = false;
    std::size_t pointDepth_ = kWaypointDepth;  // of the wpt, rtept or trkpt being read
    std::uint64_t pointNumber_ = 0;            // its number within its rte or trk; 0: a wpt
    enum class Container { None, Route, Track };
    Container container_ = Container::None;  // the rte or trk being read
    std::string routeName_;
    bool routeNamed_ = false;
    std::uint64_t routePoints_ = 0;  // its points so far
    bool inSegment_ = false;         // within a trkseg of it
    GpxWaypoint waypoint_;
    std::uint64_t waypointNumber_ = 0;
    std::string* capture_ = nullptr;  // the text being collected
    std::size_t captureDepth_ = 0;
    std::vector<const std::string*> captured_;  // the texts of this wpt found so far

    bool ready_ = false;      // waypoint_ is complete and not yet handed out
    bool suspended_ = false;  // the parser stopped inside a block to hand it out
    bool lastBlock_ = false;
    bool finished_ = false;
};

GpxReader::GpxReader(GpxByteSource source, GpxPointKinds kinds)
    : parser_(std::make_unique<Parser>(std::move(source), kinds))
{
}

GpxReader::~GpxReader() = default;

bool GpxReader::Next(GpxWaypoint& out)
{
    return parser_->Next(out);
}

std::uint64_t GpxReader::SkippedRoutePoints() const
{
    return parser_->routePoints;
}

std::uint64_t GpxReader::SkippedTrackPoints() const
{
    return parser_->trackPoints;
}

std::optional<std::string> LabelTextInFragment(std::string_view fragment)
{
    struct Found {
        int depth = 0;  // inside the label_text element, or 0
        bool done = false;
        std::string text;
    } found;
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
            local = local.substr(local.find(':') +
                                 1);  // any prefix, which the fragment may not declare
            if (at.depth > 0) {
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
    if (XML_Parse(parser.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK || !found.done) {
        return std::nullopt;
    }
    return std::move(found.text);
}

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
