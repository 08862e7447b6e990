#pragma once

// What both windows name a saved file by; the command line has its own rules.

#include <filesystem>

namespace trallix {

// ".gpx" is appended unless the path holds ".gpx" anywhere (case-sensitive).
std::filesystem::path ApplyGpxExtension(const std::filesystem::path& chosen);

// Whether the name ends in ".uam", in any case: what a dropped file must be.
bool HasUamEnding(const std::filesystem::path& path);

// The name the save dialog offers first: the UAM file's own, its ".uam"
// ending (in any case) made ".gpx", in the UAM file's folder.
std::filesystem::path GpxBeside(const std::filesystem::path& source);

// Where a name given in the save dialog is written. The dialog itself asks
// before replacing the name as given; when the ending added here names
// another file that is there, the window asks first.
struct SaveTarget {
    std::filesystem::path path;
    bool askBeforeReplacing = false;
};
SaveTarget ResolveSaveTarget(const std::filesystem::path& given);

// The name offered for the next save: the file last saved, while the same
// UAM file is chosen; else the name beside the UAM file.
class LastSave {
public:
    std::filesystem::path Offered(const std::filesystem::path& source) const;
    void Remember(const std::filesystem::path& source, const std::filesystem::path& saved);

private:
    std::filesystem::path saved_;
    std::filesystem::path source_;
};

}  // namespace trallix
