#pragma once

#include <stdexcept>
#include <string>

namespace trallix {

// A failure that ends a conversion run. The window shows one fixed message
// for all of them; what() keeps the reason for the command line.
class ConversionError : public std::runtime_error {
public:
    enum class Kind {
        CannotOpen,
        CannotRead,
        ShortFile,
        CannotWrite,
        WouldReplaceInput,
        InvalidGpx,   // not well-formed XML, not GPX, or a bad lat or lon
        OutsideGrid,  // a waypoint the grid or the UAM file cannot hold
    };

    ConversionError(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind)
    {
    }

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// "<what>: <strerror(error)>", the reason text of a failed system call.
std::string SystemReason(const std::string& what, int error);

}  // namespace trallix
