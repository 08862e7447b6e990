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

namespace trallix {

namespace {

// The GPX document being read, by path or from standard input, and how much
// of it has been read.
class GpxInput {
public:
    explicit GpxInput(const InputSource& source)
    {
        if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
            path_ = *path;
        }
        source_ = path_ ? OpenFileSource(*path_) : StandardInputSource();
        size_ = source_->Size();
        identity_ = source_->Identity();
    }

    std::size_t Read(std::span<char> out)
    {
        const std::size_t n =
            source_->Read(std::span(reinterpret_cast<unsigned char*>(out.data()), out.size()));
        read_ += n;
        return n;
    }

    // Whether a second reading from the start is possible: a named file.
    bool CanReadAgain() const { return path_.has_value() && size_.has_value(); }
    GpxInput ReadAgain() const { return GpxInput(InputSource(*path_)); }

    std::uint64_t BytesRead() const { return read_; }
    std::uint64_t Size() const { return size_.value_or(0); }
    const std::optional<platform::FileIdentity>& Identity() const { return identity_; }

private:
    std::optional<std::filesystem::path> path_;
    std::unique_ptr<ByteSource> source_;
    std::optional<std::uint64_t> size_;
    std::optional<platform::FileIdentity> identity_;
    std::uint64_t read_ = 0;
};

std::string CountsWarning(const TextConversionCounts& counts)
{
    const auto plural = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string warning;
    if (counts.Replaced != 0) {
        warning = plural(counts.Replaced, "character", "characters") +
                  " that Windows-1250 lacks replaced";
    }
    if (counts.Cut != 0) {
        warning += (warning.empty() ? "" : ", ") + plural(counts.Cut, "text", "texts") +
                   " cut at the end of its field";
    }
    return warning;
}

}  // namespace

void ToUamWaypoint(const GpxWaypoint& waypoint, std::uint64_t number, UamWaypoint& out,
                   TextConversionCounts& counts)
{
    if (number > kUamMaxField) {
        throw ConversionError(
            ConversionError::Kind::OutsideGrid,
            "more than " + std::to_string(kUamMaxField) + " waypoints, the most a UAM file holds");
    }
    const auto position = GeographicToGrid(waypoint.Latitude, waypoint.Longitude, kUamMaxField);
    if (!position) {
        const auto text = [](double degrees) {
            std::array<char, kCoordinateTextCapacity> buffer{};
            return std::string(buffer.data(), FormatCoordinate(degrees, buffer.data()));
        };
        throw ConversionError(ConversionError::Kind::OutsideGrid,
                              "waypoint " + std::to_string(number) + " (lat " +
                                  text(waypoint.Latitude) + ", lon " + text(waypoint.Longitude) +
                                  ") lies outside the grid a UAM file can hold");
    }
    out.Northing = static_cast<std::uint32_t>(position->Northing);
    out.Easting = static_cast<std::uint32_t>(position->Easting);
    Utf8ToWindows1250(TrimXmlSpace(waypoint.HasLabelText ? waypoint.LabelText : waypoint.Name),
                      kLabelSize, out.Label, counts);
    Utf8ToWindows1250(
        TrimXmlSpace(waypoint.HasDescription ? waypoint.Description : waypoint.Comment),
        kDescriptionSize, out.Description, counts);
    Utf8ToWindows1250(TrimXmlSpace(waypoint.Type), kCategorySize, out.Category, counts);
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

        // A stream cannot go back to its header: the waypoints are counted
        // first, and the whole document checked before anything is written.
        const bool counting = !output.CanWriteAt();
        if (counting && !input.CanReadAgain()) {
            throw ConversionError(ConversionError::Kind::CannotWrite,
                                  "a UAM file begins with its number of records, so a GPX "
                                  "that can be read only once converts only into a file");
        }
        const std::uint64_t total = input.Size() * (counting ? 2 : 1);
        const auto report = [&services, total](std::uint64_t done) {
            if (!services.ReportProgress(done, total)) {
                throw ConversionStopped();
            }
        };
        std::uint64_t count = 0;
        GpxWaypoint waypoint;
        UamWaypoint record;
        TextConversionCounts counts;
        if (counting) {
            GpxReader reader([&input](std::span<char> out) { return input.Read(out); });
            while (reader.Next(waypoint)) {
                ToUamWaypoint(waypoint, ++count, record, counts);
                if (count % kBlockRecords == 0) {
                    report(input.BytesRead());
                }
            }
            counts = {};
        }
        const std::uint64_t firstPass = counting ? input.BytesRead() : 0;
        GpxInput again = counting ? input.ReadAgain() : std::move(input);

        std::array<unsigned char, kUamHeaderSize> header{};
        if (counting) {
            EncodeUamHeader(static_cast<std::uint32_t>(count), header);
        }
        output.Write({reinterpret_cast<const char*>(header.data()), header.size()});
        std::string block;
        block.reserve(kBlockRecords * kUamRecordSize);
        std::uint64_t written = 0;
        GpxReader reader([&again](std::span<char> out) { return again.Read(out); });
        while (reader.Next(waypoint)) {
            ToUamWaypoint(waypoint, ++written, record, counts);
            block.resize(block.size() + kUamRecordSize);
            EncodeUamRecord(record, std::span<unsigned char, kUamRecordSize>(
                                        reinterpret_cast<unsigned char*>(block.data()) +
                                            block.size() - kUamRecordSize,
                                        kUamRecordSize));
            if (block.size() == kBlockRecords * kUamRecordSize) {
                output.Write(block);
                block.clear();
                report(firstPass + again.BytesRead());
            }
        }
        output.Write(block);
        report(firstPass + again.BytesRead());
        if (output.CanWriteAt()) {
            EncodeUamHeader(static_cast<std::uint32_t>(written), header);
            output.WriteAt(0, {reinterpret_cast<const char*>(header.data()), header.size()});
        }
        if (reader.SkippedRoutePoints() != 0 || reader.SkippedTrackPoints() != 0) {
            outcome.warnings.push_back(std::to_string(reader.SkippedRoutePoints()) + " route and " +
                                       std::to_string(reader.SkippedTrackPoints()) +
                                       " track points skipped: a UAM file holds waypoints only");
        }
        if (const std::string warning = CountsWarning(counts); !warning.empty()) {
            outcome.warnings.push_back(warning);
        }
        if (std::optional<std::string> warning = output.Commit()) {
            outcome.warnings.push_back(std::move(*warning));
        }
        outcome.output = output.Path();
        outcome.waypoints = written;
        outcome.status = ConversionOutcome::Status::Saved;
    });
}

}  // namespace trallix
