// What every side of the platform seam does alike to put a finished file in
// its target's place, in terms of their own calls.
#include "platform/replace.h"

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/watch.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace trallix::platform {

using detail::Unwatch;
using detail::Watch;

namespace {

// Tries `make` on hidden names beside `target` until one is free: making
// the file under a name exclusively is what makes the name ours.
std::filesystem::path OnAFreeHiddenName(
    const std::filesystem::path& target,
    const std::function<void(const std::filesystem::path&)>& make)
{
    std::random_device seed;
    std::minstd_rand numbers(seed());
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path path = target;
        path.replace_filename(PathFromUtf8("." + PathToUtf8(target.filename()) + "." +
                                           std::to_string(numbers() % 1000000000U) + ".tmp"));
        try {
            make(path);
            return path;
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::file_exists || attempt == 99) {
                throw;
            }
        }
    }
}

}  // namespace

WatchedTemporary::WatchedTemporary(std::filesystem::path target, File::Access access, Naming naming)
    : target_(std::move(target))
{
    if (naming == Naming::UnnamedWherePossible) {
        const std::filesystem::path folder = target_.parent_path();
        if (std::optional<File> unnamed =
                File::CreateUnnamed(folder.empty() ? "." : folder, access)) {
            file_ = std::move(*unnamed);
            return;
        }
    }
    const InterruptsHeld held;
    path_ = OnAFreeHiddenName(
        target_, [&](const std::filesystem::path& path) { file_ = File::CreateNew(path, access); });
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
    if (!renamed_ && !path_.empty()) {
        const InterruptsHeld held;
        RemoveFile(path_);
        Unwatch(slot_);
    }
}

AfterRename WatchedTemporary::RenameOver(bool durable)
{
    if (path_.empty()) {
        Name();
    }
    file_.Close();
    const InterruptsHeld held;
    const AfterRename after = ReplaceFile(path_, target_, durable);
    renamed_ = true;
    Unwatch(slot_);
    return after;
}

void WatchedTemporary::RenameToFreeName()
{
    // Named first, even where linkat could give the unnamed file the
    // target's name (and fail on a taken one) at once: the close, which may
    // report a failure, then comes before the file is in place.
    if (path_.empty()) {
        Name();
    }
    file_.Close();
    const InterruptsHeld held;
    platform::RenameToFreeName(path_, target_);
    renamed_ = true;
    Unwatch(slot_);
}

// An unnamed file gets its name only when complete, watched from then on.
void WatchedTemporary::Name()
{
    const InterruptsHeld held;
    path_ =
        OnAFreeHiddenName(target_, [&](const std::filesystem::path& path) { file_.LinkAs(path); });
    try {
        slot_ = Watch(path_);
    } catch (...) {
        RemoveFile(path_);
        path_.clear();
        throw;
    }
}

}  // namespace trallix::platform
