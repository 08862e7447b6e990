// The browser's side of the platform seam (WebAssembly, emscripten). Files
// are emscripten's: the page mounts the user's file read-only (WORKERFS),
// read in slices as the core asks. Standard output is the page's download:
// each write goes to the page (Module.trallixWrite), which keeps it as a part
// of a Blob, so that no output stays in the module's memory. There are no
// signals, no other processes and no second thread here.
#include "platform/files.h"
#include "platform/posix_internal.h"

#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trallix::platform {

namespace {

using posix::Descriptor;
using posix::IdentityOf;
using posix::OpenOrThrow;
using posix::StatOrThrow;
using posix::ThrowSystemError;

constexpr std::intptr_t kPageOutput = -2;  // standard output: the page's download

// clang-format off
EM_JS(void, PageWrite, (const char* bytes, std::size_t size), {
    Module.trallixWrite(HEAPU8.subarray(bytes, bytes + size));
});
EM_JS(int, PageCanWriteAt, (), {
    return Module.trallixCanWriteAt() ? 1 : 0;
});
EM_JS(void, PageWriteAt, (double offset, const char* bytes, std::size_t size), {
    Module.trallixWriteAt(offset, HEAPU8.subarray(bytes, bytes + size));
});
// clang-format on

}  // namespace

File File::CreateNew(const std::filesystem::path& path, Access /*access*/)
{
    return File(OpenOrThrow(path, O_WRONLY | O_CREAT | O_EXCL), true);
}

std::optional<File> File::CreateUnnamed(const std::filesystem::path& /*folder*/, Access /*access*/)
{
    return std::nullopt;
}

void File::LinkAs(const std::filesystem::path& /*path*/)
{
    ThrowSystemError(ENOTSUP);
}

File File::StandardOutput()
{
    return File(kPageOutput, false);
}

File File::CreateAnonymousTemporary()
{
    // The module's own memory file system: what is kept here stays in memory.
    static unsigned serial = 0;
    const std::string path = "/tmp/trallix-" + std::to_string(++serial);
    const int fd = OpenOrThrow(path, O_RDWR | O_CREAT | O_EXCL);
    ::unlink(path.c_str());
    return File(fd, true);
}

void File::WriteAll(std::string_view bytes)
{
    if (handle_ != kPageOutput) {
        posix::WriteAllTo(Descriptor(handle_), bytes);
    } else if (!bytes.empty()) {
        PageWrite(bytes.data(), bytes.size());
    }
}

void File::WriteBehind(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}

void File::WriteAt(std::uint64_t offset, std::string_view bytes)
{
    if (handle_ != kPageOutput) {
        posix::WriteAllAt(Descriptor(handle_), offset, bytes);
    } else if (PageCanWriteAt() == 0) {
        ThrowSystemError(ESPIPE);  // the page's parts are gone once written
    } else if (!bytes.empty()) {
        PageWriteAt(static_cast<double>(offset), bytes.data(), bytes.size());
    }
}

bool File::CanWriteAt() const
{
    return handle_ != kPageOutput || PageCanWriteAt() != 0;
}

void File::Rewind()
{
    if (handle_ == kPageOutput || ::lseek(Descriptor(handle_), 0, SEEK_SET) != 0) {
        ThrowSystemError(handle_ == kPageOutput ? ESPIPE : errno);
    }
}

void File::Sync() {}

std::optional<std::uint64_t> File::RegularSize() const
{
    if (handle_ == kPageOutput) {
        return std::nullopt;
    }
    return posix::RegularSizeOf(Descriptor(handle_));
}

FileIdentity File::Identity() const
{
    if (handle_ == kPageOutput) {
        return {~std::uint64_t{0}, ~std::uint64_t{0}};
    }
    return IdentityOf(StatOrThrow(Descriptor(handle_)));
}

void File::CopyAttributesFrom(const std::filesystem::path& /*model*/) {}

}  // namespace trallix::platform
