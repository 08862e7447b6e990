#pragma once

// What the window does, whatever toolkit draws it: the chosen file, the
// convert button's state, the run on a worker thread with its progress and
// cancel, the replace question, the notices and the lines. Each window
// implements WindowToolkit and hands its user's actions to WindowController.

#include "run/run.h"
#include "save_names.h"
#include "window_texts.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trallix {

enum class WindowLine { Chosen, Saved };
enum class FilePick { OpenUam, SaveGpx, SaveUam };

// What the controller needs of a window. All but PostToUi are called on the
// UI thread only; they may run modally (a dialog), never a run.
class WindowToolkit {
public:
    virtual ~WindowToolkit() = default;
    // A modal message under the application title with one OK button: the
    // fixed text, then the file concerned and why.
    virtual void ShowNotice(const std::string& text, const std::string& detail) = 0;
    // The replace question; true for "Tak".
    virtual bool AskQuestion(const std::string& question) = 0;
    // The open or the save dialog, offering `offered`; nothing when cancelled.
    virtual std::optional<std::filesystem::path> PickFile(FilePick pick,
                                                          const std::filesystem::path& offered) = 0;
    // Whether the save dialog itself asks before replacing a name as typed.
    virtual bool SaveDialogAsksBeforeReplacing() const = 0;
    // A line's text, and its tooltip (empty for none).
    virtual void SetLine(WindowLine line, const std::string& text, const std::string& tooltip) = 0;
    // In the window's own units: the room a line has, and what a text needs
    // in that line's font.
    virtual int LineWidth(WindowLine line) const = 0;
    virtual int TextWidth(WindowLine line, const std::string& text) const = 0;
    // Hands the link to the mail program; false when none took it.
    virtual bool OpenLink(const std::string& link) = 0;
    virtual void EnableConvert(bool enabled) = 0;
    // The progress dialog with "Anuluj", shown from its first call, which
    // calls WindowController::Cancel when pressed; hidden until shown again.
    virtual void ShowProgress(const std::string& text, std::uint64_t done, std::uint64_t total) = 0;
    virtual void HideProgress() = 0;
    // Closes the window, for a close that waited for a run to stop.
    virtual void CloseWindow() = 0;
    // From any thread: runs `task` on the UI thread from its event loop,
    // soon; never once the window has gone.
    virtual void PostToUi(std::function<void()> task) = 0;
};

// Where the save dialog may open: whether a folder takes new files, and the
// user's documents folder (empty when unknown).
struct SaveFolders {
    std::function<bool(const std::filesystem::path&)> writable;
    std::function<std::filesystem::path()> documents;
};
// The system's answers.
SaveFolders SystemSaveFolders();

// The name offered by the save dialog: `offered` where its folder takes new
// files; else the same name in the documents folder when that one does.
std::filesystem::path WritableOffer(const std::filesystem::path& offered,
                                    const SaveFolders& folders);

// Where the window's choices are kept between starts: a choice as last
// saved (nothing when never), saving one (throws std::system_error), and
// the place, named when saving fails.
struct ChoiceStore {
    std::function<std::optional<bool>(std::string_view)> read;
    std::function<void(std::string_view, bool)> write;
    std::function<std::string()> place;
};
// The user's settings on this system.
ChoiceStore SystemChoiceStore();

// Shortens `name`'s middle, never the rest of the line that `build` makes of
// it, until `fits` takes the line; the shortest is the name's ends alone.
std::string FitName(const std::string& name,
                    const std::function<std::string(const std::string&)>& build,
                    const std::function<bool(const std::string&)>& fits);

// Made and used on the UI thread. The run's services are answered on the
// UI thread while the worker waits, so that the toolkit is only ever touched
// there; the UI thread never waits for the run, but at Shutdown.
class WindowController {
public:
    explicit WindowController(WindowToolkit& toolkit, const ConversionOptions& options = {},
                              std::chrono::milliseconds progressDelay =
                                  std::chrono::milliseconds(kProgressDelayMilliseconds),
                              SaveFolders folders = SystemSaveFolders(),
                              ChoiceStore choices = SystemChoiceStore());
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;
    ~WindowController();

