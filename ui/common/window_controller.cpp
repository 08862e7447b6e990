#include "window_controller.h"

#include "app/app_identity.h"
#include "io/conversion_error.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "run/gpx_to_uam.h"
#include "run/uam_to_gpx.h"
#include "source_check.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace trallix {

namespace {

// Where each character of UTF-8 text begins, and its end.
std::vector<std::size_t> CharacterStarts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            starts.push_back(i);
        }
    }
    starts.push_back(text.size());
    return starts;
}

bool OnlyRoutesOrTracks(const ConversionOutcome& outcome)
{
    return outcome.status == ConversionOutcome::Status::Failed &&
           outcome.reason.code == Reason::Code::OnlyRoutesOrTracks;
}

ConversionOptions TakingRoutesAndTracks(ConversionOptions options)
{
    options.routes = true;
    options.tracks = true;
    return options;
}

// The names the choices are saved by, those of uam2gpx's options.
std::string_view SettingName(WindowChoice choice)
{
    return choice == WindowChoice::Utf8Texts ? "utf8" : "label-names";
}

}  // namespace

ChoiceStore SystemChoiceStore()
{
    return {platform::ReadSetting, platform::WriteSetting, platform::SettingsPlace};
}

SaveFolders SystemSaveFolders()
{
    return {platform::FolderTakesNewFiles, platform::DocumentsFolder};
}

std::filesystem::path WritableOffer(const std::filesystem::path& offered,
                                    const SaveFolders& folders)
{
    if (offered.empty() || folders.writable(offered.parent_path())) {
        return offered;
    }
    const std::filesystem::path documents = folders.documents();
    if (!documents.empty() && folders.writable(documents)) {
        return documents / offered.filename();
    }
    // Nowhere better known: the dialog starts at the name alone.
    return offered.filename();
}

std::string FitName(const std::string& name,
                    const std::function<std::string(const std::string&)>& build,
                    const std::function<bool(const std::string&)>& fits)
{
    std::string line = build(name);
    if (fits(line)) {
        return line;
    }
    const std::vector<std::size_t> starts = CharacterStarts(name);
    const std::size_t characters = starts.size() - 1;
    // Fewer and fewer of the name's characters, its start a little the longer.
    for (std::size_t kept = characters; kept-- > 2;) {
        const std::size_t head = (kept + 1) / 2;
        const std::size_t tail = kept - head;
        line =
            build(name.substr(0, starts[head]) + "\u2026" + name.substr(starts[characters - tail]));
        if (fits(line)) {
            return line;
        }
    }
    return line;
}

WindowController::WindowController(WindowToolkit& toolkit, const ConversionOptions& options,
                                   std::chrono::milliseconds progressDelay, SaveFolders folders,
                                   ChoiceStore choices)
    : toolkit_(toolkit),
      options_(options),
      choices_(std::move(choices)),
      progressDelay_(progressDelay),
      folders_(std::move(folders)),
      gpxRun_([](const InputSource& source, RunServices& services, const ConversionOptions& given) {
          return ConvertToUam(source, services, given);
      })
{
    for (const WindowChoice choice : {WindowChoice::Utf8Texts, WindowChoice::LabelNames}) {
        std::optional<bool> saved;
        try {
            saved = choices_.read(SettingName(choice));
        } catch (...) {
            // Settings that cannot be read are the defaults.
        }
        if (saved && *saved != ChoiceOn(choice)) {
            Turn(choice);
        }
    }
}

bool WindowController::ChoiceOn(WindowChoice choice) const
{
    return choice == WindowChoice::Utf8Texts ? options_.texts == TextForm::Utf8
                                             : options_.labelNames;
}

void WindowController::Turn(WindowChoice choice)
{
    if (choice == WindowChoice::Utf8Texts) {
        options_.texts = options_.texts == TextForm::Utf8 ? TextForm::PlainAscii : TextForm::Utf8;
    } else {
        options_.labelNames = !options_.labelNames;
    }
}

void WindowController::ToggleChoice(WindowChoice choice)
{
    Turn(choice);
    try {
        choices_.write(SettingName(choice), ChoiceOn(choice));
    } catch (const std::system_error& error) {
        toolkit_.ShowNotice(
            ChoiceNotSavedNotice(),
            ChoiceNotSavedDetail(choices_.place(), platform::ErrorMessage(error.code().value())));
    } catch (const std::exception& error) {
        // The window goes on whatever kept the choice from its place.
        toolkit_.ShowNotice(ChoiceNotSavedNotice(),
                            ChoiceNotSavedDetail(choices_.place(), error.what()));
    }
}

