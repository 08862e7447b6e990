#include "run/gpx_to_uam.h"

#include "grid/coordinate_text.h"
#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "io/output_file.h"
#include "platform/platform.h"

#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace trallix {

namespace {

// The GPX document being read, by path or from standard input, and how much
// of it has been read.
class GpxInput {
public:
    explicit GpxInput(const InputSource& source)
        : source_(std::holds_alternative<std::filesystem::path>(source)
                      ? OpenFileSource(std::get<std::filesystem::path>(source))
                      : StandardInputSource()),
          named_(std::holds_alternative<std::filesystem::path>(source)),
          size_(source_->Size()),
          identity_(source_->Identity())
    {
    }

    std::size_t Read(std::span<char> out)
    {
        const std::size_t n =
            source_->Read(std::span(reinterpret_cast<unsigned char*>(out.data()), out.size()));
        read_ += n;
        return n;
    }

    // Makes a second reading possible: a named file is read again from its
    // start, anything else is first kept whole in an unnamed temporary file.
    void PrepareTwoReadings()
    {
        if (!named_ || !size_) {
            source_ = SpoolToTemporary(*source_);
            size_ = source_->Size();
        }
    }
    void Rewind()
    {
        source_->Rewind();
        read_ = 0;
    }

    std::uint64_t BytesRead() const { return read_; }
    std::uint64_t Size() const { return size_.value_or(0); }
    const std::optional<platform::FileIdentity>& Identity() const { return identity_; }

private:
    std::unique_ptr<ByteSource> source_;
    bool named_ = false;
    std::optional<std::uint64_t> size_;
    std::optional<platform::FileIdentity> identity_;
    std::uint64_t read_ = 0;
};

// What one reading of the whole document found.
struct Reading {
    std::uint64_t records = 0;  // waypoints that became records
    std::uint64_t outside = 0;  // waypoints skipped as outside the grid
    std::uint64_t routePoints = 0;
    std::uint64_t trackPoints = 0;
    TextConversionCounts counts;
};

std::string CoordinateText(double degrees)
{
    std::array<char, kCoordinateTextCapacity> buffer{};
    return {buffer.data(), FormatCoordinate(degrees, buffer.data())};
}

Reason OutsideGridWarning(std::uint64_t number, const GpxWaypoint& waypoint)
{
    Reason warning(Reason::Code::WaypointOutsideGrid);
    warning.numbers[0] = number;
    warning.texts = {CoordinateText(waypoint.Latitude), CoordinateText(waypoint.Longitude)};
    return warning;
}

Reason SkippedWarning(const Reading& reading)
{
    Reason warning(Reason::Code::PointsSkipped);
    warning.numbers = {reading.outside, reading.routePoints, reading.trackPoints};
    return warning;
}

// Reads the whole document once, handing each record a UAM file can hold to
// `record` and calling `progress` now and then. Waypoints outside the grid
// are named in `warnings`, where given.
template <typename OnRecord, typename OnProgress>
Reading ReadWaypoints(GpxInput& input, std::vector<Reason>* warnings, OnRecord&& record,
                      OnProgress&& progress)
{
    Reading reading;
    GpxReader reader([&input](std::span<char> out) { return input.Read(out); });
    GpxWaypoint waypoint;
    UamWaypoint converted;
    std::uint64_t number = 0;
    while (reader.Next(waypoint)) {
        ++number;
        if (!ToUamWaypoint(waypoint, converted, reading.counts)) {
            if (++reading.outside <= kNamedOutsideWaypoints && warnings != nullptr) {
                warnings->push_back(OutsideGridWarning(number, waypoint));
            }
            continue;
        }
        if (++reading.records > kUamMaxField) {
            Reason reason(Reason::Code::TooManyWaypoints);
            reason.numbers[0] = kUamMaxField;
            throw ConversionError(ConversionError::Kind::OutsideGrid, std::move(reason));
        }
        record(converted);
        if (number % kBlockRecords == 0) {
            progress();
        }
    }
    if (reading.records == 0 && reading.outside != 0) {
        throw ConversionError(ConversionError::Kind::OutsideGrid,
                              Reason(Reason::Code::NoWaypointInGrid));
    }
    reading.routePoints = reader.SkippedRoutePoints();
    reading.trackPoints = reader.SkippedTrackPoints();
    return reading;
}

}  // namespace

