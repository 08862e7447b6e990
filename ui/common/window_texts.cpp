#include "window_texts.h"

#include "app/app_identity.h"
#include "platform/platform.h"

namespace trallix {

namespace {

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
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace

std::string WindowCaption()
{
    return std::string(kApplicationTitle) + "  " + kMakerNotice;
}

std::string EmailTooltip()
{
    return std::string("Napisz do mnie: ") + kContactAddress;
}

std::string MailtoLink()
{
    return std::string("mailto:") + kContactAddress +
           "?subject=" + PercentEncoded(kApplicationTitle);
}

std::string_view WaypointsWord(std::uint64_t count)
{
    if (count == 1) {
        return "punkt";
    }
    const std::uint64_t ones = count % 10;
    const std::uint64_t tens = count % 100;
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
        return "punkty";
    }
    return "punktów";
}

std::string ChosenFileLine(const std::filesystem::path& source)
{
    return "Wybrany plik: " + NameOf(source);
}

std::string SavedLine(const std::filesystem::path& output, std::uint64_t waypoints)
{
    return "Zapisano " + NameOf(output) + ": " + std::to_string(waypoints) + " " +
           std::string(WaypointsWord(waypoints));
}

std::string SavedLineWithWarnings(const std::filesystem::path& output, std::uint64_t waypoints,
                                  const std::vector<std::string>& warnings)
{
    std::string line = SavedLine(output, waypoints);
    for (const std::string& warning : warnings) {
        line += "; " + warning;
    }
    return line;
}

std::string ReplaceQuestion(const std::filesystem::path& target)
{
    return NameOf(target) + " już istnieje.\nCzy chcesz go zastąpić?";
}

std::string ProgressText(const std::filesystem::path& source)
{
    return "Konwersja pliku " + NameOf(source) + "…";
}

std::string NoticeDetail(const std::filesystem::path& file, std::string_view reason)
{
    return NameOf(file) + ": " + std::string(reason);
}

}  // namespace trallix
