#pragma once

#include "io/output_file.h"
#include "uam/uam_reader.h"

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

// What a run needs from the front end that started it.
class WindowServices {
public:
    virtual ~WindowServices() = default;
    // A modal message with the application title as caption and one OK
    // button: the fixed text, then the file concerned and why, for front
    // ends that show more than the text.
    virtual void ShowNotice(std::string_view text, const std::filesystem::path& file,
                            std::string_view reason) = 0;
    // Switches the convert action off.
    virtual void DisableConvert() = 0;
    // Asks where to save; nothing when the user cancels.
    virtual std::optional<OutputTarget> AskOutputPath() = 0;
    // Called between blocks with the records written so far of all; false
    // stops the run, which then leaves any earlier file as it was.
    virtual bool ReportProgress(std::uint64_t done, std::uint64_t total) = 0;
};

// Records converted as one piece of work: about 0.7 MB of input.
inline constexpr std::uint32_t kDefaultBlockRecords = 2048;

// How description, type and label are written: plain ASCII (Polish letters
// lose their marks), or UTF-8 keeping every letter.
enum class TextForm { PlainAscii, Utf8 };

struct ConversionOptions {
    std::uint32_t blockRecords = kDefaultBlockRecords;
    TextForm texts = TextForm::PlainAscii;
};

struct ConversionOutcome {
    enum class Status { Saved, Cancelled, Stopped, WrongFormat, Failed };
    Status status = Status::Failed;
    std::string reason;            // why the run failed, for front ends that show it
    std::filesystem::path output;  // the file written; empty for standard output
    std::uint64_t waypoints = 0;
    std::vector<std::string> warnings;  // what the user should know of a run that succeeded
};

// Removes the characters 0 to 32 from both ends.
std::string_view TrimBlanks(std::string_view text);

// Thrown out of ConvertRecords when the progress callback asks to stop.
struct ConversionStopped {};

// Converts the `count` records that follow the header already read from
// `reader` and hands the whole GPX document to `write` in pieces, in order.
// Blocks of records are converted on a fixed pool of threads when there is
// more than one block; `write` is then called on those threads, one call at
// a time, while `progress` stays on the calling thread and hears of every
// block. Throws ConversionError, or ConversionStopped.
void ConvertRecords(UamReader& reader, std::uint32_t count, const ConversionOptions& options,
                    const std::function<void(std::string_view)>& write,
                    const std::function<bool(std::uint64_t, std::uint64_t)>& progress);

// The name a notice gives the input: its path, or "standard input".
std::filesystem::path ShownSource(const InputSource& source);

// Runs `body` as one conversion of `source`, the one place where a run's end
// by a stop or a failure is caught: a failure is also shown as the critical
// notice with its reason. `body` fills in the outcome of a run that ends
// otherwise; what it opened is released on every path.
ConversionOutcome RunConversion(const InputSource& source, WindowServices& services,
                                const std::function<void(ConversionOutcome&)>& body);

// Asks the services for the output and opens it: the file chosen, never the
// input's own, or standard output. Nothing when the user cancels, which the
// outcome then says.
std::optional<OutputFile> OpenChosenOutput(WindowServices& services,
                                           const std::optional<platform::FileIdentity>& input,
                                           ConversionOutcome& outcome);

// The whole conversion of one file: open, check, ask for the output,
// convert and write. Wrong format and failures are shown through the
// services; the outcome tells the caller what happened and why.
ConversionOutcome ConvertToGpx(const InputSource& source, WindowServices& services,
                               const ConversionOptions& options = {});

}  // namespace trallix
