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
        [name](char* at) { return gpx_item::Put(at, name); }, desc, type, label, text);
}

}  // namespace trallix
