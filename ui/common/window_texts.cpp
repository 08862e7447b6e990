/*
 * Builds the captions, status lines, questions and notices a window shows, as strings returned to
 * the caller; nothing here draws or stores them. Most functions look up a message with Translate
 * or TranslatePlural and fill it through Format with a file's bare name and counts already turned
 * into text by Number. The longer lines are made from shorter ones, with optional parts appended
 * after "; ". UseWindowLanguage sets the message language and digit grouping, so it has to run
 * before the texts that should follow them are built.
 */
#include "window_texts.h"

#include "app/app_identity.h"
#include "app/messages.h"
#include "platform/files.h"
#include "platform/messages.h"

namespace trallix {

namespace {

// Gives the last component alone, so texts stay short and show no folders; a path ending in a
// separator has no filename and gives an empty string.
std::string NameOf(const std::filesystem::path& file)
{
    return platform::PathToUtf8(file.filename());
}

// Percent-encodes all but the characters a URL never needs to encode.
std::string PercentEncoded(std::string_view text)
{
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Plain char may be signed: without the cast a byte from 0x80 up could be negative, and
        // the shift below would index kHex out of range.
        const auto byte = static_cast<unsigned char>(c);
        // The ranges are spelled out because std::isalnum depends on the locale and could let
        // other bytes through.
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            // Works on bytes, not characters: a space (0x20) becomes "%20", and "ą", two bytes in
            // UTF-8, becomes "%C4%85".
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace

void UseWindowLanguage()
{
    platform::UseMessageLanguage("pl");
    // The no-break space keeps a grouped number from being split at a line end. "\3" is a byte of
    // value three, a group size, not the digit '3'.
    SetDigitGrouping("\u00A0", "\3");
}

std::string WindowCaption()
{
    return std::string(kApplicationTitle) + "  " + kMakerNotice;
}

// Fixed Polish text that does not pass through Translate, so the message language has no effect on
// it.
std::string EmailTooltip()
{
    return std::string("Napisz do mnie: ") + kContactAddress;
}

std::string MailtoLink()
{
    // Only the subject is encoded; the address goes in as it stands and must already be valid in a
    // URL.
    return std::string("mailto:") + kContactAddress +
           "?subject=" + PercentEncoded(kApplicationTitle);
}

std::string ChosenFileLine(const std::filesystem::path& source, std::uint64_t waypoints)
{
    // TRANSLATORS: the file chosen and how many waypoints its header counts.
    return Format(TranslatePlural("Chosen file: %s (%s waypoint)", "Chosen file: %s (%s waypoints)",
                                  waypoints),
                  NameOf(source).c_str(), Number(waypoints).c_str());
}

std::string CancelledLine()
{
    return Translate("Cancelled: nothing was saved.");
}

std::string UnreadableSourceNotice()
{
    return Translate("This file cannot be read.");
}

std::string NoMailProgramNotice()
{
    // Ends with a colon because the address itself is not part of this text; the caller has to
    // show it beneath.
    return Translate("No mail program opened the link. Write to this address:");
}

std::string SavedLine(const std::filesystem::path& output, std::uint64_t waypoints)
{
    // TRANSLATORS: the file saved and how many waypoints it holds.
    return Format(TranslatePlural("Saved %s: %s waypoint", "Saved %s: %s waypoints", waypoints),
                  NameOf(output).c_str(), Number(waypoints).c_str());
}

std::string SavedLineWithWarnings(const std::filesystem::path& output, std::uint64_t waypoints,
                                  const std::vector<Reason>& warnings, std::string_view choices)
{
    // The choices are joined with no separator, so they must bring their own leading space, as
    // ChoicesNote's result does, or be empty.
    std::string line = SavedLine(output, waypoints) + std::string(choices);
    for (const Reason& warning : warnings) {
        line += "; " + Describe(warning);
    }
    return line;
}

std::string ChoiceCaption(WindowChoice choice)
{
    return choice == WindowChoice::Utf8Texts ? Translate("Keep Polish letters (UTF-8)")
                                             : Translate("Point names from labels");
}

std::string ChoicesNote(bool utf8Texts, bool labelNames)
{
    // Both choices together have a message of their own, so this test must come before the single
    // ones. The leading space stays outside the messages, where a translation cannot lose it.
    if (utf8Texts && labelNames) {
        // TRANSLATORS: after the saved line's count, the window's choices the
        // file was written with; keep them short, the line is narrow.
        return std::string(" ") + Translate("(UTF-8, names from labels)");
    }
    if (utf8Texts) {
        return std::string(" ") + Translate("(UTF-8)");
    }
    if (labelNames) {
        return std::string(" ") + Translate("(names from labels)");
    }
    return {};
}

std::string ChoiceNotSavedNotice()
{
    return Translate("The choice holds until the window closes: it could not be saved.");
}

std::string ReplaceQuestion(const std::filesystem::path& target)
{
    // The temporary strings behind c_str() live until the end of the full expression, here and in
    // the similar calls, so Format can read them during the call.
    return Format(Translate("%s already exists.\nDo you want to replace it?"),
                  NameOf(target).c_str());
}

std::string ProgressText(const std::filesystem::path& source)
{
    return Format(Translate("Converting %s…"), NameOf(source).c_str());
}

std::string ReplaceFilesQuestion(std::uint64_t existing)
{
    // The count is passed twice: as a number to pick the plural form, and as text to fill %s.
    return Format(
        TranslatePlural("%s file already exists.\nDo you want to replace it?",
                        "%s files already exist.\nDo you want to replace them?", existing),
        Number(existing).c_str());
}

std::string FilesProgressText(const std::filesystem::path& source, std::uint64_t place,
                              std::uint64_t files)
{
    // TRANSLATORS: the file converted now, and its place among the files dropped.
    return Format(Translate("Converting %s (%s of %s)…"), NameOf(source).c_str(),
                  Number(place).c_str(), Number(files).c_str());
}

std::string FilesSavedLine(const FilesSummary& summary)
{
    // Skipped files do not prevent the plain cancelled line: with 2 skipped and none saved or
    // failed, a cancelled run reads the same as one with none skipped.
    if (summary.saved == 0 && summary.failed == 0 && summary.cancelled) {
        return CancelledLine();
    }
    // The line holds two counts that each need their own plural form, and one lookup picks by one
    // number only. So the waypoints are worded first and put in whole: 2 files, 15 waypoints, 1
    // failure and a cancel give "Saved 2 files: 15 waypoints; 1 file failed; the rest cancelled"
    // in the English wording.
    const std::string waypoints =
        Format(TranslatePlural("%s waypoint", "%s waypoints", summary.waypoints),
               Number(summary.waypoints).c_str());
    // TRANSLATORS: how many files were saved, then "N waypoints" in all.
    std::string line =
        Format(TranslatePlural("Saved %s file: %s", "Saved %s files: %s", summary.saved),
               Number(summary.saved).c_str(), waypoints.c_str());
    if (summary.failed > 0) {
        line += "; " + Format(TranslatePlural("%s file failed", "%s files failed", summary.failed),
                              Number(summary.failed).c_str());
    }
    if (summary.skipped > 0) {
        line +=
            "; " + Format(TranslatePlural("%s file skipped", "%s files skipped", summary.skipped),
                          Number(summary.skipped).c_str());
    }
    if (summary.cancelled) {
        line += "; ";
        line += Translate("the rest cancelled");
    }
    return line;
}

std::string FailedFilesNotice(std::uint64_t failed)
{
    return Format(TranslatePlural("%s file could not be converted:",
                                  "%s files could not be converted:", failed),
                  Number(failed).c_str());
}

std::string RoutesOrTracksQuestion(const std::filesystem::path& source, std::uint64_t routePoints,
                                   std::uint64_t trackPoints)
{
    // Writing the counts after "route points:" and "track points:" avoids plural forms, so one
    // message serves whatever the two numbers are.
    return Format(Translate("%s holds no waypoints, only routes or tracks (route points: %s, "
                            "track points: %s).\nTake their points as waypoints?"),
                  NameOf(source).c_str(), Number(routePoints).c_str(), Number(trackPoints).c_str());
}

std::string RoutesOrTracksFilesQuestion(std::uint64_t files)
{
    return Format(TranslatePlural("%s file holds no waypoints, only routes or tracks.\n"
                                  "Take their points as waypoints?",
                                  "%s files hold no waypoints, only routes or tracks.\n"
                                  "Take their points as waypoints?",
                                  files),
                  Number(files).c_str());
}

std::string NoticeDetail(const std::filesystem::path& file, std::string_view reason)
{
    // A string_view need not end in a null character, so it is copied to a string before c_str()
    // is taken.
    const std::string why(reason);
    // TRANSLATORS: under a notice: the file concerned, and why.
    return Format(Translate("%s: %s"), NameOf(file).c_str(), why.c_str());
}

// Unlike NoticeDetail, this shows the place whole: it is ready text and is not cut down to a file
// name.
std::string ChoiceNotSavedDetail(const std::string& place, std::string_view reason)
{
    const std::string why(reason);
    return Format(Translate("%s: %s"), place.c_str(), why.c_str());
}

}  // namespace trallix
