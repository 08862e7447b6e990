// libFuzzer target: arbitrary bytes through the whole conversion in memory
// (reader, blocks on the worker pool, coordinates, texts, names, document). A ConversionError is a
// proper answer to a bad file; any other exception, a crash, a sanitizer
// report or a broken invariant is a finding.
#include "fuzz_check.h"
#include "io/conversion_error.h"
#include "run/run.h"
#include "run/uam_to_gpx.h"
#include "text/windows1250.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

using trallix::kUamHeaderSize;
using trallix::kUamRecordSize;

using trallix::fuzz::Check;
using trallix::fuzz::Fail;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        if (trallix::DecodeUtf8(text, at) == trallix::kBadUtf8 && at - start == 1) {
            return false;
        }
    }
    return true;
}

// Character data as XML needs it: no markup characters, "&" only as one of
// the three escapes the names use, no control characters.
bool IsSafeCharacterData(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>') {
            return false;
        }
        if (c == '&') {
            const std::string_view rest = text.substr(i);
            if (!rest.starts_with("&lt;") && !rest.starts_with("&gt;") &&
                !rest.starts_with("&amp;")) {
                return false;
            }
        }
    }
    return true;
}

// The value between an opening and a closing tag that make up the whole line.
bool ValueOf(std::string_view line, std::string_view open, std::string_view close,
             std::string_view& value)
{
    if (!line.starts_with(open) || !line.ends_with(close) ||
        line.size() < open.size() + close.size()) {
        return false;
    }
    value = line.substr(open.size(), line.size() - open.size() - close.size());
    return true;
}

void CheckDocument(std::string_view text, std::uint32_t recordCount)
{
    Check(IsValidUtf8(text), "document is valid UTF-8");
    Check(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<gpx "),
          "document starts with the XML declaration and gpx");
    Check(text.ends_with("</extensions>\r\n</gpx>\r\n"), "document ends with </gpx> CR LF");

    std::size_t lines = 0;
    std::size_t waypoints = 0;
    std::unordered_set<std::string_view> names;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        Check(end != std::string_view::npos, "every line ends with CR LF");
        const std::string_view line = text.substr(at, end - at);
        Check(
            line.find('\n') == std::string_view::npos && line.find('\r') == std::string_view::npos,
            "no bare CR or LF");
        std::string_view value;
        if (line.starts_with("<name>")) {
            Check(ValueOf(line, "<name>", "</name>", value), "name line shape");
            Check(IsSafeCharacterData(value), "name is safe character data");
            Check(value.size() >= 4, "name ends in a running number of four digits or more");
            Check(names.insert(value).second, "names are unique");
            ++waypoints;
        } else if (ValueOf(line, "<desc>", "</desc>", value) ||
                   ValueOf(line, "<type>", "</type>", value) ||
                   ValueOf(line, "<label_text>", "</label_text>", value)) {
            for (const char c : value) {
                const auto u = static_cast<unsigned char>(c);
                Check(u >= 0x20 && u < 0x7F && c != '<' && c != '>' && c != '&',
                      "plain texts are printable ASCII without markup");
            }
        }
        ++lines;
        at = end + 2;
    }
    Check(waypoints == recordCount, "one waypoint per record");
    Check(lines == 5 + 11 * static_cast<std::size_t>(recordCount), "5 lines plus 11 per waypoint");
}

// Blocks of a few records, so that small inputs already run as several
// blocks on the worker pool.
constexpr std::uint32_t kFuzzBlockRecords = 6;
constexpr std::uint32_t kUnlimitedBlock = 0xFFFFFF;

// The whole conversion of the bytes as a file of known size (checked before
// converting) or as a stream (checked at its end).
std::string Convert(std::span<const unsigned char> bytes, bool sizeKnown,
                    std::uint32_t blockRecords, std::uint32_t& recordCount)
{
    trallix::UamReader reader(std::make_unique<trallix::MemorySource>(bytes, sizeKnown));
    const trallix::UamHeader header = reader.ReadUamHeader();
    if (!header.SignatureMatches) {
        throw std::invalid_argument("no signature");
    }
    recordCount = header.RecordCount;
    reader.CheckRecordsPresent();
    std::string gpx;
    trallix::ConvertRecords(
        reader, header.RecordCount, trallix::ConversionOptions{blockRecords},
        [&gpx](std::string_view piece) { gpx += piece; },
        [](std::uint64_t, std::uint64_t) { return true; });
    return gpx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const unsigned char> bytes(data, size);
    const auto byteAt = [&](std::size_t i) -> std::uint32_t { return i < size ? data[i] : 0; };
    const std::uint32_t claimed = byteAt(4) | byteAt(5) << 8U | byteAt(6) << 16U;
    const bool complete =
        claimed == 0 ||
        kUamHeaderSize + static_cast<std::uint64_t>(kUamRecordSize) * claimed <= size;
    const bool signature =
        size >= 4 && data[0] == 0xBB && data[1] == 0x22 && data[2] == 0xD5 && data[3] == 0x3F;
    std::uint32_t recordCount = 0;
    try {
        const std::string document = Convert(bytes, true, kFuzzBlockRecords, recordCount);
        Check(signature, "only a file with the signature converts");
        Check(recordCount == claimed, "count matches the header");
        Check(complete, "a document only when every claimed record is there");
        CheckDocument(document, recordCount);

        // As a stream in one block on this thread: the same text.
        Check(Convert(bytes, false, kUnlimitedBlock, recordCount) == document,
              "a stream in one block gives the same text as blocks on the pool");
    } catch (const std::invalid_argument&) {
        Check(!signature, "only a missing signature is a wrong format");
    } catch (const trallix::ConversionError& error) {
        Check(error.kind() == trallix::ConversionError::Kind::ShortFile && !complete,
              "memory data fails only by being short");
        const std::string_view reason = error.what();
        Check(reason.starts_with("file ends inside record ") ||
                  reason.starts_with("file ends before record "),
              "short-file reason names the record");
        // The stream finds the same fault at its end.
        try {
            Convert(bytes, false, kFuzzBlockRecords, recordCount);
            Fail("a short stream converted");
        } catch (const trallix::ConversionError& streamed) {
            Check(std::string_view(streamed.what()) == reason, "a stream names the same record");
        }
    }
    return 0;
}
