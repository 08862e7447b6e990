#include "platform/folders.h"

#include <windows.h>

#include <initguid.h>  // FOLDERID_Documents defined here, not taken from uuid.lib
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <string>

namespace trallix::platform {

// Rights on Windows are access lists that no attribute tells: a file made
// and dropped at once is the one sure answer.
bool FolderTakesNewFiles(const std::filesystem::path& folder)
{
    static std::atomic<unsigned> tries = 0;
    const std::wstring name = L".trallix-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(tries++) + L".tmp";
    const HANDLE probe = ::CreateFileW(
        (folder / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(probe);
    return true;
}

std::filesystem::path DocumentsFolder()
{
    PWSTR path = nullptr;
    std::filesystem::path documents;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) {
        documents = path;
    }
    ::CoTaskMemFree(path);
    return documents;
}

}  // namespace trallix::platform
