#include "conversion_run.h"

#include "conversion_error.h"
#include "grid_conversion.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace trallix {

namespace {

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view TextOf(const auto& field)
{
    return {field.data(), field.size()};
}

}  // namespace

std::string_view TrimBlanks(std::string_view text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
    return first < last ? std::string_view(first, last) : std::string_view();
}

std::optional<GpxDocument> BuildGpxDocument(UamFile& file, WaypointNames& names)
{
    const UamHeader header = file.ReadUamHeader();
    if (!header.SignatureMatches) {
        return std::nullopt;
    }
    names.ClearWaypointNames();
    GpxDocument document = BeginGpxDocument();
    // RecordCount is only a claim: room is made for no more than the file holds.
    document.ReserveWaypoints(std::min<std::uint64_t>(header.RecordCount, file.CompleteRecordsInFile()));

    std::array<char, kCoordinateTextCapacity> lat{};
    std::array<char, kCoordinateTextCapacity> lon{};
    std::string desc;
    std::string type;
    std::string label;
    for (std::uint32_t i = 0; i < header.RecordCount; ++i) {
        const TWaypointRecord record = file.ReadUamRecord(i);
        const GeographicPosition position = GridToGeographic(record.Northing, record.Easting);
        const char* latEnd = FormatCoordinate(position.Latitude, lat.data());
        const char* lonEnd = FormatCoordinate(position.Longitude, lon.data());
        const std::string_view name = names.NextWaypointName(TextOf(record.Category));
        PlainText(TrimBlanks(TextOf(record.Description)), desc);
        PlainText(TrimBlanks(TextOf(record.Category)), type);
        PlainText(TrimBlanks(TextOf(record.Label)), label);
        document.AddGpxWaypoint({lat.data(), latEnd}, {lon.data(), lonEnd}, name, desc, type, label);
    }
    document.EndGpxDocument();
    return document;
}

ConversionOutcome ConvertToGpx(const std::filesystem::path& sourceFileName,
                               WindowServices& services)
{
    ConversionOutcome outcome;
    try {
        // The file and the document are owned here and released on every path.
        UamFile file = OpenUamFile(sourceFileName);
        WaypointNames names;
        std::optional<GpxDocument> document = BuildGpxDocument(file, names);
        if (!document) {
            outcome.status = ConversionOutcome::Status::WrongFormat;
            outcome.reason = "not a UAM file";
            services.ShowNotice(kWrongFormatMessage);
            services.DisableConvert();
            return outcome;
        }
        outcome.waypoints = document->WaypointCount();
        const std::optional<OutputTarget> target = services.AskOutputPath();
        if (!target) {
            outcome.status = ConversionOutcome::Status::Cancelled;
            return outcome;
        }
        if (const auto* path = std::get_if<std::filesystem::path>(&*target)) {
            outcome.output = SaveGpxDocument(*document, *path, sourceFileName);
        } else {
            WriteGpxDocument(*document, stdout, "standard output");
        }
        outcome.status = ConversionOutcome::Status::Saved;
        return outcome;
    } catch (const std::exception& error) {  // ConversionError, and e.g. running out of memory
        outcome.reason = error.what();
    }
    outcome.status = ConversionOutcome::Status::Failed;
    services.ShowNotice(kCriticalFailureMessage);
    return outcome;
}

}  // namespace trallix
