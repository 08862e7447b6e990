#include "run/gpx_to_uam.h"

#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "io/output_file.h"
#include "platform/files.h"
#include "run/gpx_parts_reading.h"
#include "run/way_back.h"
#include "run/worker_pool.h"
#include "text/waypoint_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Tells `sink` of a record written; false when it wants no more.
bool TellWritten(const WaypointSink& sink, const GpxWaypoint& point, const UamWaypoint& record,
                 std::uint64_t number)
{
    WrittenWaypoint written;
    written.Northing = static_cast<std::int32_t>(record.Northing);
    written.Easting = static_cast<std::int32_t>(record.Easting);
    const GeographicPosition position = GridToGeographic(written.Northing, written.Easting);
    written.Latitude = position.Latitude;
    written.Longitude = position.Longitude;
    written.Name = TrimXmlSpace(point.Name);
    RecordTextRoom room;
    char* at = room.data();
    const auto decoded = [&at](std::string_view text) {
        char* const start = at;
        at = AppendUtf8Characters(text, at);
        return std::string_view(start, static_cast<std::size_t>(at - start));
    };
    written.Label = decoded(record.Label);
    written.Description = decoded(record.Description);
    written.Category = decoded(record.Category);
    written.Kind = point.Kind;
    written.Number = number;
    return sink(written);
}

// Reads the whole document once, handing each record a UAM file can hold to
// `record` and calling `progress` now and then. Waypoints outside the grid
// are named in `warnings`, where given, also where the reading then fails.
// `written`, where given, hears of each record (until it wants no more).
template <typename OnRecord, typename OnProgress>
GpxTally ReadWaypoints(GpxByteSource source, GpxPointKinds kinds, std::vector<Reason>* warnings,
                       OnRecord&& record, OnProgress&& progress,
                       const WaypointSink* written = nullptr)
{
    WayBackPolicy policy(kinds);
    const auto tell = [&policy, warnings] {
        if (warnings != nullptr) {
            warnings->insert(warnings->end(), policy.Named().begin(), policy.Named().end());
        }
    };
    try {
        GpxReader reader(std::move(source), kinds);
        GpxWaypoint waypoint;
        UamWaypoint converted;
        std::uint64_t number = 0;
        while (reader.Next(waypoint)) {
            ++number;
            if (policy.Take(waypoint, number, converted)) {
                record(converted);
                if (written != nullptr && !TellWritten(*written, waypoint, converted, number)) {
                    written = nullptr;
                }
            }
            if (number % kBlockRecords == 0) {
                progress();
            }
        }
        policy.PassOver(reader.SkippedRoutePoints(), reader.SkippedTrackPoints());
        RefuseWayBack(policy.Tally());
    } catch (...) {
        tell();
        throw;
    }
    tell();
    return policy.Tally();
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
// it can be read again from its start should the parts give way, else whole,
// as always where `written` is to hear of the records.
template <typename OnProgress>
GpxTally ReadDocument(GpxInput& input, std::vector<Reason>* warnings, RecordSink& sink,
                      OnProgress&& progress, const ConversionOptions& options,
                      const WaypointSink* written = nullptr)
{
    const GpxPointKinds kinds{options.routes, options.tracks};
    const std::size_t threads =
        options.threads != 0 ? options.threads : WorkerPool::MachineThreads();
    if (input.CanReadAgain() && written == nullptr) {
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
                         [&sink](const UamWaypoint& record) { sink.Add(record); }, progress,
                         written);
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
    const GridPlacement placement =
        PlaceOnGrid(waypoint.Latitude, waypoint.Longitude, kUamMaxField);
    if (placement.fit != GridFit::Inside) {
        return false;
    }
    out.Northing = static_cast<std::uint32_t>(placement.position.Northing);
    out.Easting = static_cast<std::uint32_t>(placement.position.Easting);
    ToUamTexts(waypoint, out, counts);
    return true;
}

namespace {

// Trimmed before the cut, so that no blank takes a letter's room, and after
// it, so that a cut leaves no blank at an end for the GPX that uam2gpx
// writes to lose: the field is what comes back from that GPX.
void ToField(std::string_view text, std::size_t width, std::string& out,
             TextConversionCounts& counts)
{
    Utf8ToWindows1250(TrimXmlSpace(text), width, out, counts);
    // Mostly there is nothing to trim: look at the ends before TrimBlanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    if (!out.empty() && (blank(out.front()) || blank(out.back()))) {
        const std::string_view kept = TrimBlanks(out);
        const auto from = static_cast<std::size_t>(kept.data() - out.data());
        const std::size_t size = kept.size();
        out.erase(0, from);
        out.resize(size);
    }
}

}  // namespace

void ToUamTexts(const GpxWaypoint& waypoint, UamWaypoint& out, TextConversionCounts& counts)
{
    ToField(waypoint.HasLabelText ? waypoint.LabelText : waypoint.Name, kLabelSize, out.Label,
            counts);
    ToField(waypoint.HasDescription ? waypoint.Description : waypoint.Comment, kDescriptionSize,
            out.Description, counts);
    ToField(waypoint.Type, kCategorySize, out.Category, counts);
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
        const GpxTally reading = ReadDocument(input, counted ? nullptr : &outcome.warnings, sink,
                                              report, options, options.written);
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
        AddWayBackWarnings(reading, outcome.warnings);
        if (std::optional<Reason> warning = output.Commit()) {
            outcome.warnings.push_back(std::move(*warning));
        }
        outcome.output = output.Path();
        outcome.waypoints = written;
        outcome.status = ConversionOutcome::Status::Saved;
    });
}

}  // namespace trallix
