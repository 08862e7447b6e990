#pragma once

#include "io/output_file.h"
#include "platform/files.h"
#include "reason/reason.h"
#include "run/written_waypoints.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trallix {

inline constexpr std::string_view kWrongFormatMessage = "Błędny format pliku *.UAM";
inline constexpr std::string_view kCriticalFailureMessage = "Błąd Krytyczny !!!";

// Where a run reads from and writes to: a file path, or the process's
// standard input or output. A path is used exactly as given.
struct StandardInput {};
struct StandardOutput {};
using InputSource = std::variant<std::filesystem::path, StandardInput>;
using OutputTarget = std::variant<std::filesystem::path, StandardOutput>;

// What a run needs from the front end that started it: the window, or the
// command line.
class RunServices {
public:
    virtual ~RunServices() = default;
    // A modal message with the application title as caption and one OK
    // button: the fixed text, then the file concerned and why, for front
    // ends that show more than the text.
    virtual void ShowNotice(std::string_view text, const std::filesystem::path& file,
                            std::string_view reason) = 0;
    // Switches the convert action off.
    virtual void DisableConvert() = 0;
    // Asks where to save; nothing when the user cancels.
    virtual std::optional<OutputTarget> AskOutputPath() = 0;
    // Whether a file at that path is replaced (the window has asked the
    // user) or kept, also one that appears there while the run writes.
    virtual OutputFile::Existing ExistingOutput() const { return OutputFile::Existing::Replace; }
    // Called between blocks with the records written so far of all; false
    // stops the run, which then leaves any earlier file as it was.
    virtual bool ReportProgress(std::uint64_t done, std::uint64_t total) = 0;
};

// Records converted or written as one piece of work: about 0.7 MB of UAM.
inline constexpr std::uint32_t kBlockRecords = 2048;

// GPX read as one part when the way back reads on several threads: large
// enough that starting a parser for it costs nothing, small enough that a
// few parts in flight stay within a few tens of MB.
inline constexpr std::size_t kGpxPartBytes = std::size_t{1} << 20;

// How description, type and label are written: plain ASCII (Polish letters
// lose their marks), or UTF-8 keeping every letter.
enum class TextForm { PlainAscii, Utf8 };

struct ConversionOptions {
    std::uint32_t blockRecords = kBlockRecords;
    TextForm texts = TextForm::PlainAscii;
    // How many threads convert blocks side by side: 0 as many as the machine
    // has. Memory stays bounded whatever it is (kMaxBlocksInFlight).
    std::size_t threads = 0;
    std::size_t gpxPartBytes = kGpxPartBytes;
    // Each waypoint named by its label, made unique, where it has one;
    // otherwise, and by default, every name is generated from the category.
    bool labelNames = false;
    // GPX to UAM: route points and track points taken as waypoints too, in
    // document order; by default they are skipped.
    bool routes = false;
    bool tracks = false;
    // Where given, hears of each waypoint written, in both directions; a run
    // without one does nothing more. From GPX, a run that tells it reads on
    // one thread. The caller keeps it for the run.
    const WaypointSink* written = nullptr;
};

struct ConversionOutcome {
    enum class Status { Saved, Cancelled, Stopped, WrongFormat, Failed };
    Status status = Status::Failed;
    Reason reason;                 // why the run failed, for front ends that show it (Describe)
    std::filesystem::path output;  // the file written; empty for standard output
    std::uint64_t waypoints = 0;
    std::vector<Reason> warnings;  // what the user should know of a run that succeeded
};

// Thrown out of a run when the progress callback asks to stop.
struct ConversionStopped {};

// The name a notice gives the input: its path, or "standard input" in the
// language of the messages.
std::filesystem::path ShownSource(const InputSource& source);

// Runs `body` as one conversion of `source`, the one place where a run's end
// by a stop or a failure is caught: a failure is also shown as the critical
// notice with its reason, worded by Describe. `body` fills in the outcome of a run that ends
// otherwise; what it opened is released on every path.
ConversionOutcome RunConversion(const InputSource& source, RunServices& services,
                                const std::function<void(ConversionOutcome&)>& body);

// Asks the services for the output and opens it: the file chosen, never the
// input's own, or standard output. Nothing when the user cancels, which the
// outcome then says.
std::optional<OutputFile> OpenChosenOutput(RunServices& services,
                                           const std::optional<platform::FileIdentity>& input,
                                           ConversionOutcome& outcome);

}  // namespace trallix
