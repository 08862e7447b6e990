#include "run/uam_to_gpx.h"

#include "gpx/gpx_writer.h"
#include "grid/coordinate_text.h"
#include "grid/position_texts.h"
#include "grid/puwg1992.h"
#include "io/output_file.h"
#include "run/block_pipeline.h"
#include "run/worker_pool.h"
#include "text/field_text.h"
#include "text/waypoint_names.h"
#include "text/waypoint_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace trallix {

namespace {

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
            // Left uninitialised, as make_unique_for_overwrite would, which
            // the browser's libc++ lacks.
            std::unique_ptr<char[]> grown(new char[capacity]);  // NOLINT(modernize-make-unique)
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

// Room for a name in the block, copied whole, and for the name as XML in the
// item: two characters of up to five bytes ("&amp;"), then up to ten digits.
constexpr std::size_t kNameSlot = 32;
static_assert(WaypointNames::kMaxNameSize <= kNameSlot && 2 * 5 + 10 <= kNameSlot);
// A name's size, with this bit where the name has characters XML escapes.
constexpr std::uint8_t kNameMarkup = 0x80;
constexpr std::size_t NameSize(std::uint8_t stored)
{
    return stored & (kNameMarkup - 1U);
}

// One block of records on its way to GPX text: the raw records and their
// names go in, the waypoint items come out. Its buffers are kept for the
// next block, so memory follows the block size, not the file.
struct WaypointBlock : PipelineBlock {
    std::vector<unsigned char> records;
    // A slot of kNameSlot per record, so that a name is copied with a size
    // the compiler knows; its length apart. Names are text, escaped as they
    // are written.
    std::vector<char> names;
    std::vector<std::uint8_t> nameSizes;
    // Names from the labels, where the run takes them: one a record, as text.
    std::vector<std::string> labelNames;
    ItemText items;
    std::uint32_t count = 0;
    std::uint64_t firstRecord = 0;  // the number of the record before the block's first
    // Records outside the grid's area of use: how many, and the first ones' numbers.
    std::uint32_t outsideArea = 0;
    std::array<std::uint64_t, 5> outsideListed{};
};

// The records of a run outside the grid's area of use, in file order.
class AreaTally {
public:
    void Add(const WaypointBlock& block)
    {
        for (std::uint32_t i = 0; i < block.outsideArea && i < block.outsideListed.size() &&
                                  listed_.size() < block.outsideListed.size();
             ++i) {
            listed_.push_back(block.outsideListed[i]);
        }
        count_ += block.outsideArea;
    }
    std::optional<Reason> Warning() const
    {
        if (count_ == 0) {
            return std::nullopt;
        }
        Reason warning(Reason::Code::OutsidePuwgArea);
        warning.numbers[0] = count_;
        for (const std::uint64_t record : listed_) {
            warning.texts[0] += (warning.texts[0].empty() ? "" : " ") + std::to_string(record);
        }
        return warning;
    }

private:
    std::uint64_t count_ = 0;
    std::vector<std::uint64_t> listed_;
};

// Tells a run's sink of its waypoints, block by block in file order, as the
// GPX holds them.
class WrittenTeller {
public:
    WrittenTeller(const WaypointSink& sink, bool utf8, bool labelNames)
        : sink_(sink), utf8_(utf8), labelNames_(labelNames)
    {
    }

    void Tell(const WaypointBlock& block)
    {
        for (std::uint32_t r = 0; r < block.count && wanted_; ++r) {
            const TWaypointRecord record =
                DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(
                    &block.records[r * kUamRecordSize], kUamRecordSize));
            WrittenWaypoint waypoint;
            waypoint.Northing = record.Northing;
            waypoint.Easting = record.Easting;
            const GeographicPosition position = GridToGeographic(record.Northing, record.Easting);
            waypoint.Latitude = position.Latitude;
            waypoint.Longitude = position.Longitude;
            DecodeRecordTexts(record, utf8_, room_, waypoint);
            waypoint.Name = labelNames_ ? std::string_view(block.labelNames[r])
                                        : std::string_view(&block.names[r * kNameSlot],
                                                           NameSize(block.nameSizes[r]));
            waypoint.Number = block.firstRecord + r + 1;
            wanted_ = sink_(waypoint);
        }
    }

private:
    const WaypointSink& sink_;
    const bool utf8_;
    const bool labelNames_;
    bool wanted_ = true;
    RecordTextRoom room_{};
};

