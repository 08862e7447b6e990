// The page's entry into the core: one conversion at a time of a file the
// page has mounted, its output handed to the page as it is written (the
// platform's standard output), the waypoints written handed to the page's
// map as the core tells them, its outcome returned as JSON with the reasons
// and warnings worded by Describe in the page's language.
#include "app/messages.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "reason/reason.h"
#include "run/chosen_records.h"
#include "run/direction.h"
#include "run/gpx_to_uam.h"
#include "run/uam_to_gpx.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

using trallix::ConversionOutcome;

// clang-format off
EM_JS(int, PageProgress, (double done, double total), {
    return Module.trallixProgress(done, total) ? 1 : 0;
});
EM_JS(int, PagePoint, (double latitude, double longitude, const char* name, int nameSize,
                       const char* label, int labelSize, const char* description,
                       int descriptionSize, const char* category, int categorySize), {
    return Module.trallixPoint(latitude, longitude, UTF8ToString(name, nameSize),
                               UTF8ToString(label, labelSize),
                               UTF8ToString(description, descriptionSize),
                               UTF8ToString(category, categorySize));
});
// clang-format on

std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

class PageServices final : public trallix::RunServices {
public:
    void ShowNotice(std::string_view text, const std::filesystem::path& /*file*/,
                    std::string_view /*reason*/) override
    {
        notice = text;
    }
    void DisableConvert() override {}
    std::optional<trallix::OutputTarget> AskOutputPath() override
    {
        return trallix::StandardOutput{};
    }
    bool ReportProgress(std::uint64_t done, std::uint64_t total) override
    {
        return PageProgress(static_cast<double>(done), static_cast<double>(total)) != 0;
    }

    std::string notice;
};

std::string_view StatusName(ConversionOutcome::Status status)
{
    switch (status) {
        case ConversionOutcome::Status::Saved:
            return "saved";
        case ConversionOutcome::Status::Cancelled:
            return "cancelled";
        case ConversionOutcome::Status::Stopped:
            return "stopped";
        case ConversionOutcome::Status::WrongFormat:
            return "wrong-format";
        case ConversionOutcome::Status::Failed:
            break;
    }
    return "failed";
}

std::string result;  // the last answer, read by the page before the next call

// The outcome as the page reads it, kept in `result` until the next call.
const char* Answer(const ConversionOutcome& outcome, const PageServices& services)
{
    result = "{\"status\":" + Quoted(StatusName(outcome.status));
    result += ",\"waypoints\":" + std::to_string(outcome.waypoints);
    if (outcome.status == ConversionOutcome::Status::WrongFormat ||
        outcome.status == ConversionOutcome::Status::Failed) {
        result += ",\"reason\":" + Quoted(trallix::Describe(outcome.reason));
    }
    result += ",\"notice\":" + Quoted(services.notice) + ",\"warnings\":[";
    for (std::size_t i = 0; i < outcome.warnings.size(); ++i) {
        result += (i == 0 ? "" : ",") + Quoted(trallix::Describe(outcome.warnings[i]));
    }
    result += "]}";
    return result.c_str();
}

// The converters' options from the page's bits: 1 --utf8, 2 --label-names,
// 4 --routes, 8 --tracks.
trallix::ConversionOptions PageOptions(int optionBits)
{
    trallix::ConversionOptions options;
    options.threads = 1;
    options.texts = (optionBits & 1) != 0 ? trallix::TextForm::Utf8 : trallix::TextForm::PlainAscii;
    options.labelNames = (optionBits & 2) != 0;
    options.routes = (optionBits & 4) != 0;
    options.tracks = (optionBits & 8) != 0;
    return options;
}

}  // namespace

extern "C" {

// Takes the page's language ("pl" or another) before the first message.
EMSCRIPTEN_KEEPALIVE void trallix_start(const char* language)
{
    const bool polish = std::string_view(language).starts_with("pl");
    ::setenv("LANG", polish ? "pl_PL.UTF-8" : "C.UTF-8", 1);
    trallix::platform::StartMessages();
    if (polish) {
        trallix::platform::UseMessageLanguage("pl");
        trallix::SetDigitGrouping("\u00A0", "\3");
    }
}

// 1 where the file at `path` converts to UAM, 0 where to GPX, decided
// by its bytes, its name only where they tell nothing.
EMSCRIPTEN_KEEPALIVE int trallix_direction(const char* path)
{
    return trallix::ConvertsToUam(trallix::platform::PathFromUtf8(path)) ? 1 : 0;
}

// Converts the file at `path`: UAM to GPX, or GPX to UAM when `toUam`,
// with the options as PageOptions takes them. Returns the outcome as JSON.
EMSCRIPTEN_KEEPALIVE const char* trallix_convert(const char* path, int toUam, int optionBits)
{
    trallix::ConversionOptions options = PageOptions(optionBits);
    // The map's points: the waypoints written, until the page wants no more.
    const trallix::WaypointSink points = [](const trallix::WrittenWaypoint& waypoint) {
        const auto size = [](std::string_view text) { return static_cast<int>(text.size()); };
        return PagePoint(waypoint.Latitude, waypoint.Longitude, waypoint.Name.data(),
                         size(waypoint.Name), waypoint.Label.data(), size(waypoint.Label),
                         waypoint.Description.data(), size(waypoint.Description),
                         waypoint.Category.data(), size(waypoint.Category)) != 0;
    };
    options.written = &points;
    PageServices services;
    const trallix::InputSource source = trallix::platform::PathFromUtf8(path);
    const ConversionOutcome outcome = toUam != 0 ? trallix::ConvertToUam(source, services, options)
                                                 : trallix::ConvertToGpx(source, services, options);
    return Answer(outcome, services);
}

// Saves the `count` records numbered in `chosen` (rising, from 0) of the
// UAM file at `path` as a UAM file of just those records, or as its GPX
// when `toGpx`, with the options as PageOptions takes them. Returns the
// outcome as JSON.
EMSCRIPTEN_KEEPALIVE const char* trallix_save_chosen(const char* path, int toGpx, int optionBits,
                                                     const std::uint32_t* chosen, int count)
{
    PageServices services;
    const ConversionOutcome outcome = trallix::SaveChosenRecords(
        trallix::platform::PathFromUtf8(path),
        std::span<const std::uint32_t>(chosen, static_cast<std::size_t>(count)),
        toGpx != 0 ? trallix::ChosenForm::Gpx : trallix::ChosenForm::Uam, services,
        PageOptions(optionBits));
    return Answer(outcome, services);
}

}  // extern "C"
