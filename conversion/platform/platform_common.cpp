// What both sides of the platform seam do alike, in terms of their own calls.
#include "platform/platform.h"
#include "platform/platform_watch.h"

#include <utility>

namespace trallix::platform {

using detail::Unwatch;
using detail::Watch;

File::File(File&& other) noexcept : handle_(other.handle_), owned_(other.owned_)
{
    other.handle_ = -1;
    other.owned_ = false;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Release();
        handle_ = other.handle_;
        owned_ = other.owned_;
        other.handle_ = -1;
        other.owned_ = false;
    }
    return *this;
}

File::~File()
{
    Release();
}

WatchedTemporary::WatchedTemporary(std::filesystem::path path) : path_(std::move(path))
{
    const InterruptsHeld held;
    file_ = File::CreateNew(path_);
    try {
        slot_ = Watch(path_);
    } catch (...) {
        file_ = File();
        RemoveFile(path_);
        throw;
    }
}

WatchedTemporary::~WatchedTemporary()
{
    file_ = File();
    if (!renamed_) {
        const InterruptsHeld held;
        RemoveFile(path_);
        Unwatch(slot_);
    }
}

void WatchedTemporary::RenameOver(const std::filesystem::path& target, bool durable)
{
    file_.Close();
    const InterruptsHeld held;
    ReplaceFile(path_, target, durable);
    renamed_ = true;
    Unwatch(slot_);
}

}  // namespace trallix::platform