void WindowController::UseGpxRun(GpxRun run)
{
    gpxRun_ = std::move(run);
}

WindowController::~WindowController()
{
    Shutdown();
}

void WindowController::Choose(const std::filesystem::path& path)
{
    // No other file while a run goes on.
    if (running_) {
        return;
    }
    source_ = path;
    const SourceCheck check = CheckSource(path);
    sourceIsUam_ = check.verdict == SourceCheck::Verdict::Uam;
    toolkit_.EnableConvert(sourceIsUam_);
    toolkit_.SetLine(WindowLine::Saved, "", "");
    if (sourceIsUam_) {
        ShowLine(WindowLine::Chosen, path, [&check](const std::filesystem::path& shown) {
            return ChosenFileLine(shown, check.waypoints);
        });
        return;
    }
    toolkit_.SetLine(WindowLine::Chosen, "", "");
    toolkit_.ShowNotice(check.verdict == SourceCheck::Verdict::NotUam
                            ? std::string(kWrongFormatMessage)
                            : UnreadableSourceNotice(),
                        NoticeDetail(path, Describe(check.reason)));
}

void WindowController::ShowLine(
    WindowLine line, const std::filesystem::path& file,
    const std::function<std::string(const std::filesystem::path&)>& build)
{
    const std::string whole = build(file);
    const int room = toolkit_.LineWidth(line);
    const std::string shown = FitName(
        platform::PathToUtf8(file.filename()),
        [&build](const std::string& name) { return build(platform::PathFromUtf8(name)); },
        [&](const std::string& text) { return toolkit_.TextWidth(line, text) <= room; });
    toolkit_.SetLine(line, shown, whole);
}

void WindowController::Email()
{
    if (!toolkit_.OpenLink(MailtoLink())) {
        toolkit_.ShowNotice(NoMailProgramNotice(), std::string(kContactAddress));
    }
}

void WindowController::ChooseWithDialog()
{
    if (running_) {
        return;
    }
    if (const auto chosen = toolkit_.PickFile(FilePick::OpenUam, source_)) {
        Choose(*chosen);
    }
}

bool WindowController::Droppable(const std::filesystem::path& path)
{
    return HasUamEnding(path) || HasGpxEnding(path);
}

bool WindowController::Droppable(const std::vector<std::filesystem::path>& paths)
{
    return !paths.empty() && std::all_of(paths.begin(), paths.end(),
                                         [](const auto& path) { return Droppable(path); });
}

void WindowController::Drop(const std::filesystem::path& path)
{
    Drop(std::vector{path});
}

void WindowController::Drop(const std::vector<std::filesystem::path>& paths)
{
    if (running_ || !Droppable(paths)) {
        return;
    }
    if (paths.size() > 1) {
        ConvertDropped(paths);
    } else if (HasUamEnding(paths[0])) {
        Choose(paths[0]);
    } else {
        ConvertGpx(paths[0]);
    }
}

void WindowController::Convert()
{
    if (running_ || source_.empty() || !sourceIsUam_) {
        return;
    }
    StartRun({source_}, [this, source = source_] {
        holdNotices_ = false;
        fixedOutput_.reset();
        existing_ = OutputFile::Existing::Replace;
        const ConversionOutcome outcome = RunOne(source, runOptions_);
        Post([this, source, outcome] { Finish(source, outcome); });
    });
}

void WindowController::StartRun(std::vector<std::filesystem::path> files,
                                std::function<void()> body)
{
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return;
        }
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = true;
    stop_ = false;
    progressPosted_ = false;
    firstReport_.reset();
    runFiles_ = std::move(files);
    runFile_ = 0;
    toolkit_.SetLine(WindowLine::Saved, "", "");
    // A choice changed while the run goes on is for the next one.
    runOptions_ = options_;
    worker_ = std::thread(std::move(body));
}

void WindowController::ConvertGpx(const std::filesystem::path& source)
{
    StartRun({source}, [this, source] {
        // A file of routes or tracks alone is asked about, not shown as failed.
        holdNotices_ = true;
        fixedOutput_.reset();
        askedOutput_.reset();
        existing_ = OutputFile::Existing::Replace;
        ConversionOutcome outcome = RunOne(source, runOptions_);
        if (OnlyRoutesOrTracks(outcome) && askedOutput_ && !stop_) {
            const Reason& found = outcome.reason;
            if (AskDuringRun(RoutesOrTracksQuestion(source, found.numbers[0], found.numbers[1]))) {
                // Into the file the dialog gave, without asking again.
                fixedOutput_ = askedOutput_;
                outcome = RunOne(source, TakingRoutesAndTracks(runOptions_));
            } else {
                outcome = {};
                outcome.status = ConversionOutcome::Status::Cancelled;
            }
        }
        Post([this, source, outcome] { Finish(source, outcome, true); });
    });
}