bool ToUamWaypoint(const GpxWaypoint& waypoint, UamWaypoint& out, TextConversionCounts& counts)
{
    const auto position = GeographicToGrid(waypoint.Latitude, waypoint.Longitude, kUamMaxField);
    if (!position) {
        return false;
    }
    out.Northing = static_cast<std::uint32_t>(position->Northing);
    out.Easting = static_cast<std::uint32_t>(position->Easting);
    Utf8ToWindows1250(TrimXmlSpace(waypoint.HasLabelText ? waypoint.LabelText : waypoint.Name),
                      kLabelSize, out.Label, counts);
    Utf8ToWindows1250(
        TrimXmlSpace(waypoint.HasDescription ? waypoint.Description : waypoint.Comment),
        kDescriptionSize, out.Description, counts);
    Utf8ToWindows1250(TrimXmlSpace(waypoint.Type), kCategorySize, out.Category, counts);
    return true;
}

ConversionOutcome ConvertToUam(const InputSource& source, RunServices& services)
{
    return RunConversion(source, services, [&](ConversionOutcome& outcome) {
        GpxInput input(source);
        std::optional<OutputFile> chosen = OpenChosenOutput(services, input.Identity(), outcome);
        if (!chosen) {
            return;
        }
        OutputFile& output = *chosen;

        // A stream cannot go back to its header: the records are counted
        // first, and the whole document checked before anything is written.
        const bool counting = !output.CanWriteAt();
        if (counting) {
            input.PrepareTwoReadings();
        }
        const std::uint64_t total = input.Size() * (counting ? 2 : 1);
        std::uint64_t firstPass = 0;
        const auto report = [&]() {
            if (!services.ReportProgress(firstPass + input.BytesRead(), total)) {
                throw ConversionStopped();
            }
        };
        std::optional<std::uint64_t> counted;
        if (counting) {
            counted = ReadWaypoints(
                          input, &outcome.warnings, [](const UamWaypoint&) {}, report)
                          .records;
            firstPass = input.BytesRead();
            input.Rewind();
        }

        std::array<unsigned char, kUamHeaderSize> header{};
        if (counted) {
            EncodeUamHeader(static_cast<std::uint32_t>(*counted), header);
        }
        output.Write({reinterpret_cast<const char*>(header.data()), header.size()});
        std::string block;
        block.reserve(kBlockRecords * kUamRecordSize);
        std::uint64_t written = 0;
        const Reading reading = ReadWaypoints(
            input, counted ? nullptr : &outcome.warnings,
            [&](const UamWaypoint& record) {
                // A stream holds no more records than its header counts.
                if (counted && written == *counted) {
                    return;
                }
                ++written;
                block.resize(block.size() + kUamRecordSize);
                EncodeUamRecord(record, std::span<unsigned char, kUamRecordSize>(
                                            reinterpret_cast<unsigned char*>(block.data()) +
                                                block.size() - kUamRecordSize,
                                            kUamRecordSize));
                if (block.size() == kBlockRecords * kUamRecordSize) {
                    output.Write(block);
                    block.clear();
                }
            },
            report);
        if (counted && reading.records != *counted) {
            Reason reason(Reason::Code::InputChanged);
            reason.numbers = {*counted, reading.records, 0};
            throw ConversionError(ConversionError::Kind::CannotRead, std::move(reason));
        }
        output.Write(block);
        report();
        if (output.CanWriteAt()) {
            EncodeUamHeader(static_cast<std::uint32_t>(written), header);
            output.WriteAt(0, {reinterpret_cast<const char*>(header.data()), header.size()});
        }
        if (reading.outside != 0 || reading.routePoints != 0 || reading.trackPoints != 0) {
            outcome.warnings.push_back(SkippedWarning(reading));
        }
        if (reading.counts.Replaced != 0 || reading.counts.Cut != 0) {
            Reason warning(Reason::Code::TextsChanged);
            warning.numbers = {reading.counts.Replaced, reading.counts.Cut, 0};
            outcome.warnings.push_back(std::move(warning));
        }
        if (std::optional<Reason> warning = output.Commit()) {
            outcome.warnings.push_back(std::move(*warning));
        }
        outcome.output = output.Path();
        outcome.waypoints = written;
        outcome.status = ConversionOutcome::Status::Saved;
    });
}

}  // namespace trallix
