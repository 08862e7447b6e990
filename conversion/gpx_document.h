#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "text_buffer.h"

namespace trallix {

// The GPX text as it will be written: fixed pieces and the waypoints' values,
// every line ended by CR LF. Held in one buffer until it is saved.
class GpxDocument {
public:
    // Makes room for this many waypoints up front, so that the buffer is never
    // copied while it grows; room not used is never touched.
    void ReserveWaypoints(std::uint64_t count);

    // Texts go in as they stand: all but the name are plain text already,
    // and the name carries its own escapes.
    void AddGpxWaypoint(std::string_view lat, std::string_view lon, std::string_view name,
                        std::string_view desc, std::string_view type, std::string_view label);
    // Waypoint items made elsewhere with AppendGpxWaypoint, in record order.
    void AddGpxWaypoints(std::string_view items, std::uint64_t count);
    void EndGpxDocument();

    std::string_view Text() const { return text_.View(); }
    std::uint64_t WaypointCount() const { return waypoints_; }

private:
    friend GpxDocument BeginGpxDocument();

    TextBuffer text_;
    std::uint64_t waypoints_ = 0;
};

GpxDocument BeginGpxDocument();

// The most bytes one waypoint item can take.
std::size_t MaxGpxWaypointBytes();

// Writes one waypoint item into out, as AddGpxWaypoint does into a document.
void AppendGpxWaypoint(TextBuffer& out, std::string_view lat, std::string_view lon,
                       std::string_view name, std::string_view desc, std::string_view type,
                       std::string_view label);

// Appends ".gpx" unless the path holds ".gpx" anywhere (case-sensitive).
std::filesystem::path ApplyGpxExtension(const std::filesystem::path& chosen);

// Writes the document under the ".gpx" rule and returns the path written.
// A regular file is written whole to a temporary file beside it and then
// renamed into place, so a failure leaves any earlier file untouched;
// a file that is the same as `source` is never written. Throws ConversionError.
std::filesystem::path SaveGpxDocument(const GpxDocument& document,
                                      const std::filesystem::path& chosen,
                                      const std::filesystem::path& source);

// Writes the document to an open stream, such as standard output.
void WriteGpxDocument(const GpxDocument& document, std::FILE* out, const std::string& shownName);

}  // namespace trallix
