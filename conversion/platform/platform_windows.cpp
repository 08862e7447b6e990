#include "platform/platform_windows.h"
#include "platform/platform.h"
#include "platform/platform_watch.h"

#include "app/messages.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <libintl.h>
// <windows.h> names ReplaceFile a macro for ReplaceFileW; ours is the seam's own.
#undef ReplaceFile

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <streambuf>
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

using detail::ApiName;

// A handle closed when it goes; invalid when the open failed.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle()
    {
        if (Valid()) {
            ::CloseHandle(handle_);
        }
    }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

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

// MinGW's std::filesystem cannot read Windows links, so a link cannot be
// followed to the folder of its target, where the new file would have to be
// made; it is refused rather than replaced by a plain file.
void RefuseLink(const std::wstring& name)
{
    if (IsLink(name)) {
        ThrowSystemError(ELOOP);
    }
}

// Whether another program holds `name` open without letting it be renamed or
// deleted.
bool HeldByAnother(const std::wstring& name)
{
    const OwnedHandle probe(
        ::CreateFileW(name.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    return !probe.Valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// A rename over whatever `target` is; the error, or ERROR_SUCCESS.
DWORD MoveOver(const std::wstring& source, const std::wstring& target, bool durable)
{
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0U);
    return ::MoveFileExW(source.c_str(), target.c_str(), flags) != 0 ? ERROR_SUCCESS
                                                                     : ::GetLastError();
}

// ReplaceFileW passes the earlier file's security, creation time, attributes
// and streams to its successor, which a rename drops. It may fail half way:
// the earlier file gone or moved aside with the new one still under its own
// name; a rename then finishes the work.
DWORD ReplaceEarlier(const std::wstring& source, const std::wstring& target)
{
    if (::ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                       nullptr) != 0) {
        return ERROR_SUCCESS;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
        error == ERROR_FILE_NOT_FOUND) {
        return MoveOver(source, target, false);
    }
    return error;
}

// Attributes that belong to the file rather than to its content; the archive
// bit stays as the new content sets it, for backups to see the change.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kSettableAttributes =
    kKeptAttributes | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;

// Gives `name` the kept attributes of `earlier`, the rest as they are.
void KeepAttributes(const std::wstring& name, DWORD earlier)
{
    const DWORD now = ::GetFileAttributesW(name.c_str());
    if (now == INVALID_FILE_ATTRIBUTES) {
        ThrowLastError();
    }
    const DWORD wanted =
        ((now & ~kKeptAttributes) | (earlier & kKeptAttributes)) & kSettableAttributes;
    if (wanted != (now & kSettableAttributes) &&
        ::SetFileAttributesW(name.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted) == 0) {
        ThrowLastError();
    }
}

// NTFS writes its log in order: flushing the renamed file brings the rename
// to the disk too.
void FlushToDisk(const std::wstring& name)
{
    const OwnedHandle file(::CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid() || ::FlushFileBuffers(file.Get()) == 0) {
        ThrowLastError();
    }
}

// How long a new file may be held by another program, such as a virus
// scanner that looks at each file as it is closed, before giving up.
constexpr int kHeldRetries = 20;
constexpr DWORD kHeldRetryMilliseconds = 50;

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// UTF-8 text shown in a console as UTF-16, whatever the console's code page;
// a byte that is not UTF-8 shows as U+FFFD.
bool WriteConsoleText(HANDLE console, std::string_view text)
{
    constexpr std::size_t kPiece = 16384;
    std::wstring wide;
    while (!text.empty()) {
        std::size_t size = std::min(text.size(), kPiece);
        // A piece ends before a continuation byte, so no character is cut.
        while (size < text.size() && size > kPiece - 4 &&
               (static_cast<unsigned char>(text[size]) & 0xC0U) == 0x80U) {
            --size;
        }
        const int length =
            ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), nullptr, 0);
        wide.resize(static_cast<std::size_t>(length));
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), wide.data(), length);
        for (std::wstring_view left = wide; !left.empty();) {
            DWORD put = 0;
            if (::WriteConsoleW(console, left.data(), static_cast<DWORD>(left.size()), &put,
                                nullptr) == 0 ||
                put == 0) {
                return false;
            }
            left.remove_prefix(put);
        }
        text.remove_prefix(size);
    }
    return true;
}

