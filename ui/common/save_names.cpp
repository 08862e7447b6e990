#include "save_names.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace trallix {

namespace fs = std::filesystem;

fs::path ApplyGpxExtension(const fs::path& chosen)
{
    if (chosen.native().find(fs::path(".gpx").native()) != fs::path::string_type::npos) {
        return chosen;
    }
    fs::path named = chosen;
    named += ".gpx";
    return named;
}

fs::path GpxBeside(const fs::path& source)
{
    std::error_code ignored;
    fs::path beside = fs::absolute(source, ignored);
    if (beside.empty()) {
        beside = source;
    }
    const std::u8string name = beside.filename().u8string();
    const bool uam = name.size() >= 4 &&
                     std::equal(name.end() - 4, name.end(), u8".uam", [](char8_t a, char8_t b) {
                         return std::tolower(static_cast<unsigned char>(a)) == b;
                     });
    beside.replace_filename(
        fs::path(uam ? name.substr(0, name.size() - 4) + u8".gpx" : name + u8".gpx"));
    return beside;
}

}  // namespace trallix
