// The Windows side of the platform seam: a finished file taking its
// target's place.
#include "platform/replace_windows.h"
#include "platform/files_windows.h"
#include "platform/replace.h"
#include "platform/windows_internal.h"

// <windows.h> names ReplaceFile a macro for ReplaceFileW; ours is the seam's own.
#undef ReplaceFile

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace trallix::platform {

namespace {

using detail::ApiName;
using detail::ErrnoOf;
using detail::kShareAll;
using detail::OwnedHandle;
using detail::RefuseLink;
using detail::ThrowLastError;
using detail::ThrowSystemError;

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

// Runs `move` (the error, or ERROR_SUCCESS) until `source` is no longer held
// by another program for a moment.
template <typename Move>
DWORD MoveWhenLetGo(const std::wstring& source, const Move& move)
{
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt <= kHeldRetries; ++attempt) {
        if (HeldByAnother(source)) {
            error = ERROR_SHARING_VIOLATION;
            ::Sleep(kHeldRetryMilliseconds);
            continue;
        }
        error = move();
        if (error == ERROR_SUCCESS || !HeldByAnother(source)) {
            break;
        }
    }
    return error;
}

}  // namespace

namespace detail {

AfterRename FinishReplacement(const std::filesystem::path& target, std::uint32_t earlier,
                              bool durable)
{
    const std::wstring name = ApiName(target);
    AfterRename after;
    if (durable) {
        try {
            // Writable for the flush; whether the attributes are kept is
            // told by the last step alone.
            KeepAttributes(name, earlier & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        } catch (const std::system_error&) {
        }
        try {
            FlushToDisk(name);
        } catch (const std::system_error& failure) {
            after.notFlushed = failure.code();
        }
    }
    // ReplaceFileW has done it where Windows runs; not every system that
    // runs Windows programs does (wine).
    try {
        KeepAttributes(name, earlier);
    } catch (const std::system_error& failure) {
        after.attributesLost = failure.code();
    }
    return after;
}

}  // namespace detail

AfterRename ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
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
    const DWORD error = MoveWhenLetGo(source, [&] {
        return earlier ? ReplaceEarlier(source, target) : MoveOver(source, target, durable);
    });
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
    // The file is in place: nothing that fails from here on can undo that.
    return earlier ? detail::FinishReplacement(to, attributes, durable) : AfterRename{};
}

void RenameToFreeName(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::wstring source = ApiName(from);
    const std::wstring target = ApiName(to);
    const DWORD error = MoveWhenLetGo(source, [&] {
        return ::MoveFileExW(source.c_str(), target.c_str(), 0) != 0 ? ERROR_SUCCESS
                                                                     : ::GetLastError();
    });
    if (error == ERROR_SUCCESS) {
        return;
    }
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        ThrowSystemError(EEXIST);
    }
    if (HeldByAnother(source)) {
        ThrowSystemError(ETXTBSY);
    }
    ThrowSystemError(ErrnoOf(error));
}

}  // namespace trallix::platform
