#include "run/gpx_to_uam.h"

#include "gpx/gpx_parts.h"
#include "grid/coordinate_text.h"
#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "io/output_file.h"
#include "platform/platform.h"
#include "run/worker_pool.h"

#include <algorithm>
#include <array>
#include <deque>
#include <future>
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

Reason OutsideGridWarning(std::uint64_t number, double latitude, double longitude)
{
    Reason warning(Reason::Code::WaypointOutsideGrid);
    warning.numbers[0] = number;
    warning.texts = {CoordinateText(latitude), CoordinateText(longitude)};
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

// Threads that read parts at most, whatever the number asked for: with one
// part more in flight than threads, memory stays within this many parts'
// bytes and records, a few tens of MB.
constexpr std::size_t kMaxPartThreads = 8;
// A part grows past its size to the next cut, up to this many times its
// size; a document with no cut that near is read whole.
constexpr std::size_t kMostPartSizes = 4;
// Bytes read from the input at a time while a part is gathered.
constexpr std::size_t kPartReadBytes = std::size_t{256} << 10;

// One part of the document and what reading it found.
struct Part {
    std::string bytes;
    bool last = false;
    std::string records;          // encoded, in order
    std::uint64_t waypoints = 0;  // inside the grid or not
    std::uint64_t outside = 0;
    struct Outside {
        std::uint64_t number;  // within the part, from 1
        double latitude;
        double longitude;
    };
    std::vector<Outside> named;  // the part's first outside the grid
    std::uint64_t routePoints = 0;
    std::uint64_t trackPoints = 0;
    TextConversionCounts counts;
    std::future<void> done;

    // Ready to gather another part, keeping the buffers.
    void Reset()
    {
        bytes.clear();
        last = false;
        records.clear();
        waypoints = 0;
        outside = 0;
        named.clear();
        routePoints = 0;
        trackPoints = 0;
        counts = {};
    }
};

// Runs on a worker: reads the part as a document of its own, made of the
// whole document's head, the part and, but for the last, the root's end.
void ReadPart(const GpxPartFrame& frame, Part& part)
{
    const std::array<std::string_view, 3> pieces = {frame.head, part.bytes,
                                                    part.last ? std::string_view() : frame.rootEnd};
    std::size_t piece = 0;
    std::size_t at = 0;
    GpxReader reader(
        [&](std::span<char> out) {
            std::size_t n = 0;
            while (n < out.size() && piece < pieces.size()) {
                const std::size_t taken = std::min(out.size() - n, pieces[piece].size() - at);
                std::copy_n(pieces[piece].data() + at, taken, out.data() + n);
                n += taken;
                at += taken;
                if (at == pieces[piece].size()) {
                    ++piece;
                    at = 0;
                }
            }
            return n;
        },
        GpxReading::DocumentPart);
    GpxWaypoint waypoint;
    UamWaypoint converted;
    while (reader.Next(waypoint)) {
        ++part.waypoints;
        if (!ToUamWaypoint(waypoint, converted, part.counts)) {
            if (++part.outside <= kNamedOutsideWaypoints) {
                part.named.push_back({part.waypoints, waypoint.Latitude, waypoint.Longitude});
            }
            continue;
        }
        part.records.resize(part.records.size() + kUamRecordSize);
        EncodeUamRecord(converted, std::span<unsigned char, kUamRecordSize>(
                                       reinterpret_cast<unsigned char*>(part.records.data()) +
                                           part.records.size() - kUamRecordSize,
                                       kUamRecordSize));
    }
    part.routePoints = reader.SkippedRoutePoints();
    part.trackPoints = reader.SkippedTrackPoints();
}

// The parts under way, in document order, and those joined, whose buffers
// the next parts reuse; leaving waits for the workers still reading.
class PartsInFlight {
public:
    std::unique_ptr<Part> Spare()
    {
        if (spares_.empty()) {
            return std::make_unique<Part>();
        }
        std::unique_ptr<Part> part = std::move(spares_.back());
        spares_.pop_back();
        part->Reset();
        return part;
    }
    void Joined()
    {
        spares_.push_back(std::move(parts_.front()));
        parts_.pop_front();
    }

    PartsInFlight() = default;
    PartsInFlight(const PartsInFlight&) = delete;
    PartsInFlight& operator=(const PartsInFlight&) = delete;
    ~PartsInFlight()
    {
        for (const std::unique_ptr<Part>& part : parts_) {
            if (part->done.valid()) {
                part->done.wait();
            }
        }
    }
    std::deque<std::unique_ptr<Part>>& operator*() { return parts_; }
    std::deque<std::unique_ptr<Part>>* operator->() { return &parts_; }

private:
    std::deque<std::unique_ptr<Part>> parts_;
    std::vector<std::unique_ptr<Part>> spares_;
};

// Gathers the bytes of the next part from `rest` (bytes read past the last
// cut) and the input: at least `size` bytes up to the next cut, or all that
// is left. False when no cut comes within kMostPartSizes sizes.
bool GatherPart(GpxInput& input, std::string& rest, std::size_t size, Part& part)
{
    part.bytes.reserve(size + 2 * kPartReadBytes);
    part.bytes = rest;
    rest.clear();
    bool ended = false;
    const auto readMore = [&] {
        const std::size_t had = part.bytes.size();
        part.bytes.resize(had + kPartReadBytes);
        const std::size_t got = input.Read(std::span(part.bytes.data() + had, kPartReadBytes));
        part.bytes.resize(had + got);
        ended = got == 0;
    };
    while (part.bytes.size() < size && !ended) {
        readMore();
    }
    // A part is never empty: a cut is looked for past its first byte.
    std::size_t from = std::max<std::size_t>(size, 1);
    const std::size_t most = kMostPartSizes * size + kPartReadBytes;
    while (true) {
        const std::size_t cut =
            part.bytes.size() > from ? FindPartCut(part.bytes, from) : std::string_view::npos;
        if (cut != std::string_view::npos) {
            rest.assign(part.bytes, cut);
            part.bytes.resize(cut);
            return true;
        }
        if (ended) {
            part.last = true;
            return true;
        }
        if (part.bytes.size() >= most) {
            return false;
        }
        // "<wpt" may lie across the end.
        from = std::max(from, part.bytes.size() - std::min<std::size_t>(part.bytes.size(), 4));
        readMore();
    }
}

// Reads the whole document once in parts, side by side on `threads`
// threads, handing the records to `sink` in document order and calling
// `progress` after each part: the same reading as ReadWaypoints, or nothing
// when it gave way (with some records handed out maybe), wherever reading in
// parts could differ from reading whole or something failed. The caller
// then reads the document whole, which also gives every failure with its
// place exactly.
template <typename OnProgress>
std::optional<Reading> ReadInParts(GpxInput& input, std::vector<Reason>* warnings, RecordSink& sink,
                                   OnProgress&& progress, std::size_t threads,
                                   std::size_t partBytes)
{
    const std::size_t workers = std::min(threads, kMaxPartThreads);
    // One more than the workers, so that a worker finds a part ready.
    const std::size_t inFlight = workers + 1;
    WorkerPool& pool = WorkerPool::Shared();
    pool.Grow(workers);

    std::optional<GpxPartFrame> frame;
    PartsInFlight parts;
    std::string rest;
    bool allGathered = false;
    Reading reading;
    std::uint64_t number = 0;  // waypoints before the part being joined
    std::vector<Reason> named;
    while (true) {
        while (!allGathered && parts->size() < inFlight) {
            std::unique_ptr<Part> gathered = parts.Spare();
            try {
                if (!GatherPart(input, rest, partBytes, *gathered)) {
                    return std::nullopt;
                }
            } catch (const ConversionError&) {
                return std::nullopt;
            }
            if (!frame) {
                // A document of one part is read whole as it is.
                frame = gathered->last ? std::nullopt : FindPartFrame(gathered->bytes);
                if (!frame) {
                    return std::nullopt;
                }
                gathered->bytes.erase(0, frame->head.size());
            }
            allGathered = gathered->last;
            parts->push_back(std::move(gathered));
            Part& part = *parts->back();
            part.done = pool.Submit([&frame = *frame, &part] { ReadPart(frame, part); });
        }
        if (parts->empty()) {
            break;
        }
        Part& part = *parts->front();
        try {
            part.done.get();
        } catch (...) {
            return std::nullopt;
        }
        const std::uint64_t records = part.records.size() / kUamRecordSize;
        if (reading.records + records > kUamMaxField) {
            return std::nullopt;
        }
        for (const Part::Outside& outside : part.named) {
            if (named.size() < kNamedOutsideWaypoints) {
                named.push_back(OutsideGridWarning(number + outside.number, outside.latitude,
                                                   outside.longitude));
            }
        }
        number += part.waypoints;
        reading.records += records;
        reading.outside += part.outside;
        reading.routePoints += part.routePoints;
        reading.trackPoints += part.trackPoints;
        reading.counts.Replaced += part.counts.Replaced;
        reading.counts.Cut += part.counts.Cut;
        sink.AddEncoded(part.records);
        parts.Joined();
        progress();
    }
    if (reading.records == 0 && reading.outside != 0) {
        return std::nullopt;
    }
    if (warnings != nullptr) {
        warnings->insert(warnings->end(), named.begin(), named.end());
    }
    return reading;
}

// Reads the whole document once: in parts on the threads asked for where
// it can be read again from its start should the parts give way, else whole.
template <typename OnProgress>
Reading ReadDocument(GpxInput& input, std::vector<Reason>* warnings, RecordSink& sink,
                     OnProgress&& progress, const ConversionOptions& options)
{
    const std::size_t threads =
        options.threads != 0 ? options.threads : WorkerPool::MachineThreads();
    if (threads > 1 && input.CanReadAgain()) {
        if (std::optional<Reading> reading =
                ReadInParts(input, warnings, sink, progress, threads, options.gpxPartBytes)) {
            return *reading;
        }
        input.Rewind();
        sink.Restart();
    }
    return ReadWaypoints(
        input, warnings, [&sink](const UamWaypoint& record) { sink.Add(record); }, progress);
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
        const auto report = [&]() {
            if (!services.ReportProgress(firstPass + input.BytesRead(), total)) {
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
        const Reading reading =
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
