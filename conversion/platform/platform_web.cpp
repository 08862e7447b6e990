// The browser's side of the platform seam (WebAssembly, emscripten). Files
// are emscripten's: the page mounts the user's file read-only (WORKERFS),
// read in slices as the core asks. Standard output is the page's download:
// each write goes to the page (Module.trallixWrite), which keeps it as a part
// of a Blob, so that no output stays in the module's memory. There are no
// signals, no other processes and no second thread here.
#include "platform/platform.h"
#include "platform/platform_watch.h"

#include "app/messages.h"

#include <emscripten.h>
#include <fcntl.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace trallix::platform {

namespace {

constexpr std::intptr_t kPageOutput = -2;  // standard output: the page's download

// clang-format off
EM_JS(void, PageWrite, (const char* bytes, std::size_t size), {
    Module.trallixWrite(HEAPU8.subarray(bytes, bytes + size));
});
// clang-format on

[[noreturn]] void ThrowSystemError(int error)
{
    throw std::system_error(error, std::generic_category());
}

int Descriptor(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

int OpenOrThrow(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        ThrowSystemError(errno);
    }
    return fd;
}

struct stat StatOrThrow(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ThrowSystemError(errno);
    }
    return info;
}

FileIdentity IdentityOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::filesystem::path LocaleDirectory()
{
    return "/locale";  // where the page's module finds the catalogues built in
}

void BindMessageCatalogue(const char* domain, const std::filesystem::path& directory)
{
    bindtextdomain(domain, directory.c_str());
}

void UseMessageLanguage(const char* language)
{
    // musl's gettext follows the messages' locale by name, not LANGUAGE.
    // The page's module carries only the Polish catalogue.
    std::setlocale(LC_MESSAGES, std::string_view(language) == "pl" ? "pl_PL.UTF-8" : "C.UTF-8");
}

std::string ErrorMessage(int error)
{
    return std::generic_category().message(error);
}

PathStatus StatusOf(const std::filesystem::path& path)
{
    struct stat info {};
    PathStatus status;
    if (::stat(path.c_str(), &info) != 0) {
        return status;
    }
    status.exists = true;
    status.regular = S_ISREG(info.st_mode);
    status.directory = S_ISDIR(info.st_mode);
    status.identity = IdentityOf(info);
    return status;
}

void File::Release() noexcept
{
    if (owned_ && handle_ >= 0) {
        ::close(Descriptor(handle_));
    }
    handle_ = -1;
    owned_ = false;
}

File File::OpenForReading(const std::filesystem::path& path)
{
    File file(OpenOrThrow(path, O_RDONLY), true);
    if (S_ISDIR(StatOrThrow(Descriptor(file.handle_)).st_mode)) {
        ThrowSystemError(EISDIR);
    }
    return file;
}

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

File File::OpenForWriting(const std::filesystem::path& path)
{
    return File(OpenOrThrow(path, O_WRONLY | O_TRUNC), true);
}

File File::StandardInput()
{
    return File(STDIN_FILENO, false);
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

std::size_t File::Read(std::span<unsigned char> out)
{
    const ssize_t got = ::read(Descriptor(handle_), out.data(), out.size());
    if (got < 0) {
        ThrowSystemError(errno);
    }
    return static_cast<std::size_t>(got);
}

void File::WriteAll(std::string_view bytes)
{
    if (handle_ == kPageOutput) {
        if (!bytes.empty()) {
            PageWrite(bytes.data(), bytes.size());
        }
        return;
    }
    while (!bytes.empty()) {
        const ssize_t put = ::write(Descriptor(handle_), bytes.data(), bytes.size());
        if (put < 0) {
            ThrowSystemError(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void File::WriteBehind(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}

void File::WriteAt(std::uint64_t offset, std::string_view bytes)
{
    if (handle_ == kPageOutput) {
        ThrowSystemError(ESPIPE);  // the page's parts are gone once written
    }
    while (!bytes.empty()) {
        const ssize_t put =
            ::pwrite(Descriptor(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (put < 0) {
            ThrowSystemError(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
        offset += static_cast<std::uint64_t>(put);
    }
}

void File::Rewind()
{
    if (handle_ == kPageOutput || ::lseek(Descriptor(handle_), 0, SEEK_SET) != 0) {
        ThrowSystemError(handle_ == kPageOutput ? ESPIPE : errno);
    }
}

void File::Sync() {}

void File::Close()
{
    if (!owned_ || handle_ < 0) {
        return;
    }
    const int fd = Descriptor(handle_);
    handle_ = -1;
    owned_ = false;
    if (::close(fd) != 0) {
        ThrowSystemError(errno);
    }
}

std::optional<std::uint64_t> File::RegularSize() const
{
    if (handle_ == kPageOutput) {
        return std::nullopt;
    }
    const struct stat info = StatOrThrow(Descriptor(handle_));
    if (!S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

FileIdentity File::Identity() const
{
    if (handle_ == kPageOutput) {
        return {~std::uint64_t{0}, ~std::uint64_t{0}};
    }
    return IdentityOf(StatOrThrow(Descriptor(handle_)));
}

void File::CopyAttributesFrom(const std::filesystem::path& /*model*/) {}

AfterRename ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
                        bool /*durable*/)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ThrowSystemError(errno);
    }
    return {};
}

void RenameToFreeName(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // One thread and a file system of the page's own: nothing can take the
    // name between the look and the rename.
    if (::access(to.c_str(), F_OK) == 0) {
        ThrowSystemError(EEXIST);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ThrowSystemError(errno);
    }
}

void RemoveFile(const std::filesystem::path& path) noexcept
{
    ::unlink(path.c_str());
}

// No signals reach a page: closing it ends the module with its memory.
void InstallInterruptCleanup() {}

InterruptsHeld::InterruptsHeld()
{
    (void)saved_;  // no signal mask to keep
}

InterruptsHeld::~InterruptsHeld() = default;

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands)
{
    return operands;
}

bool StandardErrorIsTerminal()
{
    return false;
}

void SetStandardErrorLineOpen(bool /*open*/) {}

std::optional<std::array<std::int32_t, 256>> SingleByteEncoding(std::string_view /*name*/)
{
    return std::nullopt;  // the page knows only the core's own tables
}

Utf8Console::Utf8Console() = default;

Utf8Console::~Utf8Console() = default;

namespace detail {

int Watch(const std::filesystem::path& /*path*/)
{
    return -1;  // nothing outlives the page to clean up after
}

void Unwatch(int /*slot*/) {}

}  // namespace detail

}  // namespace trallix::platform