// std::cout or std::cerr while a Utf8Console lives: UTF-8 text with LF line
// ends in; out, a console's UTF-16 or the UTF-8 bytes with CR LF, as the C
// runtime's text mode would write them.
class StandardStream : public std::streambuf {
public:
    explicit StandardStream(DWORD which) : handle_(::GetStdHandle(which))
    {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!Flush(true)) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Flush(false) ? 0 : -1; }

private:
    // Writes what is buffered; `keepCut`: bytes of a character that the full
    // buffer cut off wait for the rest of it.
    bool Flush(bool keepCut)
    {
        std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        std::size_t cut = 0;
        if (keepCut) {
            while (cut < 3 && cut < pending.size() &&
                   (static_cast<unsigned char>(pending[pending.size() - 1 - cut]) & 0xC0U) ==
                       0x80U) {
                ++cut;
            }
            const auto lead = cut < pending.size()
                                  ? static_cast<unsigned char>(pending[pending.size() - 1 - cut])
                                  : 0U;
            const std::size_t needed = lead >= 0xF0U   ? 4
                                       : lead >= 0xE0U ? 3
                                       : lead >= 0xC0U ? 2
                                                       : 1;
            cut = needed > cut + 1 ? cut + 1 : 0;
        }
        std::string text;
        text.reserve(pending.size() + 16);
        for (const char c : pending.substr(0, pending.size() - cut)) {
            if (c == '\n') {
                text += '\r';
            }
            text += c;
        }
        bool written = true;
        if (IsConsole(handle_)) {
            written = WriteConsoleText(handle_, text);
        } else {
            for (std::string_view left = text; written && !left.empty();) {
                DWORD put = 0;
                written = ::WriteFile(handle_, left.data(), static_cast<DWORD>(left.size()), &put,
                                      nullptr) != 0 &&
                          put != 0;
                left.remove_prefix(put);
            }
        }
        std::memmove(buffer_.data(), pending.data() + pending.size() - cut, cut);
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        pbump(static_cast<int>(cut));
        return written;
    }

    HANDLE handle_;
    std::array<char, 4096> buffer_{};
};

// The entries of a folder that a name with wildcards matches, closed when
// it goes.
class FileSearch {
public:
    explicit FileSearch(const std::wstring& pattern)
        : search_(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &current_,
                                     FindExSearchNameMatch, nullptr, 0))
    {
    }
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;
    ~FileSearch()
    {
        if (search_ != INVALID_HANDLE_VALUE) {
            ::FindClose(search_);
        }
    }
    bool Found() const { return search_ != INVALID_HANDLE_VALUE && found_; }
    const WIN32_FIND_DATAW& Current() const { return current_; }
    void Next() { found_ = ::FindNextFileW(search_, &current_) != 0; }

private:
    WIN32_FIND_DATAW current_{};
    HANDLE search_;
    bool found_ = true;
};

