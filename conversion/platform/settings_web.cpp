// The page keeps nothing between visits: every choice starts at its default.
#include "platform/settings.h"

#include <string>

namespace trallix::platform {

std::optional<bool> ReadSetting(std::string_view /*name*/)
{
    return std::nullopt;
}

void WriteSetting(std::string_view /*name*/, bool /*value*/) {}

std::string SettingsPlace()
{
    return {};
}

}  // namespace trallix::platform
