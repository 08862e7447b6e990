#pragma once

#include "reason/reason.h"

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

}  // namespace trallix
