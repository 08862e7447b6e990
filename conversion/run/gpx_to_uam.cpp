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

// Where the records of a reading go, in blocks: the output, or the records
// kept for a stream.
class RecordSink {
public:
    explicit RecordSink(std::function<void(std::string_view)> write) : write_(std::move(write))
    {
        block_.reserve(kBlockRecords * kUamRecordSize);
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
        const std::uint64_t skipped = count - Take(count);
        Flush();
        if (skipped != count) {
            write_(records.substr(skipped * kUamRecordSize));
        }
    }

    void Flush()
    {
        if (!block_.empty()) {
            write_(block_);
            block_.clear();
        }
    }

    std::uint64_t Written() const { return written_; }

private:
    // How many of the next `count` records handed out are new: the last ones.
    std::uint64_t Take(std::uint64_t count)
    {
        const std::uint64_t already = std::min(count, written_ - std::min(written_, handed_));
        handed_ += count;
        written_ += count - already;
        return count - already;
    }

    std::function<void(std::string_view)> write_;
    std::string block_;
    std::uint64_t written_ = 0;  // records written
    std::uint64_t handed_ = 0;   // records handed out by this reading
};

// A step on the records kept for a stream, its failure told as such.
template <typename Step>
auto KeepingRecords(Step&& step)
{
    try {
        return step();
    } catch (const std::system_error& error) {
        throw ConversionError(ConversionError::Kind::CannotWrite,
                              SystemFailure(Reason::Code::CannotKeepRecords, error.code().value()));
    }
}

// The records of a stream's output, kept in an unnamed temporary file until
// the document has been read whole: a stream cannot go back to the header
// that counts them, and gets nothing of a document that fails.
class KeptRecords {
public:
    KeptRecords() : file_(KeepingRecords([] { return platform::File::CreateAnonymousTemporary(); }))
    {
    }

    void Write(std::string_view bytes)
    {
        KeepingRecords([&] { file_.WriteAll(bytes); });
    }

    // Everything kept, from the first record on.
    void CopyTo(OutputFile& output)
    {
        KeepingRecords([&] { file_.Rewind(); });
        std::vector<unsigned char> block(kBlockRecords * kUamRecordSize);
        for (std::size_t n = 0; (n = KeepingRecords([&] { return file_.Read(block); })) != 0;) {
            output.Write({reinterpret_cast<const char*>(block.data()), n});
        }
    }

private:
    platform::File file_;
};

// Threads that a reading in parts would take.
std::size_t PartThreads(const ConversionOptions& options)
{
    return options.threads != 0 ? options.threads : WorkerPool::MachineThreads();
}

// Reads the whole document once: in parts on the threads asked for where
// it can be read again from its start should the parts give way, else whole,
// as always where `written` is to hear of the records.
template <typename OnProgress>
GpxTally ReadDocument(GpxInput& input, std::vector<Reason>* warnings, RecordSink& sink,
                      OnProgress&& progress, const ConversionOptions& options,
                      const WaypointSink* written = nullptr)
{
    const GpxPointKinds kinds{options.routes, options.tracks};
    const std::size_t threads = PartThreads(options);
    if (threads > 1 && input.CanReadAgain() && written == nullptr) {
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

        // A stream cannot go back to its header: its records are kept until
        // they are counted. Its input is kept too where it may be read in
        // parts, which read it again from the start should they give way.
        std::optional<KeptRecords> kept;
        if (!output.CanWriteAt()) {
            if (PartThreads(options) > 1 && options.written == nullptr) {
                input.PrepareTwoReadings();
            }
            kept.emplace();
        }
        const std::uint64_t total = input.Size();
        // Parts that give way are read again from the start: what is shown
        // never goes back.
        std::uint64_t shown = 0;
        const auto report = [&]() {
            shown = std::max(shown, input.BytesRead());
            if (!services.ReportProgress(shown, total)) {
                throw ConversionStopped();
            }
        };

        std::array<unsigned char, kUamHeaderSize> header{};
        if (!kept) {
            output.Write({reinterpret_cast<const char*>(header.data()), header.size()});
        }
        RecordSink sink([&](std::string_view records) {
            if (kept) {
                kept->Write(records);
            } else {
                output.Write(records);
            }
        });
        const GpxTally reading =
            ReadDocument(input, &outcome.warnings, sink, report, options, options.written);
        sink.Flush();
        report();
        const std::uint64_t written = sink.Written();
        EncodeUamHeader(static_cast<std::uint32_t>(written), header);
        const std::string_view headerBytes(reinterpret_cast<const char*>(header.data()),
                                           header.size());
        if (kept) {
            output.Write(headerBytes);
            kept->CopyTo(output);
        } else {
            output.WriteAt(0, headerBytes);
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
