#include "window_controller.h"

#include "app/app_identity.h"
#include "io/conversion_error.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "run/direction.h"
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

// One run, from its start to its end: the files it converts, the options as
// they stood when it started, and its choices as it goes (where it writes,
// whether its notices wait for its outcome). Made when a run starts and gone
// once its end is shown, so nothing of it reaches the next run. Its services
// are called on the worker; what the UI thread touches while it runs is
// fixed at the start, atomic, or the UI thread's alone.
class WindowController::Run final : public RunServices, public std::enable_shared_from_this<Run> {
public:
    Run(WindowController& window, std::vector<std::filesystem::path> runFiles,
        const ConversionOptions& runOptions, Notices runNotices)
        : files(std::move(runFiles)), options(runOptions), notices(runNotices), window_(window)
    {
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    Run(Run&&) = delete;
    Run& operator=(Run&&) = delete;
    ~Run() override { Join(); }

    void Start(std::function<void(Run&)> body)
    {
        worker_ = std::thread([this, body = std::move(body)] { body(*this); });
    }
    void Join()
    {
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    // On the worker: `input` converted by `given` into `output` when there
    // is one, a file there replaced or kept by `existing`; else where the
    // save dialog says.
    ConversionOutcome Convert(const std::filesystem::path& input, const ConversionOptions& given,
                              const std::optional<std::filesystem::path>& output = std::nullopt,
                              OutputFile::Existing existing = OutputFile::Existing::Replace);
    // What the save dialog gave, if it was asked.
    const std::optional<std::filesystem::path>& AskedOutput() const { return askedOutput_; }
    // The choices' note for the saved line of `input`'s output: they shape
    // only the GPX that a UAM file becomes.
    std::string ChoicesNoteFor(const std::filesystem::path& input) const;
    // On the UI thread: the progress last reported, once the run has gone on a while.
    void ShowProgress();

    const std::vector<std::filesystem::path> files;
    const ConversionOptions options;
    const Notices notices;
    std::atomic<bool> stop = false;
    std::atomic<std::size_t> file = 0;  // which of the files runs now
    bool closeWindow = false;           // the window closes at the run's end

private:
    void ShowNotice(std::string_view text, const std::filesystem::path& concerned,
                    std::string_view reason) override;
    void DisableConvert() override;
    std::optional<OutputTarget> AskOutputPath() override;
    bool ReportProgress(std::uint64_t done, std::uint64_t total) override;
    OutputFile::Existing ExistingOutput() const override { return existing_; }

    WindowController& window_;
    std::thread worker_;
    // The worker's: where the conversion going on writes without the
    // dialog, whether a file there is replaced, and what the dialog gave.
    std::optional<std::filesystem::path> fixedOutput_;
    OutputFile::Existing existing_ = OutputFile::Existing::Replace;
    std::optional<std::filesystem::path> askedOutput_;
    // The progress last reported, whether its showing is already posted,
    // and when it was first shown (the UI thread's).
    std::atomic<std::uint64_t> done_ = 0;
    std::atomic<std::uint64_t> total_ = 0;
    std::atomic<bool> progressPosted_ = false;
    std::optional<std::chrono::steady_clock::time_point> firstReport_;
};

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
    if (run_) {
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
    if (run_) {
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
    if (run_ || !Droppable(paths)) {
        return;
    }
    if (paths.size() > 1) {
        ConvertDropped(paths);
    } else if (ConvertsToUam(paths[0])) {
        ConvertGpx(paths[0]);
    } else {
        Choose(paths[0]);
    }
}

void WindowController::Convert()
{
    if (run_ || source_.empty() || !sourceIsUam_) {
        return;
    }
    StartRun({source_}, Notices::Shown, [this, source = source_](Run& run) {
        const ConversionOutcome outcome = run.Convert(source, run.options);
        Post([this, source, outcome] { Finish(source, outcome); });
    });
}

void WindowController::StartRun(std::vector<std::filesystem::path> files, Notices notices,
                                std::function<void(Run&)> body)
{
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return;
        }
    }
    // A choice changed while the run goes on is for the next one.
    run_ = std::make_shared<Run>(*this, std::move(files), options_, notices);
    toolkit_.SetLine(WindowLine::Saved, "", "");
    run_->Start(std::move(body));
}

void WindowController::ConvertGpx(const std::filesystem::path& source)
{
    // A file of routes or tracks alone is asked about, not shown as failed.
    StartRun({source}, Notices::Held, [this, source](Run& run) {
        ConversionOutcome outcome = run.Convert(source, run.options);
        if (OnlyRoutesOrTracks(outcome) && run.AskedOutput() && !run.stop) {
            const Reason& found = outcome.reason;
            if (AskDuringRun(RoutesOrTracksQuestion(source, found.numbers[0], found.numbers[1]))) {
                // Into the file the dialog gave, without asking again.
                outcome =
                    run.Convert(source, TakingRoutesAndTracks(run.options), run.AskedOutput());
            } else {
                outcome = {};
                outcome.status = ConversionOutcome::Status::Cancelled;
            }
        }
        Post([this, source, outcome] { Finish(source, outcome); });
    });
}

ConversionOutcome WindowController::Run::Convert(const std::filesystem::path& input,
                                                 const ConversionOptions& given,
                                                 const std::optional<std::filesystem::path>& output,
                                                 OutputFile::Existing existing)
{
    fixedOutput_ = output;
    existing_ = existing;
    try {
        return ConvertsToUam(input) ? window_.gpxRun_(input, *this, given)
                                    : ConvertToGpx(input, *this, given);
    } catch (const std::exception& error) {
        // The run catches its own failures; this is one of the thread's own.
        ConversionOutcome outcome;
        outcome.reason = FailureReason(error);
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

std::string WindowController::Run::ChoicesNoteFor(const std::filesystem::path& input) const
{
    return ConvertsToUam(input) ? std::string()
                                : ChoicesNote(options.texts == TextForm::Utf8, options.labelNames);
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
        // The way the run will take it: by its bytes, as every front end.
        const bool toUam = ConvertsToUam(path);
        item.output = WritableOffer(OutputBeside(path, toUam), folders_);
        if (!item.output.is_absolute()) {
            // No folder takes it: beside the input, to fail there with its reason.
            item.output = OutputBeside(path, toUam);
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
    StartRun(paths, Notices::Held, [this, items](Run& run) {
        std::vector<DropResult> results;
        for (std::size_t i = 0; i < items.size() && !run.stop; ++i) {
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
                run.file = i;
                // A file that appears meanwhile where none was asked about is kept.
                result.outcome = run.Convert(item.input, run.options, item.output, item.existing);
            }
            results.push_back(std::move(result));
        }
        TakeRoutesOrTracks(run, items, results);
        Post([this, items, results] { FinishDropped(items, results); });
    });
}

void WindowController::TakeRoutesOrTracks(Run& run, const std::vector<DropItem>& items,
                                          std::vector<DropResult>& results)
{
    std::vector<DropResult*> pointsOnly;
    for (DropResult& result : results) {
        if (OnlyRoutesOrTracks(result.outcome)) {
            pointsOnly.push_back(&result);
        }
    }
    if (pointsOnly.empty() || run.stop) {
        return;
    }
    const Reason& first = pointsOnly[0]->outcome.reason;
    const std::string question =
        pointsOnly.size() == 1
            ? RoutesOrTracksQuestion(pointsOnly[0]->input, first.numbers[0], first.numbers[1])
            : RoutesOrTracksFilesQuestion(pointsOnly.size());
    const bool take = AskDuringRun(question);
    const ConversionOptions withPoints = TakingRoutesAndTracks(run.options);
    for (DropResult* result : pointsOnly) {
        if (!take) {
            result->declined = true;
            continue;
        }
        if (run.stop) {
            return;
        }
        const DropItem& item = items[result->item];
        run.file = result->item;
        result->outcome = run.Convert(item.input, withPoints, item.output, item.existing);
    }
}

void WindowController::Cancel()
{
    if (run_) {
        run_->stop = true;
    } else {
        stopped_ = true;
    }
}

bool WindowController::Stopping() const
{
    return run_ ? run_->stop.load() : stopped_;
}

bool WindowController::RequestClose()
{
    if (!run_) {
        return true;
    }
    // The run stops first; its temporary file goes with it.
    run_->closeWindow = true;
    run_->stop = true;
    return false;
}

void WindowController::Shutdown()
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    stopped_ = true;
    if (run_) {
        run_->stop = true;
    }
    shared_->answered.notify_all();
    if (run_) {
        run_->Join();
        run_.reset();
    }
}

void WindowController::ShowFailure(const std::string& reason)
{
    toolkit_.HideProgress();
    toolkit_.ShowNotice(std::string(kCriticalFailureMessage), NoticeDetail(source_, reason));
}

std::shared_ptr<const WindowController::Run> WindowController::EndRun()
{
    std::shared_ptr<Run> run = std::move(run_);
    run->Join();
    stopped_ = run->stop;
    toolkit_.HideProgress();
    return run;
}

void WindowController::Finish(const std::filesystem::path& source, const ConversionOutcome& outcome)
{
    const std::shared_ptr<const Run> run = EndRun();
    if (outcome.status == ConversionOutcome::Status::Saved && !outcome.output.empty()) {
        lastSave_.Remember(source, outcome.output);
        const std::string choices = run->ChoicesNoteFor(source);
        ShowLine(WindowLine::Saved, outcome.output,
                 [&outcome, &choices](const std::filesystem::path& shown) {
                     return SavedLineWithWarnings(shown, outcome.waypoints, outcome.warnings,
                                                  choices);
                 });
    } else if (run->notices == Notices::Held &&
               (outcome.status == ConversionOutcome::Status::Failed ||
                outcome.status == ConversionOutcome::Status::WrongFormat)) {
        // The run's own notice was held back.
        toolkit_.ShowNotice(outcome.status == ConversionOutcome::Status::WrongFormat
                                ? std::string(kWrongFormatMessage)
                                : std::string(kCriticalFailureMessage),
                            NoticeDetail(source, Describe(outcome.reason)));
    } else if (!run->closeWindow && (outcome.status == ConversionOutcome::Status::Cancelled ||
                                     outcome.status == ConversionOutcome::Status::Stopped)) {
        // The save dialog's "Anuluj", or the progress's.
        toolkit_.SetLine(WindowLine::Saved, CancelledLine(), CancelledLine());
    }
    if (run->closeWindow) {
        toolkit_.CloseWindow();
    }
}

void WindowController::FinishDropped(const std::vector<DropItem>& items,
                                     const std::vector<DropResult>& results)
{
    const std::shared_ptr<const Run> run = EndRun();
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
                addTo(tooltip, SavedLineWithWarnings(
                                   result.outcome.output, result.outcome.waypoints,
                                   result.outcome.warnings, run->ChoicesNoteFor(result.input)));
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
    if (run->closeWindow) {
        toolkit_.CloseWindow();
        return;
    }
    const std::string line = FilesSavedLine(summary);
    toolkit_.SetLine(WindowLine::Saved, line, tooltip.empty() ? line : tooltip);
    if (summary.failed > 0) {
        toolkit_.ShowNotice(FailedFilesNotice(summary.failed), failures);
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

void WindowController::Run::ShowNotice(std::string_view text,
                                       const std::filesystem::path& concerned,
                                       std::string_view reason)
{
    if (notices == Notices::Held) {
        // The outcome carries it; the end of the run shows it.
        return;
    }
    // Copies: a question outlives the worker's call when the window goes.
    window_.OnUi<bool>(
        [window = &window_, shown = std::string(text), concerned, why = std::string(reason)] {
            window->toolkit_.HideProgress();
            window->toolkit_.ShowNotice(shown, NoticeDetail(concerned, why));
            return true;
        },
        false);
}

void WindowController::Run::DisableConvert()
{
    // Only the chosen file's own run, which shows its notices, turns its button off.
    if (notices == Notices::Held) {
        return;
    }
    window_.OnUi<bool>(
        [window = &window_] {
            window->toolkit_.EnableConvert(false);
            return true;
        },
        false);
}

std::optional<OutputTarget> WindowController::Run::AskOutputPath()
{
    if (fixedOutput_) {
        return OutputTarget(*fixedOutput_);
    }
    auto chosen = window_.OnUi<std::optional<OutputTarget>>(
        [window = &window_, source = files.at(0)] { return window->AskOutputPathOnUi(source); },
        std::nullopt);
    if (chosen) {
        askedOutput_ = std::get<std::filesystem::path>(*chosen);
    }
    return chosen;
}

std::optional<OutputTarget> WindowController::AskOutputPathOnUi(const std::filesystem::path& source)
{
    toolkit_.HideProgress();
    const bool toUam = ConvertsToUam(source);
    std::filesystem::path offered = WritableOffer(lastSave_.Offered(source, toUam), folders_);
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

bool WindowController::Run::ReportProgress(std::uint64_t done, std::uint64_t total)
{
    done_ = done;
    total_ = total;
    // One showing in the UI's queue at a time, with the latest figures; none
    // once the run has ended.
    if (!progressPosted_.exchange(true)) {
        window_.Post([window = &window_, run = weak_from_this()] {
            const std::shared_ptr<Run> shown = run.lock();
            if (shown && shown == window->run_) {
                shown->ShowProgress();
            }
        });
    }
    return !stop;
}

void WindowController::Run::ShowProgress()
{
    progressPosted_ = false;
    if (stop) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!firstReport_) {
        firstReport_ = now;
    }
    // A quick run shows nothing.
    if (now - *firstReport_ < window_.progressDelay_) {
        return;
    }
    WindowToolkit& toolkit = window_.toolkit_;
    if (files.size() <= 1) {
        toolkit.ShowProgress(ProgressText(files.at(0)), done_, total_);
        return;
    }
    // Across the files, each of them one share.
    constexpr std::uint64_t kShare = 1000;
    const std::size_t current = file;
    const std::uint64_t total = total_;
    const std::uint64_t within = total == 0 ? 0 : done_ * kShare / total;
    toolkit.ShowProgress(FilesProgressText(files[current], current + 1, files.size()),
                         current * kShare + std::min(within, kShare), files.size() * kShare);
}

}  // namespace trallix
