#include "run/gpx_parts_reading.h"

#include "gpx/gpx_parts.h"
#include "gpx/gpx_reader_fast.h"
#include "io/conversion_error.h"
#include "run/gpx_to_uam.h"
#include "run/worker_pool.h"
#include "uam/uam_writer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <string>

namespace trallix {

namespace {

// Threads that read parts at most, whatever the number asked for: with one
// part more in flight than threads, memory stays within this many parts'
// bytes and records, a few tens of MB.
constexpr std::size_t kMaxPartThreads = 8;
// A part grows past its size to the next cut, up to this many times its
// size; a document with no cut that near is read whole.
constexpr std::size_t kMostPartSizes = 2;
// A part ends before the waypoint after this many, however few bytes they
// take: a record is 362 bytes, a waypoint may be 24, so the records, not the
// bytes, would hold the memory.
constexpr std::size_t kPartWaypoints = kBlockRecords;
// Records a part may make at most, route and track points taken among them
// (a part is cut only at waypoints); one that makes more is read whole.
constexpr std::size_t kMostPartRecords = 2 * kPartWaypoints;
// Bytes read from the input at a time while a part is gathered.
constexpr std::size_t kPartReadBytes = std::size_t{256} << 10;

// One part of the document and what reading it found.
struct Part {
    std::string bytes;
    bool last = false;
    std::string records;          // encoded, in order
    std::uint64_t waypoints = 0;  // inside the grid or not, numbered within the part
    bool tooMany = false;         // more records than kMostPartRecords
    WayBackPolicy policy;
    std::future<void> done;

