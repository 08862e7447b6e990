#include "conversion_run.h"

#include "conversion_error.h"
#include "gpx_document.h"
#include "grid_conversion.h"
#include "output_file.h"
#include "waypoint_text.h"
#include "worker_pool.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <thread>

namespace trallix {

namespace {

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

// A block's GPX text. It grows to the largest block seen, and what is about
// to be written over is never cleared first.
class ItemText {
public:
    void Clear() { size_ = 0; }
    // Room for `bytes` more at the end: write there, then Commit the end.
    char* Room(std::size_t bytes)
    {
        if (capacity_ - size_ < bytes) {
            const std::size_t capacity = std::max(2 * capacity_, size_ + bytes);
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            if (size_ != 0) {
                std::memcpy(grown.get(), data_.get(), size_);
            }
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        return data_.get() + size_;
    }
    void Commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    std::string_view View() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// One block of records on its way to GPX text: the raw records and their
// names go in, the waypoint items come out. Its buffers are kept for the
// next block, so memory follows the block size, not the file.
struct WaypointBlock {
    std::vector<unsigned char> records;
    std::string names;
    std::vector<std::size_t> nameEnds;
    ItemText items;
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

void ConvertBlock(WaypointBlock& block, TextWriter text)
{
    static const std::size_t itemBound =
        GpxWaypointFrameSize() + 2 * kCoordinateTextCapacity +
        kMaxTextGrowth * (kLabelSize + kDescriptionSize + kCategorySize);
    std::array<char, kCoordinateTextCapacity>
        lat;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::array<char, kCoordinateTextCapacity>
        lon;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    block.items.Clear();
    std::size_t nameStart = 0;
    for (std::uint32_t r = 0; r < block.count; ++r) {
        // The texts are read where they lie in the block, not copied out.
        const TWaypointRecord record =
            DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(
                &block.records[r * kUamRecordSize], kUamRecordSize));
        const GeographicPosition position = GridToGeographic(record.Northing, record.Easting);
        const char* latEnd = FormatCoordinate(position.Latitude, lat.data());
        const char* lonEnd = FormatCoordinate(position.Longitude, lon.data());
        const std::string_view name =
            std::string_view(block.names).substr(nameStart, block.nameEnds[r] - nameStart);
        nameStart = block.nameEnds[r];
        char* out = block.items.Room(itemBound + name.size());
        block.items.Commit(WriteGpxWaypoint(out, {lat.data(), latEnd}, {lon.data(), lonEnd}, name,
                                            TrimBlanks(record.Description),
                                            TrimBlanks(record.Category), TrimBlanks(record.Label),
                                            text));
    }
}

// Blocks read and named in file order, converted on the pool, written in
// file order.
class BlockPipeline {
public:
    explicit BlockPipeline(WorkerPool& pool) : depth_(WorkerPool::MachineThreads() + 2), pool_(pool)
    {
    }
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;
    // A run that ends early waits for the work still on its blocks.
    ~BlockPipeline()
    {
        for (InFlight& block : inFlight_) {
            block.done.wait();
        }
    }

    void Run(UamReader& reader, std::uint32_t count, std::uint32_t blockRecords, TextWriter text,
             WaypointNames& names, const std::function<void(std::string_view)>& write,
             const std::function<void(std::uint64_t)>& written)
    {
        std::uint32_t next = 0;
        std::uint64_t done = 0;
        while (next < count || !inFlight_.empty()) {
            while (next < count && inFlight_.size() < depth_) {
                std::unique_ptr<WaypointBlock> block = TakeBlock();
                block->count = std::min(blockRecords, count - next);
                reader.ReadUamRecords(block->count, block->records);
                NameBlock(*block, names);
                next += block->count;
                WaypointBlock& work = *block;
                inFlight_.push_back(
                    {std::move(block), pool_.Submit([&work, text] { ConvertBlock(work, text); })});
            }
            InFlight oldest = std::move(inFlight_.front());
            inFlight_.pop_front();
            pool_.WaitHelping(oldest.done);
            oldest.done.get();
            write(oldest.block->items.View());
            done += oldest.block->count;
            spare_.push_back(std::move(oldest.block));
            written(done);
        }
    }

private:
    struct InFlight {
        std::unique_ptr<WaypointBlock> block;
        std::future<void> done;
    };

    std::unique_ptr<WaypointBlock> TakeBlock()
    {
        if (spare_.empty()) {
            return std::make_unique<WaypointBlock>();
        }
        std::unique_ptr<WaypointBlock> block = std::move(spare_.back());
        spare_.pop_back();
        return block;
    }

    std::size_t depth_;
    std::deque<InFlight> inFlight_;
    std::vector<std::unique_ptr<WaypointBlock>> spare_;
    WorkerPool& pool_;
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

void ConvertRecords(UamReader& reader, std::uint32_t count, const ConversionOptions& options,
                    const std::function<void(std::string_view)>& write,
                    const std::function<bool(std::uint64_t, std::uint64_t)>& progress)
{
    const std::uint32_t blockRecords = std::max<std::uint32_t>(1, options.blockRecords);
    const auto written = [&](std::uint64_t done) {
        if (!progress(done, count)) {
            throw ConversionStopped();
        }
    };
    const TextWriter text = options.texts == TextForm::Utf8 ? AppendUtf8Text : PlainText;
    WaypointNames names;
    write(GpxHeader());
    written(0);
    if (count <= blockRecords) {
        // The common small file: no threads, no buffers beyond the one block.
        WaypointBlock block;
        block.count = count;
        reader.ReadUamRecords(count, block.records);
        NameBlock(block, names);
        ConvertBlock(block, text);
        write(block.items.View());
        written(count);
    } else {
        BlockPipeline pipeline(WorkerPool::Shared());
        pipeline.Run(reader, count, blockRecords, text, names, write, written);
    }
    write(GpxFooter());
}

std::filesystem::path ShownSource(const InputSource& source)
{
    const auto* path = std::get_if<std::filesystem::path>(&source);
    return path != nullptr ? *path : platform::PathFromUtf8("standard input");
}

ConversionOutcome RunConversion(const InputSource& source, WindowServices& services,
                                const std::function<void(ConversionOutcome&)>& body)
{
    ConversionOutcome outcome;
    try {
        body(outcome);
        return outcome;
    } catch (const ConversionStopped&) {
        outcome.status = ConversionOutcome::Status::Stopped;
        return outcome;
    } catch (const std::exception& error) {  // ConversionError, and e.g. running out of memory
        outcome.reason = error.what();
    }
    outcome.status = ConversionOutcome::Status::Failed;
    services.ShowNotice(kCriticalFailureMessage, ShownSource(source), outcome.reason);
    return outcome;
}

ConversionOutcome ConvertToGpx(const InputSource& source, WindowServices& services,
                               const ConversionOptions& options)
{
    return RunConversion(source, services, [&](ConversionOutcome& outcome) {
        // The input and the output are owned here and released on every path.
        const auto* sourcePath = std::get_if<std::filesystem::path>(&source);
        UamReader reader =
            sourcePath != nullptr ? OpenUamFile(*sourcePath) : StandardInputUamFile();
        const UamHeader header = reader.ReadUamHeader();
        if (!header.SignatureMatches) {
            outcome.status = ConversionOutcome::Status::WrongFormat;
            outcome.reason = "not a UAM file";
            services.ShowNotice(kWrongFormatMessage, ShownSource(source), outcome.reason);
            services.DisableConvert();
            return;
        }
        reader.CheckRecordsPresent();
        const std::optional<OutputTarget> target = services.AskOutputPath();
        if (!target) {
            outcome.status = ConversionOutcome::Status::Cancelled;
            return;
        }
        const auto* targetPath = std::get_if<std::filesystem::path>(&*target);
        OutputFile output = targetPath != nullptr ? OutputFile(*targetPath, reader.Identity())
                                                  : OutputFile::StandardOutput();
        ConvertRecords(
            reader, header.RecordCount, options,
            [&output](std::string_view bytes) { output.Write(bytes); },
            [&services](std::uint64_t done, std::uint64_t total) {
                return services.ReportProgress(done, total);
            });
        // Less than a record after the last one is common filler; more is
        // data the header does not count, which a user should hear of.
        if (const std::uint64_t after = reader.BytesAfterRecords(); after >= kUamRecordSize) {
            outcome.warnings.push_back(std::to_string(after) + " bytes after the " +
                                       std::to_string(header.RecordCount) +
                                       " records that the header counts are ignored");
        }
        output.Commit();
        outcome.output = output.Path();
        outcome.waypoints = header.RecordCount;
        outcome.status = ConversionOutcome::Status::Saved;
    });
}

}  // namespace trallix
