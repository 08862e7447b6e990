#pragma once

#include "reason/reason.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

namespace trallix {

// A failure that ends a conversion run. The window shows one fixed message
// for all of them; reason() keeps what failed for the front ends that say
// why, and what() is it worded when it was thrown.
class ConversionError : public std::runtime_error {
public:
    enum class Kind {
        CannotOpen,
        CannotRead,
        ShortFile,
        CannotWrite,
        WouldReplaceInput,
        OutputExists,  // a file the front end keeps is at the target
        InvalidGpx,    // not well-formed XML, not GPX, or a bad lat or lon
        OutsideGrid,   // a waypoint the grid or the UAM file cannot hold, or none to hold
        OutOfMemory,   // where the GPX reading was at a place
    };

    ConversionError(Kind kind, Reason reason)
        : std::runtime_error(Describe(reason)), kind_(kind), reason_(std::move(reason))
    {
    }

    Kind kind() const noexcept { return kind_; }
    const Reason& reason() const noexcept { return reason_; }

private:
    Kind kind_;
    Reason reason_;
};

// Why `error` ended what a front end ran, for Describe: a ConversionError's
// own reason, running out of memory in the catalogue's words, anything else
// as its what() came.
inline Reason FailureReason(const std::exception& error)
{
    if (const auto* conversion = dynamic_cast<const ConversionError*>(&error)) {
        return conversion->reason();
    }
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return Reason(Reason::Code::OutOfMemory);
    }
    Reason reason(Reason::Code::Other);
    reason.texts[0] = error.what();
    return reason;
}

}  // namespace trallix
