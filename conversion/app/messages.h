#pragma once

// Texts a user reads and the program's own design does not fix come from the
// gettext catalogue of the text domain "trallix": English in the source, each
// language in po/LANG.po. Mark a text where it is written:
//   Translate("cannot read")                       translated here
//   TranslatePlural("%s waypoint", "%s waypoints", n)
//   TranslateIn("context", "...")                 the same English, translated apart
//   N_("...")                                      only collected, translated later
// and fill its places with Format. The source writes plain directives (%s),
// which the compiler checks; a translation may number them (%2$s ... %1$s) to
// reorder them, which msgfmt --check checks.

#include <cstdint>
#include <filesystem>
#include <string>

#define N_(text) text

// Format's directives are checked as the GNU C library reads them; clang
// knows that dialect only by the name printf.
#if defined(__clang__)
#define TRALLIX_PRINTF_LIKE [[gnu::format(printf, 1, 2)]]
#else
#define TRALLIX_PRINTF_LIKE [[gnu::format(gnu_printf, 1, 2)]]
#endif

namespace trallix {

inline constexpr const char* kTextDomain = "trallix";

// Takes the language from the user's settings, as gettext does: LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG here, the user's language on Windows. Front ends
// call platform::StartMessages, which also binds the catalogue.
void TakeUserLanguage();

[[gnu::format_arg(1)]] const char* Translate(const char* text);
// The same English said in another context, translated apart (pgettext).
[[gnu::format_arg(2)]] const char* TranslateIn(const char* context, const char* text);
[[gnu::format_arg(1)]] [[gnu::format_arg(2)]] const char* TranslatePlural(const char* one,
                                                                          const char* many,
                                                                          std::uint64_t count);

// printf into a string; a translation's numbered directives (%1$s) work on
// every system.
TRALLIX_PRINTF_LIKE std::string Format(const char* format, ...);

// A count for a message a person reads, its digits grouped the way the
// messages' language groups them ("12 345" in Polish; none under C). Never
// for a file name or a line a program reads.
std::string Number(std::uint64_t count);

// How Number groups: the separator in UTF-8 and the sizes of the groups from
// the right, as localeconv() gives them. TakeUserLanguage takes them from the
// user's LC_NUMERIC; a front end that speaks one language sets its own.
void SetDigitGrouping(std::string separator, std::string grouping);

}  // namespace trallix