    // Ready to gather another part, keeping the buffers.
    void Reset()
    {
        bytes.clear();
        last = false;
        records.clear();
        waypoints = 0;
        tooMany = false;
    }
};

// Adds the record of `waypoint`, point `part.waypoints` of the part, where
// it becomes one; false where the part holds too many records to go on.
bool Keep(const GpxWaypoint& waypoint, Part& part, UamWaypoint& converted)
{
    ++part.waypoints;
    if (!part.policy.Take(waypoint, part.waypoints, converted)) {
        return true;
    }
    if (part.records.size() == kMostPartRecords * kUamRecordSize) {
        part.tooMany = true;
        return false;
    }
    part.records.resize(part.records.size() + kUamRecordSize);
    EncodeUamRecord(converted, std::span<unsigned char, kUamRecordSize>(
                                   reinterpret_cast<unsigned char*>(part.records.data()) +
                                       part.records.size() - kUamRecordSize,
                                   kUamRecordSize));
    return true;
}

// The part read by FastGpxReader; false where it gave way, and the part is
// then as it was before.
bool ReadPartFast(const GpxPartFrame& frame, GpxPointKinds kinds, Part& part)
{
    static const std::string kNothing;
    const std::array<const std::string*, 3> pieces = {&frame.head, &part.bytes,
                                                      part.last ? &kNothing : &frame.rootEnd};
    FastGpxReader reader(pieces, kinds);
    part.policy = WayBackPolicy(kinds);
    GpxWaypoint waypoint;
    UamWaypoint converted;
    while (true) {
        switch (reader.Next(waypoint)) {
            case FastGpxReader::Step::Waypoint:
                if (!Keep(waypoint, part, converted)) {
                    return true;  // too many records: the part gives way as a whole
                }
                break;
            case FastGpxReader::Step::End:
                part.policy.PassOver(reader.SkippedRoutePoints(), reader.SkippedTrackPoints());
                return true;
            case FastGpxReader::Step::GaveWay:
                part.records.clear();
                part.waypoints = 0;
                return false;
        }
    }
}

// Runs on a worker: reads the part as a document of its own, made of the
// whole document's head, the part and, but for the last, the root's end;
// by FastGpxReader where `fast` and it takes the part, else by GpxReader.
void ReadPart(const GpxPartFrame& frame, GpxPointKinds kinds, bool fast, Part& part)
{
    if (fast && ReadPartFast(frame, kinds, part)) {
        return;
    }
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
        kinds);
    part.policy = WayBackPolicy(kinds);
    GpxWaypoint waypoint;
    UamWaypoint converted;
    while (reader.Next(waypoint)) {
        if (!Keep(waypoint, part, converted)) {
            return;
        }
    }
    part.policy.PassOver(reader.SkippedRoutePoints(), reader.SkippedTrackPoints());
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
        // A part read where it is gathered is not read at all.
        for (const std::unique_ptr<Part>& part : parts_) {
            if (part->done.valid() &&
                part->done.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) {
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
bool GatherPart(const GpxByteSource& source, std::string& rest, std::size_t size, Part& part)
{
    // The bytes past the last cut change hands rather than being copied;
    // the buffers go round between parts and keep their room.
    part.bytes.swap(rest);
    rest.clear();
    part.bytes.reserve(size + 2 * kPartReadBytes);
    bool ended = false;
    const auto readMore = [&] {
        const std::size_t had = part.bytes.size();
        part.bytes.resize(had + kPartReadBytes);
        const std::size_t got = source(std::span(part.bytes.data() + had, kPartReadBytes));
        part.bytes.resize(had + got);
        ended = got == 0;
    };
    // Waypoints found past the part's first byte, and where the last begins.
    std::size_t counted = 0;
    std::size_t lastFound = 0;
    const auto waypointsCut = [&] {
        while (counted < kPartWaypoints) {
            const std::size_t next = FindPartCut(part.bytes, lastFound + 1);
            if (next == std::string_view::npos) {
                return next;
            }
            lastFound = next;
            ++counted;
        }
        return lastFound;
    };
    while (part.bytes.size() < size && !ended && waypointsCut() == std::string_view::npos) {
        readMore();
    }
    if (const std::size_t cut = waypointsCut(); cut != std::string_view::npos && cut <= size) {
        rest.assign(part.bytes, cut);
        part.bytes.resize(cut);
        return true;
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

}  // namespace

std::optional<GpxTally> ReadGpxInParts(const GpxByteSource& source, GpxPointKinds kinds,
                                       std::size_t threads, std::size_t partBytes,
                                       const std::function<void(std::string_view)>& records,
                                       const std::function<void()>& progress,
                                       std::vector<Reason>* warnings, bool fast)
{
    const std::size_t workers = std::min(threads, kMaxPartThreads);
    // On one thread each part is read where it is gathered; on more, one
    // part more than the workers, so that a worker finds a part ready.
    const bool alone = workers <= 1;
    const std::size_t inFlight = alone ? 1 : workers + 1;
    WorkerPool& pool = WorkerPool::Shared();
    if (!alone) {
        pool.Grow(workers);
    }

    std::optional<GpxPartFrame> frame;
    PartsInFlight parts;
    std::string rest;
    bool allGathered = false;
    WayBackPolicy reading(kinds);
    std::uint64_t number = 0;  // waypoints before the part being joined
    while (true) {
        while (!allGathered && parts->size() < inFlight) {
            std::unique_ptr<Part> gathered = parts.Spare();
            try {
                if (!GatherPart(source, rest, partBytes, *gathered)) {
                    return std::nullopt;
                }
            } catch (const ConversionError&) {
                return std::nullopt;
            } catch (const std::bad_alloc&) {
                // The whole reading needs less, and says where it ran out.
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
            auto read = [&frame = *frame, kinds, fast, &part] {
                ReadPart(frame, kinds, fast, part);
            };
            part.done = alone ? std::async(std::launch::deferred, read) : pool.Submit(read);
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
        if (part.tooMany) {
            return std::nullopt;
        }
        const std::uint64_t partRecords = part.records.size() / kUamRecordSize;
        if (reading.Tally().records + partRecords > kUamMaxField) {
            return std::nullopt;
        }
        reading.Join(part.policy, number);
        number += part.waypoints;
        records(part.records);
        parts.Joined();
        progress();
    }
    // The whole reading fails so, with its reason.
    if (WayBackRefusal(reading.Tally())) {
        return std::nullopt;
    }
    if (warnings != nullptr) {
        warnings->insert(warnings->end(), reading.Named().begin(), reading.Named().end());
    }
    return reading.Tally();
}

}  // namespace trallix
