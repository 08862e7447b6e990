// The Windows side of the platform seam: messages and their language.
#include "platform/messages.h"
#include "platform/windows_internal.h"

#include "app/messages.h"

#include <libintl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace trallix::platform {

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
    // Installed, the catalogues are beside the programs.
    const std::filesystem::path beside = std::filesystem::path(program).parent_path() / L"locale";
    std::error_code error;
    if (!std::filesystem::is_directory(beside, error)) {
        if (std::optional<std::filesystem::path> built = BuildTreeLocaleDirectory(program)) {
            return *built;
        }
    }
    return beside;
}

std::string ErrorMessage(int error)
{
    // Every errno value the Windows side raises, in the language of the
    // messages: the Windows runtime words them in English only. The English
    // is the GNU C library's, so that reasons read alike on both systems;
    // the reasons of what Windows does its own way are ours.
    switch (error) {
        case ENOENT:
            return Translate("No such file or directory");
        case EACCES:
            return Translate("Permission denied");
        case EPERM:
            return Translate("Operation not permitted");
        case EEXIST:
            return Translate("File exists");
        case EISDIR:
            return Translate("Is a directory");
        case ENOTDIR:
            return Translate("Not a directory");
        case ENOSPC:
            return Translate("No space left on device");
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
        case EXDEV:
            return Translate("Invalid cross-device link");
        case EPIPE:
            return Translate("Broken pipe");
        case ENOMEM:
            return Translate("Cannot allocate memory");
        case EMFILE:
            return Translate("Too many open files");
        case EBADF:
            return Translate("Bad file descriptor");
        case EINVAL:
            return Translate("Invalid argument");
        case EIO:
            return Translate("Input/output error");
        default:
            return Format(Translate("system error %d"), error);
    }
}

}  // namespace trallix::platform
