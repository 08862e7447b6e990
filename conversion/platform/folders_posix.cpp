/*
 * Answers from the environment and the file system anew at each call, keeping nothing between
 * calls. The documents lookup starts from HOME, reads user-dirs.dirs in the config folder, and
 * falls back to the home folder when no entry there names an existing folder.
 */
#include "platform/folders.h"
#include "platform/posix_internal.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace trallix::platform {

namespace posix {

std::filesystem::path AbsoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    // A relative or empty value counts as unset, so the result never depends on the current
    // folder.
    return value != nullptr && *value == '/' ? std::filesystem::path(value)
                                             : std::filesystem::path();
}

std::filesystem::path UserConfigFolder()
{
    std::filesystem::path config = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::filesystem::path home = AbsoluteFromEnvironment("HOME");
        if (!home.empty()) {
            config = home / ".config";
        }
    }
    return config;
}

}  // namespace posix

namespace {

// XDG_DOCUMENTS_DIR="$HOME/…" or an absolute path, as xdg-user-dirs writes it.
std::filesystem::path DocumentsEntry(const std::filesystem::path& userDirs,
                                     const std::filesystem::path& home)
{
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
    constexpr std::string_view kHome = "$HOME";
    std::ifstream file(userDirs);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.starts_with(kKey) || !line.ends_with('"')) {
            continue;
        }
        // For "$HOME/Docs" in quotes the line has 30 characters: 30 - 19 - 1 leaves the 10 between
        // the quotes.
        std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
        if (value.starts_with(kHome)) {
            std::string rest = value.substr(kHome.size());
            // Joining a path that starts with a slash would discard home, so "/Docs" becomes
            // "Docs" first.
            while (rest.starts_with('/')) {
                rest.erase(0, 1);
            }
            return rest.empty() ? home : home / rest;
        }
        if (value.starts_with('/')) {
            return value;
        }
    }
    return {};
}

}  // namespace

bool FolderTakesNewFiles(const std::filesystem::path& folder)
{
    std::error_code error;
    // Making an entry takes both write and search permission on the folder; a missing folder gives
    // false, not an exception.
    return std::filesystem::is_directory(folder, error) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path DocumentsFolder()
{
    const std::filesystem::path home = posix::AbsoluteFromEnvironment("HOME");
    if (home.empty()) {
        return {};
    }
    const std::filesystem::path documents =
        DocumentsEntry(posix::UserConfigFolder() / "user-dirs.dirs", home);
    std::error_code error;
    return !documents.empty() && std::filesystem::is_directory(documents, error) ? documents : home;
}

}  // namespace trallix::platform
