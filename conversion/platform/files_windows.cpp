// The Windows side of the platform seam: files.
#include "platform/files_windows.h"
#include "platform/files.h"
#include "platform/windows_internal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

namespace trallix::platform {

namespace detail {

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

// A symbolic link or a junction: a rename would replace the link itself
// instead of writing through it. Other reparse points (cloud placeholders,
// deduplicated files) are files like any other.
bool IsLink(const std::wstring& name)
{
    const OwnedHandle handle(
        ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return handle.Valid() &&
           ::GetFileInformationByHandleEx(handle.Get(), FileAttributeTagInfo, &tag, sizeof tag) !=
               0 &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           IsReparseTagNameSurrogate(tag.ReparseTag);
}

void RefuseLink(const std::wstring& name)
{
    if (IsLink(name)) {
        ThrowSystemError(ELOOP);
    }
}

std::wstring ApiName(const std::filesystem::path& path)
{
    // Measured as the system sees it: a short relative name under a deep
    // current folder is long too.
    const std::wstring& given = path.native();
    if (given.empty() || given.starts_with(LR"(\\?\)")) {
        return given;
    }
    const DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length =
        size == 0 ? 0 : ::GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return given;
    }
    full.resize(length);
    if (full.size() < MAX_PATH || full.starts_with(LR"(\\.\)")) {
        return full;
    }
    if (full.starts_with(LR"(\\)")) {
        return LR"(\\?\UNC\)" + full.substr(2);
    }
    return LR"(\\?\)" + full;
}

}  // namespace detail

namespace {

using detail::ApiName;
using detail::DeleteEvenIfReadOnly;
using detail::ErrnoOf;
using detail::IsConsole;
using detail::kShareAll;
using detail::RefuseLink;
using detail::ThrowLastError;
using detail::ThrowSystemError;
using detail::WriteConsoleText;

HANDLE Native(std::intptr_t handle)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a HANDLE is kept as an integer in File
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t Kept(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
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

// The 128-bit id where the volume has one (NTFS, ReFS); the 64-bit index,
// which ReFS does not keep unique, only where it has not (FAT).
bool ReadIdentity(HANDLE handle, FileIdentity& identity)
{
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0) {
        static_assert(sizeof id.FileId.Identifier == 2 * sizeof(std::uint64_t));
        identity.device = id.VolumeSerialNumber;
        std::memcpy(&identity.file, id.FileId.Identifier, sizeof identity.file);
        std::memcpy(&identity.fileHigh, id.FileId.Identifier + sizeof identity.file,
                    sizeof identity.fileHigh);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        return false;
    }
    identity = {info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow, 0};
    return true;
}

bool IsDirectory(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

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
    if (IsDisk(handle) && ::GetFileInformationByHandle(handle, &info) != 0 &&
        ReadIdentity(handle, status.identity)) {
        status.directory = IsDirectory(info);
        status.regular = !status.directory;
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
    // A console shows characters, not bytes: the UTF-8 goes to it as UTF-16.
    // Callers write whole texts, so no character is cut between two calls.
    if (!owned_ && IsConsole(Native(handle_))) {
        if (!WriteConsoleText(Native(handle_), bytes)) {
            ThrowLastError();
        }
        return;
    }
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

void File::WriteBehind(std::uint64_t /*offset*/, std::uint64_t /*length*/)
{
    // The cache manager writes behind on its own.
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

bool File::CanWriteAt() const
{
    return owned_ && RegularSize().has_value();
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
    FileIdentity identity;
    if (!ReadIdentity(Native(handle_), identity)) {
        ThrowLastError();
    }
    return identity;
}

void File::CopyAttributesFrom(const std::filesystem::path& model)
{
    // Refused now rather than once the output is written.
    RefuseLink(ApiName(model));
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

void RemoveFile(const std::filesystem::path& path) noexcept
{
    DeleteEvenIfReadOnly(ApiName(path).c_str());
}

}  // namespace trallix::platform
