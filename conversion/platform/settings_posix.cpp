// Settings as "name=0|1" lines in $XDG_CONFIG_HOME/trallix/trallix.conf
// (~/.config when unset), replaced whole through a temporary file so that a
// crash leaves the earlier file or the new one, never half of one.
#include "platform/files.h"
#include "platform/posix_internal.h"
#include "platform/replace.h"
#include "platform/settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trallix::platform {

namespace {

// Empty when neither the XDG folder nor a home is known.
std::filesystem::path SettingsFile()
{
    const std::filesystem::path config = posix::UserConfigFolder();
    return config.empty() ? config : config / "trallix" / "trallix.conf";
}

std::string_view Trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\r";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The line's value when it sets `name`.
std::optional<std::string_view> ValueFor(std::string_view line, std::string_view name)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || Trimmed(line.substr(0, equals)) != name) {
        return std::nullopt;
    }
    return Trimmed(line.substr(equals + 1));
}

std::vector<std::string> Lines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::optional<bool> ReadSetting(std::string_view name)
{
    const std::filesystem::path file = SettingsFile();
    if (file.empty()) {
        return std::nullopt;
    }
    // The last line wins, as when the file was edited by hand. Kept as text:
    // GCC takes an optional<bool> assigned in this loop for uninitialized.
    std::string last;
    for (const std::string& line : Lines(file)) {
        if (const auto text = ValueFor(line, name)) {
            last = *text;
        }
    }
    if (last != "0" && last != "1") {
        return std::nullopt;
    }
    return last == "1";
}

void WriteSetting(std::string_view name, bool value)
{
    const std::filesystem::path file = SettingsFile();
    if (file.empty()) {
        throw std::system_error(ENOENT, std::generic_category());
    }
    std::filesystem::create_directories(file.parent_path());
    const std::string setting = std::string(name) + "=" + (value ? "1" : "0");
    std::string text;
    bool written = false;
    // Other lines, the user's own included, stay as they were.
    for (const std::string& line : Lines(file)) {
        if (ValueFor(line, name)) {
            if (!written) {
                text += setting + "\n";
                written = true;
            }
            continue;
        }
        text += line + "\n";
    }
    if (!written) {
        text += setting + "\n";
    }
    WatchedTemporary temporary(file, File::Access::Everyone);
    temporary.Handle().WriteAll(text);
    // Once in place the choice holds; a flush that failed only risks it in a power cut.
    static_cast<void>(temporary.RenameOver(true));
}

std::string SettingsPlace()
{
    const std::filesystem::path file = SettingsFile();
    // Without a home nothing is kept; the place is named as the rules give it.
    return file.empty() ? "$XDG_CONFIG_HOME/trallix/trallix.conf" : PathToUtf8(file);
}

}  // namespace trallix::platform
