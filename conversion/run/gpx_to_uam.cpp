#include "run/gpx_to_uam.h"

#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "io/output_file.h"
#include "platform/files.h"
#include "run/gpx_parts_reading.h"
#include "run/worker_pool.h"

#include <algorithm>
#include <array>
#include <memory>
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
            spooled_ = true;
        }
    }
    // Whether Rewind starts the document again.
    bool CanReadAgain() const { return spooled_ || (named_ && size_); }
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
    bool spooled_ = false;
    std::optional<std::uint64_t> size_;
    std::optional<platform::FileIdentity> identity_;
    std::uint64_t read_ = 0;
};

Reason SkippedWarning(const GpxTally& reading)
{
    Reason warning(Reason::Code::PointsSkipped);
    warning.numbers = {reading.outside, reading.routePoints, reading.trackPoints};
    return warning;
}

// Reads the whole document once, handing each record a UAM file can hold to
// `record` and calling `progress` now and then. Waypoints outside the grid
// are named in `warnings`, where given.
template <typename OnRecord, typename OnProgress>
GpxTally ReadWaypoints(GpxByteSource source, GpxPointKinds kinds, std::vector<Reason>* warnings,
                       OnRecord&& record, OnProgress&& progress)
{
    GpxTally reading;
    GpxReader reader(std::move(source), kinds);
    GpxWaypoint waypoint;
    UamWaypoint converted;
    std::uint64_t number = 0;
    while (reader.Next(waypoint)) {
        ++number;
        if (!ToUamWaypoint(waypoint, converted, reading.counts)) {
            if (++reading.outside <= kNamedOutsideWaypoints && warnings != nullptr) {
                warnings->push_back(
                    OutsideGridWarning(number, waypoint.Latitude, waypoint.Longitude));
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
    reading.taken = reader.TakenPoints();
    // An empty UAM file from a file of routes or tracks would lose them unseen.
    if (reading.records == 0 && reading.outside == 0 &&
        (reading.routePoints != 0 || reading.trackPoints != 0)) {
        Reason reason(Reason::Code::OnlyRoutesOrTracks);
        reason.numbers = {reading.routePoints, reading.trackPoints, 0};
        throw ConversionError(ConversionError::Kind::OutsideGrid, std::move(reason));
    }
    return reading;
}

// Where the records of a reading go: the output, in blocks, for a reading
// that writes; nowhere for one that only counts.
class RecordSink {
public:
    // At most `limit` records are written: a stream holds no more than its
    // header counts.
    RecordSink(OutputFile* output, std::optional<std::uint64_t> limit)
        : output_(output), limit_(limit)
    {
        if (output_ != nullptr) {
            block_.reserve(kBlockRecords * kUamRecordSize);
        }
    }

    // A reading that gave way is followed by one from the start, whose
    // first records are those written already.
    void Restart() { handed_ = 0; }

    void Add(const UamWaypoint& record)
    {
        if (Take(1) == 0) {
            return;
        }
        block_.resize(block_.size() + kUamRecordSize);
        EncodeUamRecord(record, std::span<unsigned char, kUamRecordSize>(
                                    reinterpret_cast<unsigned char*>(block_.data()) +
                                        block_.size() - kUamRecordSize,
                                    kUamRecordSize));
        if (block_.size() == kBlockRecords * kUamRecordSize) {
            Flush();
        }
    }

    // Records encoded already, in order.
    void AddEncoded(std::string_view records)
    {
        const std::uint64_t count = records.size() / kUamRecordSize;
        const std::uint64_t skipped = std::min(count, written_ - std::min(written_, handed_));
        const std::uint64_t taken = Take(count);
        Flush();
        if (taken != 0) {
            output_->Write(records.substr(skipped * kUamRecordSize, taken * kUamRecordSize));
        }
    }

    void Flush()
    {
        if (output_ != nullptr && !block_.empty()) {
            output_->Write(block_);
            block_.clear();
        }
    }

    std::uint64_t Written() const { return written_; }

private:
    // How many of the next `count` records handed out are to be written.
    std::uint64_t Take(std::uint64_t count)
    {
        if (output_ == nullptr) {
            return 0;
        }
        const std::uint64_t already = std::min(count, written_ - std::min(written_, handed_));
        handed_ += count;
        std::uint64_t taken = count - already;
        if (limit_) {
            taken = std::min(taken, *limit_ - written_);
        }
        written_ += taken;
        return taken;
    }

    OutputFile* output_;
    std::optional<std::uint64_t> limit_;
    std::string block_;
    std::uint64_t written_ = 0;  // records in the output
    std::uint64_t handed_ = 0;   // records handed out by this reading
};

// Reads the whole document once: in parts on the threads asked for where
// it can be read again from its start should the parts give way, else whole.
template <typename OnProgress>
GpxTally ReadDocument(GpxInput& input, std::vector<Reason>* warnings, RecordSink& sink,
                      OnProgress&& progress, const ConversionOptions& options)
{
    const GpxPointKinds kinds{options.routes, options.tracks};
    const std::size_t threads =
        options.threads != 0 ? options.threads : WorkerPool::MachineThreads();
    if (threads > 1 && input.CanReadAgain()) {
        if (std::optional<GpxTally> reading =
                ReadGpxInParts([&input](std::span<char> out) { return input.Read(out); }, kinds,
                               threads, options.gpxPartBytes,
                               [&sink](std::string_view records) { sink.AddEncoded(records); },
                               progress, warnings)) {
            return *reading;
        }
        input.Rewind();
        sink.Restart();
    }
    return ReadWaypoints([&input](std::span<char> out) { return input.Read(out); }, kinds, warnings,
                         [&sink](const UamWaypoint& record) { sink.Add(record); }, progress);
}

}  // namespace

GpxTally ReadGpxWhole(const GpxByteSource& source, GpxPointKinds kinds,
                      const std::function<void(const UamWaypoint&)>& record,
                      const std::function<void()>& progress, std::vector<Reason>* warnings)
{
    return ReadWaypoints(source, kinds, warnings, record, progress);
}

bool ToUamWaypoint(const GpxWaypoint& waypoint, UamWaypoint& out, TextConversionCounts& counts)
{
    const auto position = GeographicToGrid(waypoint.Latitude, waypoint.Longitude, kUamMaxField);
    if (!position) {
        return false;
    }
    out.Northing = static_cast<std::uint32_t>(position->Northing);
    out.Easting = static_cast<std::uint32_t>(position->Easting);
    ToUamTexts(waypoint, out, counts);
    return true;
}

void ToUamTexts(const GpxWaypoint& waypoint, UamWaypoint& out, TextConversionCounts& counts)
{
    Utf8ToWindows1250(TrimXmlSpace(waypoint.HasLabelText ? waypoint.LabelText : waypoint.Name),
                      kLabelSize, out.Label, counts);
    Utf8ToWindows1250(
        TrimXmlSpace(waypoint.HasDescription ? waypoint.Description : waypoint.Comment),
        kDescriptionSize, out.Description, counts);
    Utf8ToWindows1250(TrimXmlSpace(waypoint.Type), kCategorySize, out.Category, counts);
}

ConversionOutcome ConvertToUam(const InputSource& source, RunServices& services,
                               const ConversionOptions& options)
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
        // Parts that give way are read again from the start: what is shown
        // never goes back.
        std::uint64_t shown = 0;
        const auto report = [&]() {
            shown = std::max(shown, firstPass + input.BytesRead());
            if (!services.ReportProgress(shown, total)) {
                throw ConversionStopped();
            }
        };
        std::optional<std::uint64_t> counted;
        if (counting) {
            RecordSink nowhere(nullptr, std::nullopt);
            counted = ReadDocument(input, &outcome.warnings, nowhere, report, options).records;
            firstPass = input.BytesRead();
            input.Rewind();
        }

        std::array<unsigned char, kUamHeaderSize> header{};
        if (counted) {
            EncodeUamHeader(static_cast<std::uint32_t>(*counted), header);
        }
        output.Write({reinterpret_cast<const char*>(header.data()), header.size()});
        RecordSink sink(&output, counted);
        const GpxTally reading =
            ReadDocument(input, counted ? nullptr : &outcome.warnings, sink, report, options);
        if (counted && reading.records != *counted) {
            Reason reason(Reason::Code::InputChanged);
            reason.numbers = {*counted, reading.records, 0};
            throw ConversionError(ConversionError::Kind::CannotRead, std::move(reason));
        }
        sink.Flush();
        report();
        const std::uint64_t written = sink.Written();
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
