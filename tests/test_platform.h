#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <utility>

// What the tests cannot do alike on every system; each system's side is its
// own source file, which the build chooses.
namespace trallix::testkit {

// Whether the system has what only POSIX systems have: owners and permission
// bits, resource limits, devices such as /dev/full.
extern const bool kPosix;

// A device that takes any bytes: an output that is a stream, not a file.
extern const std::filesystem::path kNullDevice;

// Sets the process's locales to one whose decimal separator is a comma; where
// the C++ library knows it by name, the global one too, the earlier one given
// back in `savedGlobal`. False where the system does not have it.
bool UseDecimalCommaLocale(std::locale& savedGlobal);

// The system's own reading of one Windows-1250 byte (glibc's iconv);
// nothing where it defines none.
std::optional<char32_t> SystemWindows1250(unsigned char byte);

// How glibc's iconv reads each byte of the encoding called `name`, -1 where
// it defines none; nothing where the system has no iconv (Windows).
std::optional<std::array<std::int32_t, 256>> SystemSingleByteEncoding(const std::string& name);

// A limit on the size of the files that the process writes, while it lives:
// a write beyond it fails with "File too large" (POSIX; elsewhere it is not
// in force).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit();
    bool Active() const { return active_; }

private:
    std::uint64_t saved_ = 0;  // the limit in force before
    bool active_ = false;
};

// Gives a file to the unprivileged user and group 65534 where the process
// may (root, on POSIX); whether it did.
bool GiveAway(const std::filesystem::path& path);

// The user and group that own a file, not followed if it is a link; zeros
// where the system has no such owners or cannot tell.
std::pair<unsigned, unsigned> OwnerOf(const std::filesystem::path& path);

// Removes a variable from the process's environment.
void ClearEnvironment(const char* name);

}  // namespace trallix::testkit

// Skips a test of what only POSIX systems have, saying what it is.
#define TRALLIX_POSIX_ONLY(what)    \
    if (::trallix::testkit::kPosix) \
        static_cast<void>(what);    \
    else                            \
        GTEST_SKIP() << "POSIX only: " << (what)