bool SameLetter(wchar_t a, wchar_t b)
{
    return a == b || ::CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

// Whether a long name matches a pattern, `*` standing for any run of
// characters and `?` for one, letters in either case. FindFirstFileW matches
// the short 8.3 names too, which would let "*.uam" take "x.uamx".
bool Matches(std::wstring_view pattern, std::wstring_view name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::wstring_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == L'?' || SameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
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

void BindMessageCatalogue(const char* domain, const std::filesystem::path& directory)
{
    // libintl opens the catalogue by a name in the ANSI code page, which a
    // UTF-8 one (C:\Users\Łukasz) is not; a folder that the code page cannot
    // name leaves the messages in English. (With its wide form, messages
    // stayed English once the language was switched while the program ran.)
    try {
        bindtextdomain(domain, directory.string().c_str());
    } catch (const std::system_error&) {
    }
}

void UseMessageLanguage(const char* language)
{
    // libintl reads the C runtime's copy of the environment.
    ::_putenv_s("LANGUAGE", language);
    ::SetEnvironmentVariableA("LANGUAGE", language);
}

std::filesystem::path LocaleDirectory()
{
    if (const wchar_t* chosen = _wgetenv(L"TRALLIX_LOCALEDIR");
        chosen != nullptr && *chosen != L'\0') {
        // With its drive: libintl takes a path without one (\build\locale)
        // as relative to the working folder.
        std::error_code error;
        const std::filesystem::path whole = std::filesystem::absolute(chosen, error);
        return error ? std::filesystem::path(chosen) : whole;
    }
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) {
            return L"locale";
        }
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    return std::filesystem::path(program).parent_path() / L"locale";
}

std::string ErrorMessage(int error)
{
    // The texts of the GNU C library, which the Windows runtime words
    // differently (and in English only), and the reasons of what Windows does
    // its own way, in the language of the messages.
    switch (error) {
        case EBUSY:
            return Translate("the file is in use by another program");
        case ETXTBSY:
            return Translate(
                "the new file is held open by another program, such as a virus scanner");
        case ELOOP:
            return Translate(
                "a symbolic link, which is not written through on Windows: name the "
                "file it points to");
        case ENAMETOOLONG:
            return Translate("File name too long");
        case EROFS:
            return Translate("Read-only file system");
        case EFBIG:
            return Translate("File too large");
        case EIO:
            return Translate("Input/output error");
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

std::error_code ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
                            bool durable)
{
    const std::wstring source = ApiName(from);
    const std::wstring target = ApiName(to);
    RefuseLink(target);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool earlier = attributes != INVALID_FILE_ATTRIBUTES;
    // Nothing is touched for a target that another program holds open.
    if (earlier && HeldByAnother(target)) {
        ThrowSystemError(EBUSY);
    }
    // A read-only file cannot be replaced: the attribute is cleared for the
    // move and passes to the successor with the others below.
    const bool readOnly = earlier && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        ::SetFileAttributesW(target.c_str(),
                             attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt <= kHeldRetries; ++attempt) {
        if (HeldByAnother(source)) {
            error = ERROR_SHARING_VIOLATION;
            ::Sleep(kHeldRetryMilliseconds);
            continue;
        }
        error = earlier ? ReplaceEarlier(source, target) : MoveOver(source, target, durable);
        if (error == ERROR_SUCCESS || !HeldByAnother(source)) {
            break;
        }
    }
    if (error != ERROR_SUCCESS) {
        if (readOnly) {
            ::SetFileAttributesW(target.c_str(), attributes);
        }
        // Windows reports a file that another program holds open as a
        // sharing violation or as access denied, and either for both files:
        // asking for the right to delete each tells which one it is.
        if (HeldByAnother(source)) {
            ThrowSystemError(ETXTBSY);
        }
        if (HeldByAnother(target)) {
            ThrowSystemError(EBUSY);
        }
        ThrowSystemError(ErrnoOf(error));
    }
    std::error_code flushed;
    if (earlier) {
        if (durable) {
            // Writable for the flush; the read-only attribute returns just after.
            KeepAttributes(target, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
            // The file is in place: a flush that fails cannot undo that.
            try {
                FlushToDisk(target);
            } catch (const std::system_error& failure) {
                flushed = failure.code();
            }
        }
        // ReplaceFileW has done it where Windows runs; not every system that
        // runs Windows programs does (wine).
        KeepAttributes(target, attributes);
    }
    return flushed;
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

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands)
{
    std::vector<std::string> expanded;
    for (const std::string& operand : operands) {
        // Only the last part of a path may hold wildcards, as in cmd.
        const std::size_t folderEnd = operand.find_last_of("\\/:");
        const std::string folder =
            folderEnd == std::string::npos ? std::string() : operand.substr(0, folderEnd + 1);
        const std::wstring pattern = PathFromUtf8(operand.substr(folder.size())).native();
        if (pattern.find_first_of(L"*?") == std::wstring::npos) {
            expanded.push_back(operand);
            continue;
        }
        std::vector<std::wstring> names;
        for (FileSearch search(ApiName(PathFromUtf8(operand))); search.Found(); search.Next()) {
            const WIN32_FIND_DATAW& found = search.Current();
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                Matches(pattern, found.cFileName)) {
                names.emplace_back(found.cFileName);
            }
        }
        if (names.empty()) {
            expanded.push_back(operand);
            continue;
        }
        std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
            return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                          static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
        });
        for (const std::wstring& name : names) {
            expanded.push_back(folder + PathToUtf8(name));
        }
    }
    return expanded;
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

bool StandardErrorIsTerminal()
{
    return IsConsole(::GetStdHandle(STD_ERROR_HANDLE));
}

Utf8Console::Utf8Console()
{
    // Made once, the first time, and kept to the end of the process, so that
    // the streams never point at a buffer that is gone.
    static StandardStream output(STD_OUTPUT_HANDLE);
    static StandardStream error(STD_ERROR_HANDLE);
    std::cout.flush();
    std::cerr.flush();
    savedOutput_ = std::cout.rdbuf(&output);
    savedError_ = std::cerr.rdbuf(&error);
}

Utf8Console::~Utf8Console()
{
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(savedOutput_);
    std::cerr.rdbuf(savedError_);
}

namespace detail {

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
