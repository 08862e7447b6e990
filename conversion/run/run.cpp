#include "run/run.h"

#include "io/conversion_error.h"
#include "gpx/gpx_writer.h"
#include "grid/puwg1992.h"
#include "io/output_file.h"
#include "text/waypoint_text.h"
#include "run/worker_pool.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace trallix {

namespace {

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// The bytes of a word that are not blanks (codes 0 to 32), as their top
// bits. Adding 0x5F to a byte below 0x80 cannot carry, and sets its top bit
// exactly when the byte is above 32; bytes from 0x80 up have the top bit
// already, and whatever they carry into the next byte, the word is not blank.
std::uint64_t NotBlank(const char* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return ((word + 0x5F5F5F5F5F5F5F5FULL) | word) & 0x8080808080808080ULL;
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
        block.items.Commit(WriteGpxWaypoint(
            out, {lat.data(), latEnd}, {lon.data(), lonEnd}, name, TrimBlanks(record.Description),
            TrimBlanks(record.Category), TrimBlanks(record.Label), text));
    }
}

// How often the calling thread hears of the blocks written meanwhile.
constexpr std::chrono::milliseconds kProgressInterval{20};

// Each block goes through three stages: read and named one block at a time
// in file order, converted side by side with other blocks, written one block
// at a time in file order. One worker carries its block through all three,
// so that the block's bytes stay in the cache of the one core that reads,
// converts and writes them. The calling thread only reports progress, so a
// window stays with the thread it belongs to.
class BlockPipeline {
public:
    BlockPipeline(UamReader& reader, std::uint32_t count, std::uint32_t blockRecords,
                  TextWriter text, WaypointNames& names,
                  const std::function<void(std::string_view)>& write)
        : reader_(reader),
          count_(count),
          blockRecords_(blockRecords),
          text_(text),
          names_(names),
          write_(write),
          limit_((std::uint64_t{count} + blockRecords - 1) / blockRecords)
    {
    }
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;
    // A run left early (a stop, or a callback that threw) lets its workers
    // finish the stage they are in, and waits for them.
    ~BlockPipeline()
    {
        {
            const std::lock_guard lock(mutex_);
            limit_ = std::min(limit_, written_);
        }
        changed_.notify_all();
        for (std::future<void>& worker : workers_) {
            if (worker.valid()) {
                worker.wait();
            }
        }
    }

    // Returns when every block is written; throws the first failure, in
    // file order, after all that came before it was written. `written`
    // hears of the records written after each block, and may throw to stop.
    void Run(WorkerPool& pool, const std::function<void(std::uint64_t)>& written)
    {
        for (std::size_t i = 0; i < WorkerPool::MachineThreads(); ++i) {
            workers_.push_back(pool.Submit([this] { Work(); }));
        }
        // Every block is reported, in order, whatever the pace of the workers;
        // the workers are not woken up for it, so reports come in batches.
        for (std::uint64_t reported = 0;;) {
            std::uint64_t blocks = 0;
            bool over = false;
            {
                std::unique_lock lock(mutex_);
                ended_.wait_for(lock, kProgressInterval, [&] { return written_ >= limit_; });
                blocks = written_;
                over = written_ >= limit_;
            }
            for (; reported < blocks; ++reported) {
                written(std::min<std::uint64_t>((reported + 1) * blockRecords_, count_));
            }
            if (over) {
                break;
            }
        }
        for (std::future<void>& worker : workers_) {
            worker.get();
        }
        const std::lock_guard lock(mutex_);
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

private:
    void Work()
    {
        WaypointBlock block;
        std::uint64_t index = 0;  // the block this worker holds
        try {
            for (;;) {
                {
                    const std::lock_guard input(inputMutex_);
                    index = taken_;
                    if (!MayWrite(index)) {
                        return;
                    }
                    ++taken_;
                    try {
                        block.count =
                            std::min<std::uint64_t>(blockRecords_, count_ - index * blockRecords_);
                        reader_.ReadUamRecords(block.count, block.records);
                        NameBlock(block, names_);
                    } catch (...) {
                        // Nothing after a block that could not be read is named.
                        taken_ = std::numeric_limits<std::uint64_t>::max();
                        throw;
                    }
                }
                ConvertBlock(block, text_);
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return written_ == index || index >= limit_; });
                    if (index >= limit_) {
                        return;
                    }
                }
                // Only the block whose turn it is writes, so no lock is needed here.
                write_(block.items.View());
                {
                    const std::lock_guard lock(mutex_);
                    ++written_;
                    if (written_ >= limit_) {
                        ended_.notify_one();
                    }
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                // The blocks before the one that failed are still written, so
                // that a stream gets everything up to the failure; the
                // earliest failure in file order is the one told.
                const std::lock_guard lock(mutex_);
                if (!failure_ || index < failedAt_) {
                    failure_ = std::current_exception();
                    failedAt_ = index;
                }
                limit_ = std::min(limit_, index);
            }
            changed_.notify_all();
            ended_.notify_one();
        }
    }

    bool MayWrite(std::uint64_t index)
    {
        const std::lock_guard lock(mutex_);
        return index < limit_;
    }

    UamReader& reader_;
    const std::uint64_t count_;
    const std::uint64_t blockRecords_;
    const TextWriter text_;
    WaypointNames& names_;
    const std::function<void(std::string_view)>& write_;
    std::vector<std::future<void>> workers_;

    std::mutex inputMutex_;  // the reader, the names and taken_
    std::uint64_t taken_ = 0;

    std::mutex mutex_;                 // everything below
    std::condition_variable changed_;  // a block written, or the limit lowered
    std::condition_variable ended_;    // every block that will be written is
    std::uint64_t written_ = 0;
    std::uint64_t limit_;  // blocks from this one on are not written
    std::exception_ptr failure_;
    std::uint64_t failedAt_ = 0;
};

}  // namespace

std::string_view TrimBlanks(std::string_view text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Fixed-width fields end in long runs of NUL filler: skip them four
    // words, then one word at a time.
    while (last - first >= 32 && (NotBlank(last - 32) | NotBlank(last - 24) | NotBlank(last - 16) |
                                  NotBlank(last - 8)) == 0) {
        last -= 32;
    }
    while (last - first >= 8 && NotBlank(last - 8) == 0) {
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
        BlockPipeline pipeline(reader, count, blockRecords, text, names, write);
        pipeline.Run(WorkerPool::Shared(), written);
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

std::optional<OutputFile> OpenChosenOutput(WindowServices& services,
                                           const std::optional<platform::FileIdentity>& input,
                                           ConversionOutcome& outcome)
{
    const std::optional<OutputTarget> target = services.AskOutputPath();
    if (!target) {
        outcome.status = ConversionOutcome::Status::Cancelled;
        return std::nullopt;
    }
    const auto* path = std::get_if<std::filesystem::path>(&*target);
    return path != nullptr ? OutputFile(*path, input) : OutputFile::StandardOutput();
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
        std::optional<OutputFile> chosen = OpenChosenOutput(services, reader.Identity(), outcome);
        if (!chosen) {
            return;
        }
        OutputFile& output = *chosen;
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
