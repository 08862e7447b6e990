#include "platform/platform.h"
#include "platform/platform_watch.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>
// <windows.h> names ReplaceFile a macro for ReplaceFileW; ours is the seam's own.
#undef ReplaceFile

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace trallix::platform {

namespace {

// The errno values whose POSIX meaning the Windows codes share, so that
// reasons read the same on both systems.
int ErrnoOf(DWORD error)
{
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_NETWORK_ACCESS_DENIED:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return EBUSY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

[[noreturn]] void ThrowSystemError(int error)
{
    throw std::system_error(error, std::generic_category());
}

[[noreturn]] void ThrowLastError()
{
    ThrowSystemError(ErrnoOf(::GetLastError()));
}

HANDLE Native(std::intptr_t handle)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a HANDLE is kept as an integer in File
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t Kept(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The name the file API is given. Past MAX_PATH characters it only takes the
// extended form (\\?\C:\... or \\?\UNC\server\...), which is absolute and
// has no "." or ".." left; shorter names are passed as they are.
std::wstring ApiName(const std::filesystem::path& path)
{
    const std::wstring& given = path.native();
    if (given.size() < MAX_PATH || given.starts_with(LR"(\\?\)")) {
        return given;
    }
    std::error_code ec;
    std::wstring full = std::filesystem::absolute(path, ec).lexically_normal().native();
    if (ec) {
        return given;
    }
    std::replace(full.begin(), full.end(), L'/', L'\\');
    if (full.starts_with(LR"(\\)")) {
        return LR"(\\?\UNC\)" + full.substr(2);
    }
    return LR"(\\?\)" + full;
}

HANDLE OpenOrThrow(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags)
{
    const HANDLE handle =
        ::CreateFileW(ApiName(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ThrowLastError();
    }
    return handle;
}

bool IsDisk(HANDLE handle)
{
    return ::GetFileType(handle) == FILE_TYPE_DISK;
}

BY_HANDLE_FILE_INFORMATION InformationOrThrow(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        ThrowLastError();
    }
    return info;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow};
}

bool IsDirectory(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A read-only file cannot be deleted or replaced until the attribute is gone.
bool DeleteEvenIfReadOnly(const wchar_t* path)
{
    if (::DeleteFileW(path) != 0) {
        return true;
    }
    const DWORD attributes = ::GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return false;
    }
    ::SetFileAttributesW(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return ::DeleteFileW(path) != 0;
}

// The console's Ctrl-C, Ctrl-Break and close arrive on a thread of their own;
// this lock keeps that thread out while a temporary file is being created,
// renamed or removed. A critical section may be entered again by its owner.
CRITICAL_SECTION& InterruptLock()
{
    static CRITICAL_SECTION* const lock = [] {
        static CRITICAL_SECTION section;
        ::InitializeCriticalSection(&section);
        return &section;
    }();
    return *lock;
}

// Watched temporaries by slot; only touched with InterruptLock held.
std::vector<std::wstring>& Watched()
{
    static std::vector<std::wstring> watched;
    return watched;
}

// The console's code page before Utf8Console, for an interrupt to put back.
std::atomic<UINT> savedCodePage{0};

// Set while a progress line on standard error waits for its end.
std::atomic<bool> standardErrorLineOpen{false};

// The C runtime's numbers for what each console event stands for.
int SignalOf(DWORD event)
{
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:  // the console closed, the user logged off, the system shuts down
            return SIGTERM;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    ::EnterCriticalSection(&InterruptLock());
    for (const std::wstring& path : Watched()) {
        if (!path.empty()) {
            DeleteEvenIfReadOnly(path.c_str());
        }
    }
    if (standardErrorLineOpen.load()) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\r\n", 2, &written, nullptr);
    }
    if (const UINT codePage = savedCodePage.load(); codePage != 0) {
        ::SetConsoleOutputCP(codePage);
    }
    // Ended at once, as _exit does on POSIX: ExitProcess would run the C++
    // library's cleanup while the stopped threads may hold its locks. The
    // lock stays taken, so no other thread starts a rename meanwhile.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(128 + SignalOf(event)));
    return TRUE;
}

// The code page of an encoding's name as XML declares it: windows-1250,
// cp852, ibm866, iso-8859-2, koi8-r and the like.
std::optional<UINT> CodePageOf(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    const auto number = [](std::string_view digits) -> std::optional<UINT> {
        UINT value = 0;
        if (digits.empty() || digits.size() > 5) {
            return std::nullopt;
        }
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<UINT>(c - '0');
        }
        return value;
    };
    for (const std::string_view prefix : {"iso-8859-", "iso_8859-", "iso8859-"}) {
        if (lower.starts_with(prefix)) {
            const std::optional<UINT> part = number(std::string_view(lower).substr(prefix.size()));
            return part && *part >= 1 && *part <= 16 ? std::optional<UINT>(28590 + *part)
                                                     : std::nullopt;
        }
    }
    for (const std::string_view prefix : {"windows-", "x-cp", "cp", "ibm"}) {
        if (lower.starts_with(prefix)) {
            return number(std::string_view(lower).substr(prefix.size()));
        }
    }
    if (lower == "koi8-r") {
        return 20866;
    }
    if (lower == "koi8-u") {
        return 21866;
    }
    return std::nullopt;
}

std::string Utf8Of(const wchar_t* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminating null
    return utf8;
}

}  // namespace

std::string ErrorMessage(int error)
{
    // The texts of the GNU C library, which the Windows runtime words differently.
    switch (error) {
        case EBUSY:
            return "the file is in use by another program";
        case ENAMETOOLONG:
            return "File name too long";
        case EROFS:
            return "Read-only file system";
        case EFBIG:
            return "File too large";
        case EIO:
            return "Input/output error";
        default:
            return std::generic_category().message(error);
    }
}

PathStatus StatusOf(const std::filesystem::path& path)
{
    PathStatus status;
    // No access asked: this reads what the file is even while another
    // program holds it open, and a folder opens only with backup semantics.
    const HANDLE handle = ::CreateFileW(ApiName(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return status;
    }
    status.exists = true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (IsDisk(handle) && ::GetFileInformationByHandle(handle, &info) != 0) {
        status.directory = IsDirectory(info);
        status.regular = !status.directory;
        status.identity = IdentityOf(info);
    }
    ::CloseHandle(handle);
    return status;
}

void File::Release() noexcept
{
    if (owned_ && handle_ != -1) {
        ::CloseHandle(Native(handle_));
    }
    handle_ = -1;
    owned_ = false;
}

File File::OpenForReading(const std::filesystem::path& path)
{
    // Others may go on writing, renaming or deleting it, as on POSIX; a
    // folder opens with backup semantics, to be refused for what it is.
    File file(Kept(OpenOrThrow(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN)),
              true);
    const HANDLE handle = Native(file.handle_);
    if (IsDisk(handle) && IsDirectory(InformationOrThrow(handle))) {
        ThrowSystemError(EISDIR);
    }
    return file;
}

File File::CreateNew(const std::filesystem::path& path, Access /*access*/)
{
    // Deleting stays allowed, so that the interrupt handler can remove it
    // while this handle is open.
    return File(Kept(OpenOrThrow(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL)),
                true);
}

std::optional<File> File::CreateUnnamed(const std::filesystem::path& /*folder*/, Access /*access*/)
{
    return std::nullopt;
}

void File::LinkAs(const std::filesystem::path& /*path*/)
{
    ThrowSystemError(EINVAL);  // nothing here makes an unnamed file to name
}

File File::OpenForWriting(const std::filesystem::path& path)
{
    const HANDLE handle = OpenOrThrow(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    File file(Kept(handle), true);
    if (IsDisk(handle) && ::SetEndOfFile(handle) == 0) {
        ThrowLastError();
    }
    return file;
}

File File::StandardInput()
{
    return File(Kept(::GetStdHandle(STD_INPUT_HANDLE)), false);
}

File File::CreateAnonymousTemporary()
{
    std::array<wchar_t, MAX_PATH + 1> folder{};
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) {
        ThrowLastError();
    }
    if (length >= folder.size()) {
        ThrowSystemError(ENAMETOOLONG);
    }
    std::random_device seed;
    std::minstd_rand numbers(seed());
    for (int attempt = 0;; ++attempt) {
        const std::wstring path = std::wstring(folder.data(), length) + L"trallix-" +
                                  std::to_wstring(numbers() % 1000000000U) + L".tmp";
        // Shared with no one; the system deletes it when the last handle
        // closes, also when the process is ended from outside.
        const HANDLE handle = ::CreateFileW(
            ApiName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return File(Kept(handle), true);
        }
        const DWORD error = ::GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 99) {
            ThrowSystemError(ErrnoOf(error));
        }
    }
}

File File::StandardOutput()
{
    // The handle itself: no C runtime in between to turn LF into CR LF.
    return File(Kept(::GetStdHandle(STD_OUTPUT_HANDLE)), false);
}

std::size_t File::Read(std::span<unsigned char> out)
{
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1U << 30U));
    DWORD got = 0;
    if (::ReadFile(Native(handle_), out.data(), wanted, &got, nullptr) == 0) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            return 0;  // the writing end of a pipe closed: the end of the data
        }
        ThrowSystemError(ErrnoOf(error));
    }
    return got;
}

