#pragma once

// What both windows name a saved file by; the command line has its own rules.

#include <filesystem>

namespace trallix {

// ".gpx" is appended unless the path holds ".gpx" anywhere (case-sensitive).
std::filesystem::path ApplyGpxExtension(const std::filesystem::path& chosen);

// Whether the name ends in ".uam", in any case: what a dropped file must be.
bool HasUamEnding(const std::filesystem::path& path);
// Whether it ends in ".gpx", in any case: a dropped file converted back.
bool HasGpxEnding(const std::filesystem::path& path);

// ".uam" is appended unless the name ends in it, in any case.
std::filesystem::path ApplyUamExtension(const std::filesystem::path& chosen);

// The name the save dialog offers first: the UAM file's own, its ".uam"
// ending (in any case) made ".gpx", in the UAM file's folder.
std::filesystem::path GpxBeside(const std::filesystem::path& source);
// The same the way back: a GPX file's name, its ".gpx" ending made ".uam".
std::filesystem::path UamBeside(const std::filesystem::path& source);
// What a source converts into beside it: UamBeside where it converts to
// UAM, else GpxBeside.
std::filesystem::path OutputBeside(const std::filesystem::path& source, bool toUam);

// Where a name given in the save dialog is written. Where the dialog itself
// asks before replacing the name as given (Qt's), the window asks only when
// the ending added here names another file that is there.
struct SaveTarget {
    std::filesystem::path path;
    bool askBeforeReplacing = false;
};
SaveTarget ResolveSaveTarget(const std::filesystem::path& given);
// The same for a UAM file saved, by ApplyUamExtension.
SaveTarget ResolveUamSaveTarget(const std::filesystem::path& given);

// Whether anything is at the path, a link to nothing among it: what saving
// there would replace.
bool NameTaken(const std::filesystem::path& path);

// The name offered for the next save: the file last saved, while the same
// source is converted; else OutputBeside.
class LastSave {
public:
    std::filesystem::path Offered(const std::filesystem::path& source, bool toUam) const;
    void Remember(const std::filesystem::path& source, const std::filesystem::path& saved);

private:
    std::filesystem::path saved_;
    std::filesystem::path source_;
};

}  // namespace trallix