    // The file given on the command line, dropped, or picked: checked at
    // once, and convertible only when it is a UAM file.
    void Choose(const std::filesystem::path& path);
    // "Plik *.UAM".
    void ChooseWithDialog();
    // Files dropped on the window: taken when each is a UAM or a GPX file's
    // name. One UAM file is chosen; one GPX file converts back to UAM
    // through its own save dialog; several files convert each in its
    // direction beside itself, with one question for the outputs already
    // there, one summary line and one notice for all that failed.
    static bool Droppable(const std::filesystem::path& path);
    static bool Droppable(const std::vector<std::filesystem::path>& paths);
    void Drop(const std::filesystem::path& path);
    void Drop(const std::vector<std::filesystem::path>& paths);
    // The run that converts GPX back to UAM: ConvertToUam, unless a test
    // gives one that behaves as it will.
    using GpxRun = std::function<ConversionOutcome(const InputSource&, RunServices&,
                                                   const ConversionOptions&)>;
    void UseGpxRun(GpxRun run);
    // "Plik *.GPX": starts the run and returns at once.
    void Convert();
    // "Anuluj": the run stops at its next block.
    void Cancel();
    // The e-mail link: the mail program, or the address in a notice.
    void Email();
    // The window asks to close: true when it may now; else the run is
    // stopped and the window closed once it has ended.
    bool RequestClose();
    // The window goes: stops a run, answers its questions with "no", and
    // waits for its end. Nothing of the toolkit is called after it.
    void Shutdown();
    // A failure the window caught outside any run, shown as the critical notice.
    void ShowFailure(const std::string& reason);

    // A choice as it stands, read from the store at start.
    bool ChoiceOn(WindowChoice choice) const;
    // A choice's menu item picked: turned over, taken by the next run, and
    // saved; a failed save is told and the choice holds meanwhile.
    void ToggleChoice(WindowChoice choice);

    bool Running() const { return run_ != nullptr; }
    // Whether the run has been told to stop; between runs, whether the last
    // one was, or "Anuluj" was pressed since.
    bool Stopping() const;
    const std::filesystem::path& Source() const { return source_; }

private:
    // One run, from its start to its end (window_controller.cpp).
    class Run;
    // A run's notices: shown as they come, or held for its outcome to carry
    // them; only a run that shows them turns the convert button off.
    enum class Notices { Shown, Held };

    // A file of a drop of several: where it goes, and whether it runs.
    struct DropItem {
        std::filesystem::path input;
        std::filesystem::path output;
        OutputFile::Existing existing = OutputFile::Existing::Keep;
        bool skipped = false;           // "Nie" to replacing its output
        std::optional<Reason> refused;  // fails without a run
    };
    struct DropResult {
        std::size_t item = 0;
        std::filesystem::path input;
        ConversionOutcome outcome;
        bool declined = false;  // routes or tracks alone, and "Nie" to taking them
    };
    std::vector<DropItem> PlanDrop(const std::vector<std::filesystem::path>& paths) const;
    // Makes the run of `files`, the first named by the progress, and starts
    // `body` on its worker.
    void StartRun(std::vector<std::filesystem::path> files, Notices notices,
                  std::function<void(Run&)> body);
    void ConvertGpx(const std::filesystem::path& source);
    void ConvertDropped(const std::vector<std::filesystem::path>& paths);
    // On the worker: the question on the UI thread, the progress hidden; "no"
    // when the window goes meanwhile.
    bool AskDuringRun(const std::string& question);
    // Asks once about the files of routes or tracks alone and, on "Tak",
    // converts them again with their points, into the same files.
    void TakeRoutesOrTracks(Run& run, const std::vector<DropItem>& items,
                            std::vector<DropResult>& results);

    // What the UI thread does for the run.
    std::optional<OutputTarget> AskOutputPathOnUi(const std::filesystem::path& source);
    // The run's end: its worker joined, the progress hidden. The run is
    // the caller's, to show its outcome by, and goes with it.
    std::shared_ptr<const Run> EndRun();
    void Finish(const std::filesystem::path& source, const ConversionOutcome& outcome);
    void FinishDropped(const std::vector<DropItem>& items, const std::vector<DropResult>& results);
    // Turns a choice over in the options, without saving it.
    void Turn(WindowChoice choice);
    // A line that names `file`, its name shortened to fit, the whole as its tooltip.
    void ShowLine(WindowLine line, const std::filesystem::path& file,
                  const std::function<std::string(const std::filesystem::path&)>& build);

    // Runs `ask` on the UI thread and waits for it; `closed` when the window
    // has gone or goes meanwhile.
    template <typename T>
    T OnUi(std::function<T()> ask, T closed);
    // Posts `task`, run only while the window lives.
    void Post(std::function<void()> task);

    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        bool closed = false;
    };

    WindowToolkit& toolkit_;
    ConversionOptions options_;
    ChoiceStore choices_;
    std::chrono::milliseconds progressDelay_;
    SaveFolders folders_;
    std::thread::id uiThread_ = std::this_thread::get_id();
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    GpxRun gpxRun_;

    std::filesystem::path source_;  // empty until the user picks one, kept until exit
    bool sourceIsUam_ = false;      // as it was when chosen
    LastSave lastSave_;
    // The run going on, none between runs; no run reads what another left.
    std::shared_ptr<Run> run_;
    bool stopped_ = false;  // what Stopping tells between runs
};

}  // namespace trallix
