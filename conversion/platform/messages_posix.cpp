// The Linux side of the platform seam: where the catalogues are, and the
// messages' language.
#include "app/install_paths.h"
#include "platform/messages.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace trallix::platform {

std::filesystem::path LocaleDirectory()
{
    const char* chosen = std::getenv("TRALLIX_LOCALEDIR");
    if (chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        if (std::optional<std::filesystem::path> built = BuildTreeLocaleDirectory(program)) {
            return *built;
        }
    }
    return TRALLIX_INSTALLED_LOCALEDIR;
}

void UseMessageLanguage(const char* language)
{
    ::setenv("LANGUAGE", language, 1);
    // gettext reads no LANGUAGE under C or POSIX, and glibc 2.41 (Debian 13)
    // none under C.UTF-8 either: there the messages take the language's own
    // locale ("pl": pl_PL.UTF-8) where it is installed, else C.UTF-8, which
    // is in every glibc and under which older ones read LANGUAGE.
    // Setting the locale again also drops translations looked up before.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    const std::string messages = current != nullptr ? current : "C";
    if (messages != "C" && messages != "POSIX" && messages != "C.UTF-8" && messages != "C.utf8") {
        std::setlocale(LC_MESSAGES, messages.c_str());
        return;
    }
    std::string own = language;
    if (own.size() == 2) {
        own += '_';
        own += static_cast<char>(std::toupper(static_cast<unsigned char>(language[0])));
        own += static_cast<char>(std::toupper(static_cast<unsigned char>(language[1])));
        own += ".UTF-8";
        if (std::setlocale(LC_MESSAGES, own.c_str()) != nullptr) {
            return;
        }
    }
    std::setlocale(LC_MESSAGES, "C.UTF-8");
}

}  // namespace trallix::platform
