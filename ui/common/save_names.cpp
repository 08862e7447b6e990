/*
 * Works out the path a converted file is saved under. LastSave::Offered gives the name to start
 * from, a Resolve function then completes what the user gave and says whether an existing file
 * needs a question, and Remember keeps the result for the next offer. Nothing here writes to disk.
 */
#include "save_names.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace trallix {

namespace fs = std::filesystem;

fs::path ApplyGpxExtension(const fs::path& chosen)
{
    // "tour.gpx.old" is kept as it is, while "tour.GPX" becomes "tour.GPX.gpx".
    if (chosen.native().find(fs::path(".gpx").native()) != fs::path::string_type::npos) {
        return chosen;
    }
    fs::path named = chosen;
    named += ".gpx";
    return named;
}

namespace {

// `ending` is four lower-case characters.
bool HasEnding(const fs::path& path, const char8_t* ending)
{
    const std::u8string name = path.filename().u8string();
    return name.size() >= 4 &&
           std::equal(name.end() - 4, name.end(), ending, [](char8_t a, char8_t b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// `source` made absolute, its `from` ending (in any case) made `to`, or `to`
// appended where it has none.
fs::path Beside(const fs::path& source, const char8_t* from, const char8_t* to)
{
    std::error_code ignored;
    // With an error code a failure gives an empty path instead of an exception; the source then
    // serves as it is.
    fs::path beside = fs::absolute(source, ignored);
    if (beside.empty()) {
        beside = source;
    }
    const std::u8string name = beside.filename().u8string();
    // With ".uam" to ".gpx", "Trip.UAM" becomes "Trip.gpx" and "Trip.bin" becomes "Trip.bin.gpx".
    beside.replace_filename(
        fs::path(HasEnding(beside, from) ? name.substr(0, name.size() - 4) + to : name + to));
    return beside;
}

}  // namespace

bool HasUamEnding(const fs::path& path)
{
    return HasEnding(path, u8".uam");
}

bool HasGpxEnding(const fs::path& path)
{
    return HasEnding(path, u8".gpx");
}

fs::path ApplyUamExtension(const fs::path& chosen)
{
    if (HasUamEnding(chosen)) {
        return chosen;
    }
    fs::path named = chosen;
    named += ".uam";
    return named;
}

fs::path GpxBeside(const fs::path& source)
{
    return Beside(source, u8".uam", u8".gpx");
}

fs::path UamBeside(const fs::path& source)
{
    return Beside(source, u8".gpx", u8".uam");
}

fs::path OutputBeside(const fs::path& source, bool toUam)
{
    return toUam ? UamBeside(source) : GpxBeside(source);
}

SaveTarget ResolveSaveTarget(const fs::path& given)
{
    SaveTarget target{ApplyGpxExtension(given)};
    // Given "tour", the path is "tour.gpx" and is looked up; given "tour.gpx", nothing was added
    // and no question is due.
    target.askBeforeReplacing = target.path != given && NameTaken(target.path);
    return target;
}

SaveTarget ResolveUamSaveTarget(const fs::path& given)
{
    SaveTarget target{ApplyUamExtension(given)};
    target.askBeforeReplacing = target.path != given && NameTaken(target.path);
    return target;
}

bool NameTaken(const fs::path& path)
{
    std::error_code error;
    const fs::file_type type = fs::symlink_status(path, error).type();
    // A lookup that fails reports none and counts as free.
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

fs::path LastSave::Offered(const fs::path& source, bool toUam) const
{
    // One pair is held, so after another source is saved the first gets its default name again.
    return !saved_.empty() && source_ == source ? saved_ : OutputBeside(source, toUam);
}

void LastSave::Remember(const fs::path& source, const fs::path& saved)
{
    source_ = source;
    saved_ = saved;
}

}  // namespace trallix
