// The Linux side of the platform seam: where the catalogues are, and the
// messages' language.
#include "app/install_paths.h"
#include "platform/messages.h"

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
    // gettext reads no LANGUAGE under C or POSIX; C.UTF-8 is in every glibc.
    // Setting the locale again also drops translations looked up before.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    const std::string messages = current != nullptr ? current : "C";
    std::setlocale(LC_MESSAGES,
                   messages == "C" || messages == "POSIX" ? "C.UTF-8" : messages.c_str());
}

}  // namespace trallix::platform