// Names depend on every record before them, so they are given in file order
// before the block's other work, which may run on any thread.
void NameBlock(WaypointBlock& block, WaypointNames& names, LabelNames* labelNames)
{
    if (labelNames != nullptr) {
        block.labelNames.resize(block.count);
        for (std::uint32_t r = 0; r < block.count; ++r) {
            const unsigned char* record = &block.records[r * kUamRecordSize];
            block.labelNames[r].assign(labelNames->NextName(
                {reinterpret_cast<const char*>(record + kLabelOffset), kLabelSize},
                {reinterpret_cast<const char*>(record + kCategoryOffset), kCategorySize}));
        }
        return;
    }
    block.names.resize(std::size_t{block.count} * kNameSlot);
    block.nameSizes.resize(block.count);
    for (std::uint32_t r = 0; r < block.count; ++r) {
        const char* category =
            reinterpret_cast<const char*>(&block.records[r * kUamRecordSize + kCategoryOffset]);
        char* slot = &block.names[r * kNameSlot];
        const WaypointNames::Written name =
            names.WriteNextWaypointName({category, kCategorySize}, slot);
        block.nameSizes[r] =
            static_cast<std::uint8_t>((name.end - slot) | (name.markup ? kNameMarkup : 0));
    }
}

void ConvertBlock(WaypointBlock& block, TextWriter text, bool labelNames)
{
    static const std::size_t itemBound =
        GpxWaypointFrameSize() + 2 * kCoordinateTextCapacity + kNameSlot +
        kMaxTextGrowth * (kLabelSize + kDescriptionSize + kCategorySize);
    // A label's name as XML (a byte's character escaped takes at most five
    // bytes), with a number after it.
    constexpr std::size_t kLabelNameBound = kMaxTextGrowth * kLabelSize + 24;
    // Coordinates go a few records at a time, the rest record by record.
    constexpr std::uint32_t kGroup = PositionTexts::kCapacity;
    PositionTexts positions;
    std::array<TWaypointRecord, kGroup> records{};
    std::array<GridPosition, kGroup> points{};
    block.items.Clear();
    block.outsideArea = 0;
    for (std::uint32_t first = 0; first < block.count; first += kGroup) {
        const std::uint32_t count = std::min(kGroup, block.count - first);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The texts are read where they lie in the block, not copied out.
            records[i] = DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(
                &block.records[(first + i) * kUamRecordSize], kUamRecordSize));
            points[i] = {records[i].Northing, records[i].Easting};
        }
        positions.Convert(std::span(points.data(), count));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t r = first + i;
            if (!InPuwg1992Area(positions.Position(i))) {
                if (block.outsideArea < block.outsideListed.size()) {
                    block.outsideListed[block.outsideArea] = block.firstRecord + r + 1;
                }
                ++block.outsideArea;
            }
            const TWaypointRecord& record = records[i];
            char* out = block.items.Room(itemBound + (labelNames ? kLabelNameBound : 0));
            block.items.Commit(WriteGpxWaypoint(
                out, [&](char* at) { return positions.WriteLatitude(i, at); },
                [&](char* at) { return positions.WriteLongitude(i, at); },
                [&](char* at) {
                    if (labelNames) {
                        return WriteXmlText(block.labelNames[r], at);
                    }
                    const char* slot = &block.names[r * kNameSlot];
                    const std::uint8_t size = block.nameSizes[r];
                    if ((size & kNameMarkup) != 0) {
                        return WriteXmlText({slot, NameSize(size)}, at);
                    }
                    // The whole slot goes; what follows the name is written over.
                    std::memcpy(at, slot, kNameSlot);
                    return at + size;
                },
                record.Description, record.Category, record.Label, text));
        }
    }
}

// The stages of the pipeline for UAM records into GPX items.
class UamBlockStages : public BlockStages {
public:
    UamBlockStages(UamReader& reader, std::uint32_t count, std::uint32_t blockRecords,
                   TextWriter text, WaypointNames& names, LabelNames* labelNames, AreaTally& area,
                   WrittenTeller* teller, const std::function<void(std::string_view)>& write)
        : reader_(reader),
          count_(count),
          blockRecords_(blockRecords),
          text_(text),
          names_(names),
          labelNames_(labelNames),
          area_(area),
          teller_(teller),
          write_(write)
    {
    }

