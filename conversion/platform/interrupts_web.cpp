// The browser's side of the platform seam: no signals reach a page, and
// closing it ends the module with its memory, so there is nothing to hold
// back or to clean up after.
#include "platform/interrupts.h"
#include "platform/watch.h"

#include <filesystem>

namespace trallix::platform {

InterruptsHeld::InterruptsHeld()
{
    (void)saved_;  // no signal mask to keep
}

InterruptsHeld::~InterruptsHeld() = default;

namespace detail {

int Watch(const std::filesystem::path& /*path*/)
{
    return -1;  // nothing outlives the page to clean up after
}

void Unwatch(int /*slot*/) {}

}  // namespace detail

}  // namespace trallix::platform
