#include "gpx/gpx_writer.h"

#include "app/app_identity.h"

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

constexpr std::string_view kFooter = "<extensions>\r\n</extensions>\r\n</gpx>\r\n";

// The fixed text of a waypoint item, between its values.
constexpr std::string_view kWptStart = "<wpt lat=\"";
constexpr std::string_view kLon = "\" lon=\"";
constexpr std::string_view kNameStart = "\">\r\n<name>";
constexpr std::string_view kDescStart = "</name>\r\n<desc>";
constexpr std::string_view kTypeStart = "</desc>\r\n<sym>Dot</sym>\r\n<type>";
constexpr std::string_view kLabelStart =
    "</type>\r\n<extensions>\r\n<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">"
    "\r\n<label_text>";
constexpr std::string_view kWptEnd = "</label_text>\r\n</label>\r\n</extensions>\r\n</wpt>\r\n";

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

std::size_t GpxWaypointFrameSize()
{
    return kWptStart.size() + kLon.size() + kNameStart.size() + kDescStart.size() +
           kTypeStart.size() + kLabelStart.size() + kWptEnd.size();
}

namespace {

char* Put(char* out, std::string_view piece)
{
    std::memcpy(out, piece.data(), piece.size());
    return out + piece.size();
}

}  // namespace

char* WriteGpxWaypoint(char* out, std::string_view lat, std::string_view lon, std::string_view name,
                       std::string_view desc, std::string_view type, std::string_view label,
                       TextWriter text)
{
    out = Put(out, kWptStart);
    out = Put(out, lat);
    out = Put(out, kLon);
    out = Put(out, lon);
    out = Put(out, kNameStart);
    out = Put(out, name);
    out = Put(out, kDescStart);
    out = text(desc, out);
    out = Put(out, kTypeStart);
    out = text(type, out);
    out = Put(out, kLabelStart);
    out = text(label, out);
    return Put(out, kWptEnd);
}

}  // namespace trallix
