/*
 * Picks the direction of a conversion from a file's first bytes, with the name as fallback. The
 * path overload of ConvertsToUam gathers the head and passes it to the other overload, which asks
 * KindOfContent and turns to HasEnding only when the content is Unknown.
 */
#include "run/direction.h"

#include "io/byte_source.h"
#include "io/conversion_error.h"
#include "uam/uam_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace trallix {

namespace {

// `ending` in lower case; the name's in any case.
bool HasEnding(const std::filesystem::path& name, std::u8string_view ending)
{
    const std::u8string text = name.filename().u8string();
    // The size test comes first, or the subtraction would step before the start of a short name.
    // "A.GPX" matches ".gpx", and so does a file named just ".gpx".
    return text.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(),
                      text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char8_t want, char8_t c) {
                          return want == std::tolower(static_cast<unsigned char>(c));
                      });
}

}  // namespace

ContentKind KindOfContent(std::span<const unsigned char> head)
{
    if (head.size() >= kUamSignature.size() &&
        std::equal(kUamSignature.begin(), kUamSignature.end(), head.begin())) {
        return ContentKind::Uam;
    }
    // UTF-16 in either order: expat reads it, and only XML starts so.
    if (head.size() >= 2 &&
        ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
        return ContentKind::Xml;
    }
    // A UTF-8 mark and blanks are stepped over: EF BB BF 0D 0A 3C moves `at` to 3, then 5, and
    // finds '<'. An empty or all-blank head ends as Unknown.
    std::size_t at = 0;
    if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        at = 3;
    }
    while (at < head.size() &&
           (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) {
        ++at;
    }
    return at < head.size() && head[at] == '<' ? ContentKind::Xml : ContentKind::Unknown;
}

bool ConvertsToUam(std::span<const unsigned char> head, const std::filesystem::path& name)
{
    switch (KindOfContent(head)) {
        case ContentKind::Uam:
            return false;
        case ContentKind::Xml:
            return true;
        case ContentKind::Unknown:
            break;
    }
    return HasEnding(name, u8".gpx");
}

bool ConvertsToUam(const std::filesystem::path& path)
{
    std::array<unsigned char, kContentHeadBytes> head{};
    std::size_t got = 0;
    try {
        const std::unique_ptr<ByteSource> source = OpenFileSource(path);
        // Read may return less than asked, so it is repeated until the head is full or it returns
        // 0; `read` starts at 1 only to enter the loop.
        for (std::size_t read = 1; got < head.size() && read > 0; got += read) {
            read = source->Read(std::span(head).subspan(got));
        }
    } catch (const ConversionError&) {
        // Bytes read before the failure are dropped too, so the name alone decides.
        got = 0;
    }
    return ConvertsToUam(std::span(head).first(got), path);
}

}  // namespace trallix
