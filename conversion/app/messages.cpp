#include "app/messages.h"

#include <libintl.h>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace trallix {

namespace {

struct DigitGrouping {
    std::string separator;
    std::string grouping;
};

DigitGrouping& Grouping()
{
    static DigitGrouping grouping;
    return grouping;
}

bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0U) != 0x80U) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

void TakeUserLanguage()
{
    // Unqualified: on Windows libintl.h makes it libintl's own, which tells
    // gettext the language chosen.
    setlocale(LC_ALL, "");
    if (const std::lconv* numeric = std::localeconv(); numeric != nullptr) {
        std::string separator = numeric->thousands_sep;
        // Windows gives it in the ANSI code page, where a non-ASCII separator
        // is the no-break space of every Windows-125x page.
        if (!IsUtf8(separator)) {
            separator = "\u00A0";
        }
        SetDigitGrouping(std::move(separator), numeric->grouping);
    }
    // Numbers in machine-read lines and in the GPX stay as C writes them.
    setlocale(LC_NUMERIC, "C");
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    // The system's error texts (strerror) join ours in UTF-8 whatever the
    // locale's character set.
    bind_textdomain_codeset("libc", "UTF-8");
}

const char* Translate(const char* text)
{
    return dgettext(kTextDomain, text);
}

const char* TranslateIn(const char* context, const char* text)
{
    // gettext's own key for a text in a context: the two joined by EOT.
    const std::string key = std::string(context) + '\004' + text;
    const char* translated = dgettext(kTextDomain, key.c_str());
    return translated == key.c_str() ? text : translated;
}

const char* TranslatePlural(const char* one, const char* many, std::uint64_t count)
{
    // gettext's count is an unsigned long, 32 bits on Windows; beyond that a
    // language's rule for the largest count it takes serves.
    const auto n = static_cast<unsigned long>(count > std::numeric_limits<unsigned long>::max()
                                                  ? std::numeric_limits<unsigned long>::max()
                                                  : count);
    return dngettext(kTextDomain, one, many, n);
}

std::string Format(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int size = vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size) + 1);
        vsnprintf(text.data(), text.size(), format, arguments);
        text.resize(static_cast<std::size_t>(size));
    }
    va_end(arguments);
    return text;
}

void SetDigitGrouping(std::string separator, std::string grouping)
{
    Grouping() = {std::move(separator), std::move(grouping)};
}

std::string Number(std::uint64_t count)
{
    std::string grouped = std::to_string(count);
    const DigitGrouping& grouping = Grouping();
    if (grouping.separator.empty()) {
        return grouped;
    }
    // From the right: each size of `grouping` in turn, its last repeated; a
    // size of CHAR_MAX or below 1, or the end of `grouping`, ends the grouping.
    std::size_t ungrouped = grouped.size();  // the digits left of every separator
    for (std::size_t index = 0; index < grouping.grouping.size();) {
        const int size = static_cast<unsigned char>(grouping.grouping[index]);
        if (size <= 0 || size >= std::numeric_limits<char>::max() ||
            static_cast<std::size_t>(size) >= ungrouped) {
            break;
        }
        ungrouped -= static_cast<std::size_t>(size);
        grouped.insert(ungrouped, grouping.separator);
        if (index + 1 < grouping.grouping.size()) {
            ++index;
        }
    }
    return grouped;
}

}  // namespace trallix
