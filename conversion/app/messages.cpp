#include "app/messages.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <libintl.h>
#include <limits>

namespace trallix {

void StartMessages(const std::filesystem::path& localeDirectory)
{
    std::setlocale(LC_ALL, "");
    // Numbers in machine-read lines and in the GPX stay as C writes them.
    std::setlocale(LC_NUMERIC, "C");
    const std::u8string directory = localeDirectory.u8string();
    bindtextdomain(kTextDomain, reinterpret_cast<const char*>(directory.c_str()));
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* Translate(const char* text)
{
    return dgettext(kTextDomain, text);
}

const char* TranslatePlural(const char* one, const char* many, std::uint64_t count)
{
    // gettext's count is an unsigned long, 32 bits on Windows; beyond that a
    // language's rule for the largest count it takes serves.
    const auto n = static_cast<unsigned long>(
        count > std::numeric_limits<unsigned long>::max() ? std::numeric_limits<unsigned long>::max()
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

}  // namespace trallix