    std::unique_ptr<PipelineBlock> MakeBlock() override
    {
        return std::make_unique<WaypointBlock>();
    }
    void Take(PipelineBlock& block, std::uint64_t index) override
    {
        auto& records = static_cast<WaypointBlock&>(block);
        records.count =
            static_cast<std::uint32_t>(std::min(blockRecords_, count_ - index * blockRecords_));
        records.firstRecord = index * blockRecords_;
        reader_.ReadUamRecords(records.count, records.records);
        NameBlock(records, names_, labelNames_);
    }
    void Convert(PipelineBlock& block) override
    {
        ConvertBlock(static_cast<WaypointBlock&>(block), text_, labelNames_ != nullptr);
    }
    void Write(PipelineBlock& block) override
    {
        const auto& written = static_cast<WaypointBlock&>(block);
        area_.Add(written);
        write_(written.items.View());
        if (teller_ != nullptr) {
            teller_->Tell(written);
        }
    }

private:
    UamReader& reader_;
    const std::uint64_t count_;
    const std::uint64_t blockRecords_;
    const TextWriter text_;
    WaypointNames& names_;
    LabelNames* labelNames_;
    AreaTally& area_;
    WrittenTeller* teller_;
    const std::function<void(std::string_view)>& write_;
};

}  // namespace

std::optional<Reason> ConvertRecords(
    UamReader& reader, std::uint32_t count, const ConversionOptions& options,
    const std::function<void(std::string_view)>& write,
    const std::function<bool(std::uint64_t, std::uint64_t)>& progress)
{
    const std::uint32_t blockRecords = std::max<std::uint32_t>(1, options.blockRecords);
    const auto written = [&](std::uint64_t done) {
        if (!progress(done, count)) {
            throw ConversionStopped();
        }
    };
    const TextWriter text = options.texts == TextForm::Utf8 ? Utf8Field : FastestPlainField();
    WaypointNames names;
    std::optional<LabelNames> labelNames;
    if (options.labelNames) {
        // Plain ASCII holds nothing that XML escapes.
        labelNames.emplace(options.texts == TextForm::Utf8 ? Utf8FieldCharacters : text);
    }
    LabelNames* const labeled = labelNames ? &*labelNames : nullptr;
    AreaTally area;
    std::optional<WrittenTeller> teller;
    if (options.written != nullptr) {
        teller.emplace(*options.written, options.texts == TextForm::Utf8, options.labelNames);
    }
    WrittenTeller* const told = teller ? &*teller : nullptr;
    write(GpxHeader());
    written(0);
    if (count <= blockRecords) {
        // The common small file: no threads, no buffers beyond the one block.
        WaypointBlock block;
        block.count = count;
        reader.ReadUamRecords(count, block.records);
        NameBlock(block, names, labeled);
        ConvertBlock(block, text, labeled != nullptr);
        area.Add(block);
        write(block.items.View());
        if (told != nullptr) {
            told->Tell(block);
        }
        written(count);
    } else {
        UamBlockStages stages(reader, count, blockRecords, text, names, labeled, area, told, write);
        const std::uint64_t blocks = (std::uint64_t{count} + blockRecords - 1) / blockRecords;
        const std::size_t threads =
            options.threads != 0 ? options.threads : WorkerPool::MachineThreads();
        RunBlockPipeline(stages, blocks, threads, WorkerPool::Shared(),
                         [&](std::uint64_t blocksWritten) {
                             written(std::min<std::uint64_t>(blocksWritten * blockRecords, count));
                         });
    }
    write(GpxFooter());
    return area.Warning();
}

ConversionOutcome ConvertToGpx(const InputSource& source, RunServices& services,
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
            outcome.reason = Reason(Reason::Code::NotUam);
            services.ShowNotice(kWrongFormatMessage, ShownSource(source), Describe(outcome.reason));
            services.DisableConvert();
            return;
        }
        reader.CheckRecordsPresent();
        std::optional<OutputFile> chosen = OpenChosenOutput(services, reader.Identity(), outcome);
        if (!chosen) {
            return;
        }
        OutputFile& output = *chosen;
        std::optional<Reason> outsideArea = ConvertRecords(
            reader, header.RecordCount, options,
            [&output](std::string_view bytes) { output.Write(bytes); },
            [&services](std::uint64_t done, std::uint64_t total) {
                return services.ReportProgress(done, total);
            });
        if (outsideArea) {
            outcome.warnings.push_back(std::move(*outsideArea));
        }
        if (std::optional<Reason> warning = reader.UncountedDataWarning()) {
            outcome.warnings.push_back(std::move(*warning));
        }
        if (std::optional<Reason> warning = output.Commit()) {
            outcome.warnings.push_back(std::move(*warning));
        }
        outcome.output = output.Path();
        outcome.waypoints = header.RecordCount;
        outcome.status = ConversionOutcome::Status::Saved;
    });
}

}  // namespace trallix