void File::WriteAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
        DWORD put = 0;
        if (::WriteFile(Native(handle_), bytes.data(), wanted, &put, nullptr) == 0) {
            ThrowLastError();
        }
        if (put == 0) {
            ThrowSystemError(EIO);
        }
        bytes.remove_prefix(put);
    }
}

void File::WriteAt(std::uint64_t offset, std::string_view bytes)
{
    // A write at an offset moves a synchronous handle's position: keep it.
    LARGE_INTEGER position{};
    if (::SetFilePointerEx(Native(handle_), LARGE_INTEGER{}, &position, FILE_CURRENT) == 0) {
        ThrowLastError();
    }
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
        DWORD put = 0;
        if (::WriteFile(Native(handle_), bytes.data(), wanted, &put, &at) == 0) {
            ThrowLastError();
        }
        if (put == 0) {
            ThrowSystemError(EIO);
        }
        bytes.remove_prefix(put);
        offset += put;
    }
    if (::SetFilePointerEx(Native(handle_), position, nullptr, FILE_BEGIN) == 0) {
        ThrowLastError();
    }
}

void File::Rewind()
{
    if (::SetFilePointerEx(Native(handle_), LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0) {
        ThrowLastError();
    }
}

void File::Sync()
{
    if (::FlushFileBuffers(Native(handle_)) == 0) {
        ThrowLastError();
    }
}

void File::Close()
{
    if (!owned_ || handle_ == -1) {
        return;
    }
    const HANDLE handle = Native(handle_);
    handle_ = -1;
    owned_ = false;
    if (::CloseHandle(handle) == 0) {
        ThrowLastError();
    }
}

std::optional<std::uint64_t> File::RegularSize() const
{
    const HANDLE handle = Native(handle_);
    if (!IsDisk(handle) || IsDirectory(InformationOrThrow(handle))) {
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle, &size) == 0) {
        ThrowLastError();
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

FileIdentity File::Identity() const
{
    return IdentityOf(InformationOrThrow(Native(handle_)));
}

void File::CopyAttributesFrom(const std::filesystem::path& model)
{
    const DWORD attributes = ::GetFileAttributesW(ApiName(model).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        ThrowLastError();
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return;
    }
    // Set on the open handle: writing through it goes on, as with a
    // descriptor after fchmod on POSIX.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    if (::SetFileInformationByHandle(Native(handle_), FileBasicInfo, &basic, sizeof basic) == 0) {
        ThrowLastError();
    }
}

std::error_code ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
                            bool durable)
{
    const std::wstring source = ApiName(from);
    const std::wstring target = ApiName(to);
    // A read-only target is replaced like any other (its successor carries
    // the attribute), so it is cleared for the move and put back on failure.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        ::SetFileAttributesW(target.c_str(),
                             attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0U);
    // Write-through makes the flush part of the move itself.
    if (::MoveFileExW(source.c_str(), target.c_str(), flags) != 0) {
        return {};
    }
    DWORD error = ::GetLastError();
    if (readOnly) {
        ::SetFileAttributesW(target.c_str(), attributes);
    }
    if (error == ERROR_ACCESS_DENIED) {
        // Windows refuses to replace a file that another program holds open
        // as "access denied"; asking for the right to delete it tells the two
        // apart.
        const HANDLE probe =
            ::CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD probed = ::GetLastError();
            if (probed == ERROR_SHARING_VIOLATION) {
                error = probed;
            }
        } else {
            ::CloseHandle(probe);
        }
    }
    ThrowSystemError(ErrnoOf(error));
}

