#include "window_controller.h"

#include "app/app_identity.h"
#include "platform/platform.h"
#include "platform/platform_folders.h"
#include "platform/platform_settings.h"
#include "run/uam_to_gpx.h"
#include "source_check.h"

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
      folders_(std::move(folders))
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
    return HasUamEnding(path);
}

void WindowController::Drop(const std::filesystem::path& path)
{
    if (Droppable(path)) {
        Choose(path);
    }
}

void WindowController::Convert()
{
    if (running_ || source_.empty() || !sourceIsUam_) {
        return;
    }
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
    toolkit_.SetLine(WindowLine::Saved, "", "");
    // A choice changed while the run goes on is for the next one.
    runOptions_ = options_;
    worker_ = std::thread([this, source = source_, options = options_] {
        ConversionOutcome outcome;
        try {
            outcome = ConvertToGpx(source, *this, options);
        } catch (...) {
            // The run shows its own failures; this is one of the thread's own.
            outcome.status = ConversionOutcome::Status::Failed;
        }
        Post([this, source, outcome] { Finish(source, outcome); });
    });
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

void WindowController::Finish(const std::filesystem::path& source, const ConversionOutcome& outcome)
{
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = false;
    toolkit_.HideProgress();
    if (outcome.status == ConversionOutcome::Status::Saved && !outcome.output.empty()) {
        lastSave_.Remember(source, outcome.output);
        const std::string choices =
            ChoicesNote(runOptions_.texts == TextForm::Utf8, runOptions_.labelNames);
        ShowLine(WindowLine::Saved, outcome.output,
                 [&outcome, &choices](const std::filesystem::path& shown) {
                     return SavedLineWithWarnings(shown, outcome.waypoints, outcome.warnings,
                                                  choices);
                 });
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
    OnUi<bool>(
        [this] {
            toolkit_.EnableConvert(false);
            return true;
        },
        false);
}

std::optional<OutputTarget> WindowController::AskOutputPath()
{
    return OnUi<std::optional<OutputTarget>>([this] { return AskOutputPathOnUi(); }, std::nullopt);
}

std::optional<OutputTarget> WindowController::AskOutputPathOnUi()
{
    toolkit_.HideProgress();
    std::filesystem::path offered = WritableOffer(lastSave_.Offered(source_), folders_);
    for (;;) {
        const auto chosen = toolkit_.PickFile(FilePick::SaveGpx, offered);
        if (!chosen) {
            return std::nullopt;
        }
        // The run writes exactly here, so the name gets its ending now.
        const SaveTarget target = ResolveSaveTarget(*chosen);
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
    if (now - *firstReport_ >= progressDelay_) {
        toolkit_.ShowProgress(ProgressText(source_), done_, total_);
    }
}

}  // namespace trallix