ConversionOutcome WindowController::RunOne(const std::filesystem::path& input,
                                           const ConversionOptions& options)
{
    try {
        return HasGpxEnding(input) ? gpxRun_(input, *this, options)
                                   : ConvertToGpx(input, *this, options);
    } catch (const std::exception& error) {
        // The run catches its own failures; this is one of the thread's own.
        ConversionOutcome outcome;
        outcome.reason.texts[0] = error.what();
        return outcome;
    } catch (...) {
        return {};  // failed, for no reason that can be told
    }
}

bool WindowController::AskDuringRun(const std::string& question)
{
    return OnUi<bool>(
        [this, question] {
            toolkit_.HideProgress();
            return toolkit_.AskQuestion(question);
        },
        false);
}

std::string WindowController::ChoicesNoteFor(const std::filesystem::path& input) const
{
    return HasGpxEnding(input)
               ? std::string()
               : ChoicesNote(runOptions_.texts == TextForm::Utf8, runOptions_.labelNames);
}

std::vector<WindowController::DropItem> WindowController::PlanDrop(
    const std::vector<std::filesystem::path>& paths) const
{
    // By any name of it: Windows names a file in any case.
    const auto isInput = [&paths](const std::filesystem::path& output) {
        return std::any_of(paths.begin(), paths.end(), [&output](const auto& input) {
            std::error_code unknown;
            return std::filesystem::equivalent(output, input, unknown);
        });
    };
    std::set<std::filesystem::path> outputs;
    std::vector<DropItem> items;
    for (const auto& path : paths) {
        DropItem item;
        item.input = path;
        item.output = WritableOffer(OutputBeside(path), folders_);
        if (!item.output.is_absolute()) {
            // No folder takes it: beside the input, to fail there with its reason.
            item.output = OutputBeside(path);
        }
        if (isInput(item.output)) {
            // Another file of the drop, which would be read after it was replaced.
            item.refused = Reason(Reason::Code::WouldReplaceInput, item.output);
        } else if (!outputs.insert(item.output.lexically_normal()).second) {
            item.refused = Reason(Reason::Code::OutputExists, item.output);
        }
        items.push_back(std::move(item));
    }
    return items;
}

void WindowController::ConvertDropped(const std::vector<std::filesystem::path>& paths)
{
    std::vector<DropItem> items = PlanDrop(paths);
    std::vector<DropItem*> there;
    for (DropItem& item : items) {
        if (!item.refused && NameTaken(item.output)) {
            there.push_back(&item);
        }
    }
    if (!there.empty()) {
        const bool replace =
            toolkit_.AskQuestion(there.size() == 1 ? ReplaceQuestion(there[0]->output)
                                                   : ReplaceFilesQuestion(there.size()));
        for (DropItem* item : there) {
            item->existing = OutputFile::Existing::Replace;
            item->skipped = !replace;
        }
    }
    StartRun(paths, [this, items] {
        holdNotices_ = true;
        askedOutput_.reset();
        std::vector<DropResult> results;
        for (std::size_t i = 0; i < items.size() && !stop_; ++i) {
            const DropItem& item = items[i];
            if (item.skipped) {
                continue;
            }
            DropResult result;
            result.item = i;
            result.input = item.input;
            if (item.refused) {
                result.outcome.reason = *item.refused;
            } else {
                runFile_ = i;
                fixedOutput_ = item.output;
                // A file that appears meanwhile where none was asked about is kept.
                existing_ = item.existing;
                result.outcome = RunOne(item.input, runOptions_);
            }
            results.push_back(std::move(result));
        }
        TakeRoutesOrTracks(items, results);
        Post([this, items, results] { FinishDropped(items, results); });
    });
}

