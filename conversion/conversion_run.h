#pragma once

#include "gpx_document.h"
#include "uam_file.h"
#include "waypoint_text.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trallix {

inline constexpr std::string_view kWrongFormatMessage = "Błędny format pliku *.UAM";
inline constexpr std::string_view kCriticalFailureMessage = "Błąd Krytyczny !!!";

// Where the finished document goes: a file path (the ".gpx" rule applies) or
// the process's standard output.
struct StandardOutput {};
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

struct ConversionOutcome {
    enum class Status { Saved, Cancelled, Stopped, WrongFormat, Failed };
    Status status = Status::Failed;
    std::string reason;            // why the run failed, for front ends that show it
    std::filesystem::path output;  // the file written; empty for standard output
    std::uint64_t waypoints = 0;
};

// Removes the characters 0 to 32 from both ends.
std::string_view TrimBlanks(std::string_view text);

// Reads the header and every record into a complete document; nothing when
// the file lacks the signature. Throws ConversionError.
std::optional<GpxDocument> BuildGpxDocument(UamFile& file, WaypointNames& names);

// The whole conversion of one file: build, ask for the output, save. Wrong
// format and failures are shown through the services; the outcome tells the
// caller what happened and why.
ConversionOutcome ConvertToGpx(const std::filesystem::path& sourceFileName,
                               WindowServices& services);

}  // namespace trallix
