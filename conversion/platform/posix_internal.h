#pragma once

// What the two sides on POSIX file descriptors share: the Linux programs'
// and the page's (emscripten), whose descriptors differ only in a few
// handles of their own.

#include "platform/files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace trallix::platform::posix {

[[noreturn]] void ThrowSystemError(int error);

inline int Descriptor(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

// Opens `path`, again when a signal interrupts it; never inherited by a child.
int OpenOrThrow(const std::filesystem::path& path, int flags, mode_t mode = 0666);

struct stat StatOrThrow(int fd);

FileIdentity IdentityOf(const struct stat& info);

// Writes all of `bytes`, at the file's position or at `offset`.
void WriteAllTo(int fd, std::string_view bytes);
void WriteAllAt(int fd, std::uint64_t offset, std::string_view bytes);

// The size of a regular file; nothing for a pipe, a terminal or the like.
std::optional<std::uint64_t> RegularSizeOf(int fd);

// The value of the environment variable `name` where it is an absolute path;
// empty otherwise, as the XDG rules ignore a relative one.
std::filesystem::path AbsoluteFromEnvironment(const char* name);

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty
// where neither is known. (Linux only.)
std::filesystem::path UserConfigFolder();

}  // namespace trallix::platform::posix
