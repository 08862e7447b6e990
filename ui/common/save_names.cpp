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

bool HasUamEnding(const fs::path& path)
{
    const std::u8string name = path.filename().u8string();
    return name.size() >= 4 &&
           std::equal(name.end() - 4, name.end(), u8".uam", [](char8_t a, char8_t b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

fs::path GpxBeside(const fs::path& source)
{
    std::error_code ignored;
    fs::path beside = fs::absolute(source, ignored);
    if (beside.empty()) {
        beside = source;
    }
    const std::u8string name = beside.filename().u8string();
    beside.replace_filename(fs::path(
        HasUamEnding(beside) ? name.substr(0, name.size() - 4) + u8".gpx" : name + u8".gpx"));
    return beside;
}

SaveTarget ResolveSaveTarget(const fs::path& given)
{
    SaveTarget target{ApplyGpxExtension(given)};
    target.askBeforeReplacing = target.path != given && NameTaken(target.path);
    return target;
}

bool NameTaken(const fs::path& path)
{
    std::error_code error;
    const fs::file_type type = fs::symlink_status(path, error).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

fs::path LastSave::Offered(const fs::path& source) const
{
    return !saved_.empty() && source_ == source ? saved_ : GpxBeside(source);
}

void LastSave::Remember(const fs::path& source, const fs::path& saved)
{
    source_ = source;
    saved_ = saved;
}

}  // namespace trallix
