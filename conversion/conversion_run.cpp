#include "conversion_run.h"

#include "conversion_error.h"
#include "grid_conversion.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <thread>

namespace trallix {

namespace {

// Records converted as one piece of work: about 3 MB of input.
constexpr std::uint32_t kBlockRecords = 8192;

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// Whether all eight bytes of a word are blanks (codes 0 to 32). Adding 0x5F
// to a byte below 0x80 cannot carry, and sets its top bit exactly when the
// byte is above 32; bytes from 0x80 up have the top bit already.
bool AllBlank(const char* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return (((word + 0x5F5F5F5F5F5F5F5FULL) | word) & 0x8080808080808080ULL) == 0;
}

std::string_view TextOf(const auto& field)
{
    return {field.data(), field.size()};
}

// One block of records on its way to GPX text: the raw records and their
// names go in, the waypoint items come out.
struct WaypointBlock {
    std::vector<unsigned char> records;
    std::string names;
    std::vector<std::size_t> nameEnds;
    TextBuffer items;
    std::uint32_t count = 0;
};

// Names depend on every record before them, so they are given in file order
// before the block's other work, which may run on any thread.
void NameBlock(WaypointBlock& block, WaypointNames& names)
{
    block.names.clear();
    block.nameEnds.clear();
    for (std::uint32_t r = 0; r < block.count; ++r) {
        const char* category =
            reinterpret_cast<const char*>(&block.records[r * kUamRecordSize + kCategoryOffset]);
        block.names += names.NextWaypointName({category, kCategorySize});
        block.nameEnds.push_back(block.names.size());
    }
}

void ConvertBlock(WaypointBlock& block)
{
    std::array<char, kCoordinateTextCapacity> lat{};
    std::array<char, kCoordinateTextCapacity> lon{};
    std::string desc;
    std::string type;
    std::string label;
    block.items.Clear();
    block.items.Reserve(block.count * MaxGpxWaypointBytes());
    std::size_t nameStart = 0;
    for (std::uint32_t r = 0; r < block.count; ++r) {
        const TWaypointRecord record =
            DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(
                &block.records[r * kUamRecordSize], kUamRecordSize));
        const GeographicPosition position = GridToGeographic(record.Northing, record.Easting);
        const char* latEnd = FormatCoordinate(position.Latitude, lat.data());
        const char* lonEnd = FormatCoordinate(position.Longitude, lon.data());
        const std::string_view name =
            std::string_view(block.names).substr(nameStart, block.nameEnds[r] - nameStart);
        nameStart = block.nameEnds[r];
        PlainText(TrimBlanks(TextOf(record.Description)), desc);
        PlainText(TrimBlanks(TextOf(record.Category)), type);
        PlainText(TrimBlanks(TextOf(record.Label)), label);
        AppendGpxWaypoint(block.items, {lat.data(), latEnd}, {lon.data(), lonEnd}, name, desc, type,
                          label);
    }
}

// A block handed to a worker; the future is declared last so that it is
// destroyed, and so waited for, before the block it works on.
struct BlockInFlight {
    std::unique_ptr<WaypointBlock> block;
    std::future<void> done;
};

}  // namespace

std::string_view TrimBlanks(std::string_view text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Fixed-width fields end in long runs of NUL filler: skip them a word at a time.
    while (last - first >= 8 && AllBlank(last - 8)) {
        last -= 8;
    }
    while (last > first && IsBlank(last[-1])) {
        --last;
    }
    while (first < last && IsBlank(*first)) {
        ++first;
    }
    return {first, static_cast<std::size_t>(last - first)};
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
    document.ReserveWaypoints(
        std::min<std::uint64_t>(header.RecordCount, file.CompleteRecordsInFile()));

    // Reading, naming and collecting stay on this thread, in file order; the
    // coordinates and texts of up to `workers` blocks are made meanwhile.
    const std::size_t workers = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
    std::deque<BlockInFlight> inFlight;
    std::vector<std::unique_ptr<WaypointBlock>> spare;
    const auto collectOldest = [&] {
        BlockInFlight oldest = std::move(inFlight.front());
        inFlight.pop_front();
        oldest.done.get();
        document.AddGpxWaypoints(oldest.block->items.View(), oldest.block->count);
        spare.push_back(std::move(oldest.block));
    };
    for (std::uint32_t first = 0; first < header.RecordCount; first += kBlockRecords) {
        auto block = spare.empty() ? std::make_unique<WaypointBlock>() : std::move(spare.back());
        if (!spare.empty()) {
            spare.pop_back();
        }
        block->count = std::min(kBlockRecords, header.RecordCount - first);
        file.ReadUamRecords(first, block->count, block->records);
        NameBlock(*block, names);
        WaypointBlock& work = *block;
        inFlight.push_back(
            {std::move(block), std::async(std::launch::async, ConvertBlock, std::ref(work))});
        if (inFlight.size() >= workers) {
            collectOldest();
        }
    }
    while (!inFlight.empty()) {
        collectOldest();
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
            services.ShowNotice(kWrongFormatMessage, sourceFileName, outcome.reason);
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
    services.ShowNotice(kCriticalFailureMessage, sourceFileName, outcome.reason);
    return outcome;
}

}  // namespace trallix
