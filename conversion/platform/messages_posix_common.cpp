// Messages on POSIX, for the Linux programs and the page alike.
#include "platform/messages.h"

#include <libintl.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace trallix::platform {

void BindMessageCatalogue(const char* domain, const std::filesystem::path& directory)
{
    bindtextdomain(domain, directory.c_str());
}

std::string ErrorMessage(int error)
{
    return std::generic_category().message(error);
}

}  // namespace trallix::platform