void WindowController::TakeRoutesOrTracks(const std::vector<DropItem>& items,
                                          std::vector<DropResult>& results)
{
    std::vector<DropResult*> pointsOnly;
    for (DropResult& result : results) {
        if (OnlyRoutesOrTracks(result.outcome)) {
            pointsOnly.push_back(&result);
        }
    }
    if (pointsOnly.empty() || stop_) {
        return;
    }
    const Reason& first = pointsOnly[0]->outcome.reason;
    const std::string question =
        pointsOnly.size() == 1
            ? RoutesOrTracksQuestion(pointsOnly[0]->input, first.numbers[0], first.numbers[1])
            : RoutesOrTracksFilesQuestion(pointsOnly.size());
    const bool take = AskDuringRun(question);
    const ConversionOptions withPoints = TakingRoutesAndTracks(runOptions_);
    for (DropResult* result : pointsOnly) {
        if (!take) {
            result->declined = true;
            continue;
        }
        if (stop_) {
            return;
        }
        const DropItem& item = items[result->item];
        runFile_ = result->item;
        fixedOutput_ = item.output;
        existing_ = item.existing;
        result->outcome = RunOne(item.input, withPoints);
    }
}

void WindowController::Cancel()
{
    stop_ = true;
}

bool WindowController::RequestClose()
{
    if (!running_) {
        return true;
    }
    // The run stops first; its temporary file goes with it.
    closeAfterRun_ = true;
    stop_ = true;
    return false;
}

void WindowController::Shutdown()
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    stop_ = true;
    shared_->answered.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = false;
}

void WindowController::ShowFailure(const std::string& reason)
{
    toolkit_.HideProgress();
    toolkit_.ShowNotice(std::string(kCriticalFailureMessage), NoticeDetail(source_, reason));
}

void WindowController::Finish(const std::filesystem::path& source, const ConversionOutcome& outcome,
                              bool showFailure)
{
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = false;
    toolkit_.HideProgress();
    if (outcome.status == ConversionOutcome::Status::Saved && !outcome.output.empty()) {
        lastSave_.Remember(source, outcome.output);
        const std::string choices = ChoicesNoteFor(source);
        ShowLine(WindowLine::Saved, outcome.output,
                 [&outcome, &choices](const std::filesystem::path& shown) {
                     return SavedLineWithWarnings(shown, outcome.waypoints, outcome.warnings,
                                                  choices);
                 });
    } else if (showFailure && (outcome.status == ConversionOutcome::Status::Failed ||
                               outcome.status == ConversionOutcome::Status::WrongFormat)) {
        toolkit_.ShowNotice(outcome.status == ConversionOutcome::Status::WrongFormat
                                ? std::string(kWrongFormatMessage)
                                : std::string(kCriticalFailureMessage),
                            NoticeDetail(source, Describe(outcome.reason)));
    } else if (!closeAfterRun_ && (outcome.status == ConversionOutcome::Status::Cancelled ||
                                   outcome.status == ConversionOutcome::Status::Stopped)) {
        // The save dialog's "Anuluj", or the progress's.
        toolkit_.SetLine(WindowLine::Saved, CancelledLine(), CancelledLine());
    }
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        toolkit_.CloseWindow();
    }
}

void WindowController::FinishDropped(const std::vector<DropItem>& items,
                                     const std::vector<DropResult>& results)
{
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = false;
    toolkit_.HideProgress();
    FilesSummary summary;
    std::string tooltip;
    std::string failures;
    const auto addTo = [](std::string& lines, const std::string& line) {
        lines += (lines.empty() ? "" : "\n") + line;
    };
    for (const DropItem& item : items) {
        summary.skipped += item.skipped ? 1U : 0U;
    }
    for (const DropResult& result : results) {
        if (result.declined) {
            ++summary.skipped;
            continue;
        }
        switch (result.outcome.status) {
            case ConversionOutcome::Status::Saved:
                ++summary.saved;
                summary.waypoints += result.outcome.waypoints;
                addTo(tooltip,
                      SavedLineWithWarnings(result.outcome.output, result.outcome.waypoints,
                                            result.outcome.warnings, ChoicesNoteFor(result.input)));
                break;
            case ConversionOutcome::Status::Cancelled:
            case ConversionOutcome::Status::Stopped:
                summary.cancelled = true;
                break;
            case ConversionOutcome::Status::WrongFormat:
            case ConversionOutcome::Status::Failed:
                ++summary.failed;
                addTo(failures, NoticeDetail(result.input, Describe(result.outcome.reason)));
                break;
        }
    }
    // Files left unrun by "Anuluj" between two of them.
    summary.cancelled = summary.cancelled || results.size() + summary.skipped < items.size();
    if (!failures.empty()) {
        addTo(tooltip, failures);
    }
    if (!closeAfterRun_) {
        const std::string line = FilesSavedLine(summary);
        toolkit_.SetLine(WindowLine::Saved, line, tooltip.empty() ? line : tooltip);
        if (summary.failed > 0) {
            toolkit_.ShowNotice(FailedFilesNotice(summary.failed), failures);
        }
    } else {
        closeAfterRun_ = false;
        toolkit_.CloseWindow();
    }
}

