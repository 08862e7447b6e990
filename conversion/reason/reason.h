#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace trallix {

// What ended a run, or what the user should know of one that succeeded, kept
// as data so that each front end words it in its own language (Describe).
struct Reason {
    enum class Code {
        // system error: the input
        CannotOpen,
        CannotRead,
        CannotLearnSize,
        CannotIdentify,
        CannotReadAgain,
        CannotKeepInput,    // the temporary copy of a stream
        CannotKeepRecords,  // the temporary copy of a stream's records
        // the input
        ReadableOnce,  // a stream cannot be read a second time
        NotUam,
        EndsBeforeRecord,  // numbers: record, records counted
        EndsInsideRecord,  // numbers: record, records counted
        InputChanged,      // numbers: first reading's waypoints, second's
        TooManyWaypoints,  // numbers: the most a UAM file holds
        NoWaypointInGrid,
        // GPX at line and column
        XmlError,  // texts: expat's words, a text of the catalogue where it has them
        DoctypeRefused,
        EntityRefused,
        NotGpx,               // texts: root element, its namespace (may be empty)
        MissingLatitude,      // numbers: waypoint
        MissingLongitude,     // numbers: waypoint
        LatitudeNotNumber,    // numbers: waypoint; texts: the value
        LongitudeNotNumber,   // numbers: waypoint; texts: the value
        LatitudeOutOfRange,   // numbers: waypoint; texts: the value
        LongitudeOutOfRange,  // numbers: waypoint; texts: the value
        OnlyRoutesOrTracks,   // numbers: route points, track points; no waypoint
        // the output: file, empty for standard output
        WouldReplaceInput,  // file
        OutputExists,       // file: kept, as the front end asked
        CannotWrite,        // file, system error
        // warnings of a run that succeeded
        NotFlushed,           // file, system error
        AttributesNotKept,    // file, system error
        BytesAfterRecords,    // numbers: bytes, records counted
        WaypointOutsideGrid,  // numbers: waypoint; texts: lat, lon as written
        PointsSkipped,        // numbers: outside the grid, route, track points
        TextsChanged,         // numbers: characters replaced, texts cut
        OutsidePuwgArea,      // numbers: waypoints; texts: the first record numbers, spaced
        // running out of memory, at the line and column of the GPX being read
        // (0 where none was)
        OutOfMemory,
        // anything else: texts: what() as it came
        Other,
    };

    Reason() = default;
    explicit Reason(Code what, std::filesystem::path concerned = {})
        : code(what), file(std::move(concerned))
    {
    }

    Code code = Code::Other;
    std::filesystem::path file;
    int systemError = 0;  // an errno value
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::array<std::uint64_t, 3> numbers{};
    std::array<std::string, 2> texts;

    bool operator==(const Reason&) const = default;
};

// A failure of a system call while doing what `code` names.
Reason SystemFailure(Reason::Code code, int error, std::filesystem::path file = {});

// The reason in the language of the messages (app/messages.h), with the
// system's own text for its error.
std::string Describe(const Reason& reason);

}  // namespace trallix
