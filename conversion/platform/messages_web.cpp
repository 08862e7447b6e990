// The browser's side of the platform seam: where the page's module finds
// its catalogue, and the messages' language.
#include "platform/messages.h"

#include <clocale>
#include <filesystem>
#include <string_view>

namespace trallix::platform {

std::filesystem::path LocaleDirectory()
{
    return "/locale";  // where the page's module finds the catalogues built in
}

void UseMessageLanguage(const char* language)
{
    // musl's gettext follows the messages' locale by name, not LANGUAGE.
    // The page's module carries only the Polish catalogue.
    std::setlocale(LC_MESSAGES, std::string_view(language) == "pl" ? "pl_PL.UTF-8" : "C.UTF-8");
}

}  // namespace trallix::platform
