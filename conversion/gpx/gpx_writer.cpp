#include "gpx/gpx_writer.h"

#include "app/app_identity.h"

#include <cstdint>
#include <cstring>

namespace trallix {

namespace {

std::string MakeHeader()
{
    std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    header += R"(<gpx xmlns="http://www.topografix.com/GPX/1/1" version="1.1" creator=")";
    header += kApplicationTitle;
    header += ", ";
    header += kMakerNotice;
    header +=
        "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\""
        "http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd "
        "http://www.topografix.com/GPX/gpx_style/0/2 "
        "http://www.topografix.com/GPX/gpx_style/0/2/gpx_style.xsd "
        "http://www.topografix.com/GPX/gpx_overlay/0/3 "
        "http://www.topografix.com/GPX/gpx_overlay/0/3/gpx_overlay.xsd\">\r\n";
    return header;
}

// Whether a byte of the word is "&", "<" or ">": a byte equal to one of
// them is zero after the XOR, and only a zero byte borrows into its top bit
// without having it set.
bool HasMarkup(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kTops = 0x8080808080808080ULL;
    const auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kTops; };
    return (zeroByte(word ^ (kOnes * '&')) | zeroByte(word ^ (kOnes * '<')) |
            zeroByte(word ^ (kOnes * '>'))) != 0;
}

constexpr std::string_view kFooter = "<extensions>\r\n</extensions>\r\n</gpx>\r\n";

}  // namespace

std::string_view GpxHeader()
{
    static const std::string header = MakeHeader();
    return header;
}

std::string_view GpxFooter()
{
    return kFooter;
}

char* WriteXmlText(std::string_view text, char* out)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    // Eight bytes at a time while none of them is markup: most names hold none.
    while (end - at >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        if (HasMarkup(word)) {
            break;
        }
        std::memcpy(out, at, sizeof word);
        out += sizeof word;
        at += sizeof word;
    }
    // The rest of a longer text as its last eight bytes, which overlap
    // bytes written already with the same bytes.
    if (at != end && end - at < 8 && text.size() >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, end - 8, sizeof word);
        if (!HasMarkup(word)) {
            const auto rest = end - at;
            std::memcpy(out + rest - 8, end - 8, sizeof word);
            return out + rest;
        }
    }
    for (; at != end; ++at) {
        switch (*at) {
            case '&':
                out = gpx_item::Put(out, "&amp;");
                break;
            case '<':
                out = gpx_item::Put(out, "&lt;");
                break;
            case '>':
                out = gpx_item::Put(out, "&gt;");
                break;
            default:
                *out++ = *at;
        }
    }
    return out;
}

std::size_t GpxWaypointFrameSize()
{
    using namespace gpx_item;
    return kWptStart.size() + kLon.size() + kNameStart.size() + kDescStart.size() +
           kTypeStart.size() + kLabelStart.size() + kWptEnd.size();
}

char* WriteGpxWaypoint(char* out, std::string_view lat, std::string_view lon, std::string_view name,
                       std::string_view desc, std::string_view type, std::string_view label,
                       TextWriter text)
{
    return WriteGpxWaypoint(
        out, [lat](char* at) { return gpx_item::Put(at, lat); },
        [lon](char* at) { return gpx_item::Put(at, lon); },
        [name](char* at) { return WriteXmlText(name, at); }, desc, type, label, text);
}

}  // namespace trallix
