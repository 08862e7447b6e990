// What every side of the platform seam does alike with the messages, in
// terms of their own calls.
#include "platform/messages.h"

#include "app/messages.h"

#include <system_error>

namespace trallix::platform {

std::optional<std::filesystem::path> BuildTreeLocaleDirectory(const std::filesystem::path& program)
{
    std::error_code error;
    for (std::filesystem::path folder = program.parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", error)) {
            const std::filesystem::path built = folder / "locale";
            if (std::filesystem::is_directory(built, error)) {
                return built;
            }
            return std::nullopt;
        }
        if (folder == folder.root_path()) {
            break;
        }
    }
    return std::nullopt;
}

void StartMessages()
{
    TakeUserLanguage();
    BindMessageCatalogue(kTextDomain, LocaleDirectory());
}

}  // namespace trallix::platform
