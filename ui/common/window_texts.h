#pragma once

// What both windows say and where they say it: Polish texts in UTF-8 and the
// fixed layout, so that the Qt window and the Win32 one read alike. The fixed
// captions are written here; the lines below them come from the catalogue,
// which a window makes Polish with UseWindowLanguage.

#include "reason/reason.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trallix {

inline constexpr std::string_view kUamButtonCaption = "Plik *.UAM";
inline constexpr std::string_view kGpxButtonCaption = "Plik *.GPX";
inline constexpr std::string_view kEmailCaption = "e-mail";
inline constexpr std::string_view kCancelCaption = "Anuluj";
inline constexpr std::string_view kYesCaption = "Tak";
inline constexpr std::string_view kNoCaption = "Nie";

// A file dialog's filter: the name shown, and the pattern it stands for.
struct FileFilter {
    std::string_view name;
    std::string_view pattern;
};
inline constexpr FileFilter kUamFilter{"Pliki *.uam", "*.uam"};
inline constexpr FileFilter kGpxFilter{"Pliki *.gpx", "*.gpx"};
// Offered second, so that files named otherwise stay reachable.
inline constexpr FileFilter kAnyFileFilter{"Wszystkie pliki", "*"};

// The window speaks Polish whatever the session's language: its messages
// and its digit grouping. Call it after platform::StartMessages and before
// the first message is translated.
void UseWindowLanguage();

// The window's caption: the application title, two spaces, the maker's notice.
std::string WindowCaption();
std::string EmailTooltip();
// The contact link, the subject's spaces written as %20.
std::string MailtoLink();

// The lines the window shows in its free area: the file chosen, and what the
// last save wrote.
std::string ChosenFileLine(const std::filesystem::path& source, std::uint64_t waypoints);
std::string SavedLine(const std::filesystem::path& output, std::uint64_t waypoints);
// The saved line followed by the choices the run was made with (ChoicesNote),
// then what the run warned of.
std::string SavedLineWithWarnings(const std::filesystem::path& output, std::uint64_t waypoints,
                                  const std::vector<Reason>& warnings,
                                  std::string_view choices = {});

// The window's choices for its runs, offered in its menus.
enum class WindowChoice { Utf8Texts, LabelNames };
// A choice's menu item.
std::string ChoiceCaption(WindowChoice choice);
// Which choices a run was made with, to follow the saved line's count: empty
// when neither was.
std::string ChoicesNote(bool utf8Texts, bool labelNames);
// When a choice could not be kept for the next start.
std::string ChoiceNotSavedNotice();
// Under it: where the choices are kept, and why it failed.
std::string ChoiceNotSavedDetail(const std::string& place, std::string_view reason);

// After "Anuluj", in the saved line's place.
std::string CancelledLine();
// A notice's text for a chosen file that cannot be opened or read.
std::string UnreadableSourceNotice();
// When no mail program takes the link: the notice, and the address to copy.
std::string NoMailProgramNotice();

std::string ReplaceQuestion(const std::filesystem::path& target);
std::string ProgressText(const std::filesystem::path& source);

// Files dropped together: the one question for those whose outputs are
// there, the progress naming the file and its place among them, the
// summary line and the notice above the failures, one line each.
std::string ReplaceFilesQuestion(std::uint64_t existing);
std::string FilesProgressText(const std::filesystem::path& source, std::uint64_t place,
                              std::uint64_t files);
struct FilesSummary {
    std::uint64_t saved = 0;
    std::uint64_t waypoints = 0;  // in the files saved
    std::uint64_t failed = 0;
    std::uint64_t skipped = 0;  // kept by the question's "Nie"
    bool cancelled = false;     // "Anuluj" stopped the rest
};
std::string FilesSavedLine(const FilesSummary& summary);
std::string FailedFilesNotice(std::uint64_t failed);

// A GPX file with route or track points and no waypoint: whether to take those.
std::string RoutesOrTracksQuestion(const std::filesystem::path& source, std::uint64_t routePoints,
                                   std::uint64_t trackPoints);
// The same for several files dropped together.
std::string RoutesOrTracksFilesQuestion(std::uint64_t files);
// Under a notice's fixed text: the file concerned and why.
std::string NoticeDetail(const std::filesystem::path& file, std::string_view reason);

// Places and sizes in pixels at 96 dots per inch, from the window's top left;
// each window scales them for its screen.
struct FormRect {
    int left;
    int top;
    int width;
    int height;
};
inline constexpr int kFormWidth = 250;
inline constexpr int kFormHeight = 150;
inline constexpr FormRect kGpxRect{140, 63, 90, 25};
inline constexpr FormRect kUamRect{20, 63, 90, 25};
inline constexpr FormRect kEmailRect{213, 135, 34, 14};
// Above the drawing, and on the ground left of the link.
inline constexpr FormRect kChosenFileRect{6, 2, 238, 14};
inline constexpr FormRect kSavedLineRect{6, 135, 204, 14};

// Font heights the Windows way: negative for the pixel size of the
// characters, positive for the height of the character cell.
inline constexpr int kFormFontHeight = -11;
inline constexpr int kButtonFontHeight = 18;

// How long a run goes before its progress is shown.
inline constexpr int kProgressDelayMilliseconds = 500;

}  // namespace trallix
