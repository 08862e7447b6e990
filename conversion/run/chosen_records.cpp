/*
 * Saves a selection of a UAM file's records by presenting it as a smaller UAM byte stream.
 * SaveChosenRecords reads the whole file's header, then moves that reader into a
 * ChosenRecordsSource, which a second UamReader reads like an ordinary file. Bytes are pulled on
 * demand: Read hands out its buffer and, once that is spent, has TakeNextRun read on in the whole
 * file. The records are then copied or passed to ConvertRecords, and the output is committed last.
 */
#include "run/chosen_records.h"

#include "io/byte_source.h"
#include "io/conversion_error.h"
#include "run/uam_to_gpx.h"
#include "uam/uam_reader.h"
#include "uam/uam_writer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace trallix {

namespace {

// The chosen records of a whole file as the bytes of a UAM file that holds
// only them: the header with their count, then each record as it lies in
// the file. The file is read front to back a block at a time, the records
// between the chosen ones read past, so memory follows the block whatever
// the file.
class ChosenRecordsSource final : public ByteSource {
public:
    // `whole` must stand just past its header, since position_ starts at 0 and counts records from
    // there. The numbers are not copied, so the array behind `chosen` must outlive this source.
    ChosenRecordsSource(UamReader whole, std::uint32_t wholeCount,
                        std::span<const std::uint32_t> chosen)
        : whole_(std::move(whole)), chosen_(chosen)
    {
        // TakeNextRun only moves forward, so the numbers must rise strictly: {2, 5, 5} is refused
        // at its third entry, because 5 <= 5. An empty choice passes and gives a header with count
        // 0.
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            if (chosen[i] >= wholeCount || (i > 0 && chosen[i] <= chosen[i - 1])) {
                throw std::invalid_argument(
                    "record numbers chosen out of order or beyond the file");
            }
        }
        EncodeUamHeader(static_cast<std::uint32_t>(chosen.size()), header_);
    }

    std::size_t Read(std::span<unsigned char> out) override
    {
        // A call hands out header bytes or record bytes, never both, so it may return less than
        // `out` holds well before the end.
        if (at_ < header_.size()) {
            const std::size_t take = std::min(out.size(), header_.size() - at_);
            std::copy_n(header_.begin() + static_cast<std::ptrdiff_t>(at_), take, out.begin());
            at_ += take;
            return take;
        }
        if (pendingAt_ == pending_.size() && !TakeNextRun()) {
            return 0;
        }
        const std::size_t take = std::min(out.size(), pending_.size() - pendingAt_);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_), take, out.begin());
        pendingAt_ += take;
        return take;
    }
    std::optional<std::uint64_t> Size() override
    {
        // Widened before multiplying, so the size is right even where size_t has 32 bits: 12
        // million records of 362 bytes already pass 4 GiB.
        return kUamHeaderSize + static_cast<std::uint64_t>(kUamRecordSize) * chosen_.size();
    }
    std::optional<platform::FileIdentity> Identity() override { return whole_.Identity(); }
    void Rewind() override { throw std::logic_error("the chosen records are read once"); }

private:
    // The next run of chosen records that follow each other in the file,
    // at most a block of them, into pending_; false after the last.
    bool TakeNextRun()
    {
        if (next_ == chosen_.size()) {
            return false;
        }
        const std::uint32_t first = chosen_[next_];
        // Unwanted records are read into pending_ as scratch space. That loses nothing, because
        // Read comes here only once pending_ is handed out in full.
        while (position_ < first) {
            const std::uint32_t skip = std::min(first - position_, kBlockRecords);
            whole_.ReadUamRecords(skip, pending_);
            position_ += skip;
        }
        // With {3, 4, 5, 9} and a block of at least three records, the first call skips 0 to 2 and
        // takes a run of 3, leaving position_ at 6; the next skips 6 to 8 and takes 9 alone.
        std::uint32_t run = 1;
        while (next_ + run < chosen_.size() && run < kBlockRecords &&
               chosen_[next_ + run] == first + run) {
            ++run;
        }
        whole_.ReadUamRecords(run, pending_);
        position_ += run;
        next_ += run;
        pendingAt_ = 0;
        return true;
    }

    UamReader whole_;
    std::span<const std::uint32_t> chosen_;
    std::array<unsigned char, kUamHeaderSize> header_{};
    std::size_t at_ = 0;
    std::vector<unsigned char> pending_;
    std::size_t pendingAt_ = 0;
    std::size_t next_ = 0;
    std::uint32_t position_ = 0;  // records of the whole file read so far
};

}  // namespace

ConversionOutcome SaveChosenRecords(const InputSource& source,
                                    std::span<const std::uint32_t> chosen, ChosenForm form,
                                    RunServices& services, const ConversionOptions& options)
{
    return RunConversion(source, services, [&](ConversionOutcome& outcome) {
        const auto* sourcePath = std::get_if<std::filesystem::path>(&source);
        UamReader whole = sourcePath != nullptr ? OpenUamFile(*sourcePath) : StandardInputUamFile();
        const UamHeader header = whole.ReadUamHeader();
        if (!header.SignatureMatches) {
            outcome.status = ConversionOutcome::Status::WrongFormat;
            outcome.reason = Reason(Reason::Code::NotUam);
            services.ShowNotice(kWrongFormatMessage, ShownSource(source), Describe(outcome.reason));
            services.DisableConvert();
            return;
        }
        whole.CheckRecordsPresent();
        UamReader reader(
            std::make_unique<ChosenRecordsSource>(std::move(whole), header.RecordCount, chosen));
        const UamHeader part = reader.ReadUamHeader();
        std::optional<OutputFile> chosenOutput =
            OpenChosenOutput(services, reader.Identity(), outcome);
        if (!chosenOutput) {
            return;
        }
        OutputFile& output = *chosenOutput;
        if (form == ChosenForm::Gpx) {
            ConversionOptions gpxOptions = options;
            gpxOptions.written = nullptr;
            if (std::optional<Reason> outsideArea = ConvertRecords(
                    reader, part.RecordCount, gpxOptions,
                    [&output](std::string_view bytes) { output.Write(bytes); },
                    [&services](std::uint64_t done, std::uint64_t total) {
                        return services.ReportProgress(done, total);
                    })) {
                outcome.warnings.push_back(std::move(*outsideArea));
            }
        } else {
            // The second reader has already consumed the stream's header, so the copy gets one
            // made anew from the same count. With nothing chosen the loop is skipped and only this
            // header is written.
            output.Write(MakeUamHeader(part.RecordCount));
            std::vector<unsigned char> block;
            for (std::uint32_t done = 0; done < part.RecordCount;) {
                const std::uint32_t count = std::min(part.RecordCount - done, kBlockRecords);
                reader.ReadUamRecords(count, block);
                output.Write({reinterpret_cast<const char*>(block.data()), block.size()});
                done += count;
                // A stop leaves by exception, so neither Commit nor the Saved status below is
                // reached.
                if (!services.ReportProgress(done, part.RecordCount)) {
                    throw ConversionStopped{};
                }
            }
        }
        // What Commit returns is only a warning: the run still counts as saved.
        if (std::optional<Reason> warning = output.Commit()) {
            outcome.warnings.push_back(std::move(*warning));
        }
        outcome.output = output.Path();
        outcome.waypoints = part.RecordCount;
        outcome.status = ConversionOutcome::Status::Saved;
    });
}

}  // namespace trallix