void RemoveFile(const std::filesystem::path& path) noexcept
{
    DeleteEvenIfReadOnly(ApiName(path).c_str());
}

void InstallInterruptCleanup()
{
    InterruptLock();
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptsHeld::InterruptsHeld()
{
    ::EnterCriticalSection(&InterruptLock());
}

InterruptsHeld::~InterruptsHeld()
{
    ::LeaveCriticalSection(&InterruptLock());
}

std::vector<std::string> Utf8Arguments(int /*argc*/, char** /*argv*/)
{
    // argv holds the ANSI code page's rendering, which loses what it cannot
    // show; the wide command line holds every character.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return {};
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8Of(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

bool StandardErrorIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void SetStandardErrorLineOpen(bool open)
{
    standardErrorLineOpen.store(open);
}

std::optional<std::array<std::int32_t, 256>> SingleByteEncoding(std::string_view name)
{
    const std::optional<UINT> codePage = CodePageOf(name);
    CPINFOEXW info{};
    if (!codePage || ::GetCPInfoExW(*codePage, 0, &info) == 0 || info.MaxCharSize != 1) {
        return std::nullopt;
    }
    std::array<std::int32_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        const char in = static_cast<char>(byte);
        wchar_t out = 0;
        int got = ::MultiByteToWideChar(*codePage, MB_ERR_INVALID_CHARS, &in, 1, &out, 1);
        if (got == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
            got = ::MultiByteToWideChar(*codePage, 0, &in, 1, &out,
                                        1);  // a code page without the check
        }
        table[byte] = got == 1 ? static_cast<std::int32_t>(out) : -1;
    }
    return table;
}

Utf8Console::Utf8Console() : saved_(::GetConsoleOutputCP())
{
    // 0: no console is attached, and there is nothing to change back.
    if (saved_ != 0) {
        savedCodePage.store(saved_);
        ::SetConsoleOutputCP(CP_UTF8);
    }
}

Utf8Console::~Utf8Console()
{
    if (saved_ != 0) {
        savedCodePage.store(0);
        ::SetConsoleOutputCP(saved_);
    }
}

namespace detail {

int Watch(const std::filesystem::path& path)
{
    std::vector<std::wstring>& watched = Watched();
    const auto free = std::find_if(watched.begin(), watched.end(),
                                   [](const std::wstring& slot) { return slot.empty(); });
    if (free != watched.end()) {
        *free = ApiName(path);
        return static_cast<int>(free - watched.begin());
    }
    watched.push_back(ApiName(path));
    return static_cast<int>(watched.size() - 1);
}

void Unwatch(int slot)
{
    if (slot >= 0) {
        Watched()[static_cast<std::size_t>(slot)].clear();
    }
}

}  // namespace detail

}  // namespace trallix::platform