template <typename T>
T WindowController::OnUi(std::function<T()> ask, T closed)
{
    if (std::this_thread::get_id() == uiThread_) {
        return ask();
    }
    const std::shared_ptr<Shared> shared = shared_;
    auto answer = std::make_shared<std::optional<T>>();
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->closed) {
            return closed;
        }
    }
    toolkit_.PostToUi([shared, answer, ask = std::move(ask)] {
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->closed) {
                return;
            }
        }
        // Unlocked: a question may wait for its user as long as it likes.
        T value = ask();
        {
            const std::lock_guard lock(shared->mutex);
            *answer = std::move(value);
        }
        shared->answered.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    shared->answered.wait(lock, [&] { return answer->has_value() || shared->closed; });
    return answer->has_value() ? std::move(**answer) : closed;
}

void WindowController::Post(std::function<void()> task)
{
    toolkit_.PostToUi([shared = shared_, task = std::move(task)] {
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->closed) {
                return;
            }
        }
        task();
    });
}

void WindowController::ShowNotice(std::string_view text, const std::filesystem::path& file,
                                  std::string_view reason)
{
    if (holdNotices_) {
        // The outcome carries it; the end of the run shows it.
        return;
    }
    // Copies: a question outlives the worker's call when the window goes.
    OnUi<bool>(
        [this, shown = std::string(text), file, why = std::string(reason)] {
            toolkit_.HideProgress();
            toolkit_.ShowNotice(shown, NoticeDetail(file, why));
            return true;
        },
        false);
}

void WindowController::DisableConvert()
{
    // Only the chosen file's own run turns its button off.
    if (holdNotices_) {
        return;
    }
    OnUi<bool>(
        [this] {
            toolkit_.EnableConvert(false);
            return true;
        },
        false);
}

std::optional<OutputTarget> WindowController::AskOutputPath()
{
    if (fixedOutput_) {
        return OutputTarget(*fixedOutput_);
    }
    auto chosen =
        OnUi<std::optional<OutputTarget>>([this] { return AskOutputPathOnUi(); }, std::nullopt);
    if (chosen) {
        askedOutput_ = std::get<std::filesystem::path>(*chosen);
    }
    return chosen;
}

std::optional<OutputTarget> WindowController::AskOutputPathOnUi()
{
    toolkit_.HideProgress();
    const std::filesystem::path& source = runFiles_.at(0);
    const bool toUam = HasGpxEnding(source);
    std::filesystem::path offered = WritableOffer(lastSave_.Offered(source), folders_);
    for (;;) {
        const auto chosen =
            toolkit_.PickFile(toUam ? FilePick::SaveUam : FilePick::SaveGpx, offered);
        if (!chosen) {
            return std::nullopt;
        }
        // The run writes exactly here, so the name gets its ending now.
        const SaveTarget target =
            toUam ? ResolveUamSaveTarget(*chosen) : ResolveSaveTarget(*chosen);
        const bool ask = toolkit_.SaveDialogAsksBeforeReplacing() ? target.askBeforeReplacing
                                                                  : NameTaken(target.path);
        if (!ask || toolkit_.AskQuestion(ReplaceQuestion(target.path))) {
            return OutputTarget(target.path);
        }
        offered = *chosen;
    }
}

bool WindowController::ReportProgress(std::uint64_t done, std::uint64_t total)
{
    done_ = done;
    total_ = total;
    // One showing in the UI's queue at a time, with the latest figures.
    if (!progressPosted_.exchange(true)) {
        Post([this] { ShowProgressOnUi(); });
    }
    return !stop_;
}

void WindowController::ShowProgressOnUi()
{
    progressPosted_ = false;
    if (!running_ || stop_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!firstReport_) {
        firstReport_ = now;
    }
    // A quick run shows nothing.
    if (now - *firstReport_ < progressDelay_) {
        return;
    }
    const std::size_t files = runFiles_.size();
    if (files <= 1) {
        toolkit_.ShowProgress(ProgressText(runFiles_.empty() ? source_ : runFiles_[0]), done_,
                              total_);
        return;
    }
    // Across the files, each of them one share.
    constexpr std::uint64_t kShare = 1000;
    const std::size_t file = runFile_;
    const std::uint64_t total = total_;
    const std::uint64_t within = total == 0 ? 0 : done_ * kShare / total;
    toolkit_.ShowProgress(FilesProgressText(runFiles_[file], file + 1, files),
                          file * kShare + std::min(within, kShare), files * kShare);
}

}  // namespace trallix
