#pragma once

#include "app/app_version.h"
#include "app/messages.h"
#include "grid/coordinate_text.h"
#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "io/output_file.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "run/run.h"
#include "test_platform.h"
#include "text/waypoint_text.h"

#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trallix::testkit {

// A locale whose decimal separator is a comma, for the process while it lives.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() : active_(UseDecimalCommaLocale(savedGlobal_)) {}
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
    ~DecimalCommaLocale()
    {
        std::locale::global(savedGlobal_);
        std::setlocale(LC_ALL, savedC_.c_str());
    }
    // False where the system does not have the locale.
    bool Active() const
    {
        return active_;
    }

private:
    std::string savedC_ = std::setlocale(LC_ALL, nullptr);
    std::locale savedGlobal_;
    bool active_;
};

// A fresh folder under the system's temporary folder, removed with all it holds.
class TempDir {
public:
    TempDir()
    {
        std::random_device seed;
        std::minstd_rand numbers(seed());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = base / ("trallix-test." + std::to_string(numbers() % 1000000000U));
            // Only a folder this call made is ours.
            if (std::filesystem::create_directory(path_)) {
                return;
            }
        }
        throw std::runtime_error("no fresh temporary folder");
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // The names in the folder, to see that nothing was left behind.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(platform::PathToUtf8(entry.path().filename()));
        }
        return names;
    }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + platform::PathToUtf8(path));
    }
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a folder holds, by relative path: kind, bytes or link target,
// permission bits and (POSIX) owner.
struct Entry {
    char kind = '?';
    std::string content;
    std::filesystem::perms perms = std::filesystem::perms::none;
    std::pair<unsigned, unsigned> owner;  // user and group
};
using Snapshot = std::map<std::string, Entry>;

inline Snapshot Take(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    Snapshot snapshot;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = item.symlink_status();
        Entry entry;
        entry.perms = status.permissions();
        if (fs::is_symlink(status)) {
            entry.kind = 'l';
            entry.content = fs::read_symlink(item.path()).string();
        } else if (fs::is_directory(status)) {
            entry.kind = 'd';
        } else {
            entry.kind = 'f';
            entry.content = ReadFile(item.path());
        }
        entry.owner = OwnerOf(item.path());
        snapshot[item.path().lexically_relative(root).generic_string()] = entry;
    }
    return snapshot;
}

// "added a", "removed b", "changed c" (its bytes or kind), "permissions of
// c", "owner of c", one a line, in path order.
inline std::string Changes(const Snapshot& before, const Snapshot& after)
{
    std::string changes;
    for (const auto& [path, entry] : before) {
        const auto found = after.find(path);
        if (found == after.end()) {
            changes += "removed " + path + "\n";
            continue;
        }
        if (found->second.kind != entry.kind || found->second.content != entry.content) {
            changes += "changed " + path + "\n";
        }
        if (found->second.perms != entry.perms) {
            changes += "permissions of " + path + "\n";
        }
        if (found->second.owner != entry.owner) {
            changes += "owner of " + path + "\n";
        }
    }
    for (const auto& [path, entry] : after) {
        if (!before.contains(path)) {
            changes += "added " + path + "\n";
        }
    }
    return changes;
}

// The front end's services as a test gives them: the output chosen
// beforehand, and a record of what the run asked.
class FakeServices : public RunServices {
public:
    explicit FakeServices(std::optional<OutputTarget> answer) : answer_(std::move(answer)) {}
    void ShowNotice(std::string_view text, const std::filesystem::path& /*file*/,
                    std::string_view reason) override
    {
        notices.emplace_back(text);
        reasons.emplace_back(reason);
    }
    void DisableConvert() override { ++disabled; }
    std::optional<OutputTarget> AskOutputPath() override
    {
        ++asked;
        return answer_;
    }
    bool ReportProgress(std::uint64_t done, std::uint64_t total) override
    {
        progress.emplace_back(done, total);
        return onProgress ? onProgress(done, total) : true;
    }

    std::vector<std::string> notices;
    std::vector<std::string> reasons;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    int disabled = 0;
    int asked = 0;
    // Answers each report of progress; false stops the run. Nothing: go on.
    std::function<bool(std::uint64_t, std::uint64_t)> onProgress;

private:
    std::optional<OutputTarget> answer_;
};

// The fixed start and end of every document this program writes.
inline const std::string kGpxHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" "
    "creator=\"Trallix " TRALLIX_VERSION " Beta, (c) 2026 Trallix\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
    "http://www.topografix.com/GPX/1/1/gpx.xsd "
    "http://www.topografix.com/GPX/gpx_style/0/2 "
    "http://www.topografix.com/GPX/gpx_style/0/2/gpx_style.xsd "
    "http://www.topografix.com/GPX/gpx_overlay/0/3 "
    "http://www.topografix.com/GPX/gpx_overlay/0/3/gpx_overlay.xsd\">\r\n";
inline const std::string kGpxFooter = "<extensions>\r\n</extensions>\r\n</gpx>\r\n";

// The reason of the ConversionError that `run` throws, or "no failure".
inline std::string ReasonOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const ConversionError& error) {
        return error.what();
    }
    return "no failure";
}

// A small output saved as a run saves one: written in pieces, then committed.
inline constexpr std::string_view kSavedBytes = "<gpx>\r\n</gpx>\r\n";
inline std::filesystem::path Save(const std::filesystem::path& target,
                                  const std::optional<platform::FileIdentity>& input = std::nullopt)
{
    OutputFile output(target, input);
    output.Write(kSavedBytes.substr(0, 5));
    output.Write(kSavedBytes.substr(5));
    if (const std::optional<Reason> warning = output.Commit()) {
        throw std::runtime_error("saved with a warning: " + Describe(*warning));
    }
    return output.Path();
}

// Reasons as the user reads them, for comparing.
inline std::vector<std::string> Described(const std::vector<Reason>& reasons)
{
    std::vector<std::string> texts;
    texts.reserve(reasons.size());
    for (const Reason& reason : reasons) {
        texts.push_back(Describe(reason));
    }
    return texts;
}

// While it lives, messages come in Polish from the build tree's catalogue
// (TRALLIX_LOCALEDIR, set for the tests), as in the window; after it, in the
// source's English, as under the C locale the tests start in.
class PolishMessages {
public:
    PolishMessages()
    {
        platform::StartMessages();
        platform::UseMessageLanguage("pl");
        SetDigitGrouping("\u00A0", "\3");
    }
    ~PolishMessages()
    {
        ClearEnvironment("LANGUAGE");
        std::setlocale(LC_ALL, "C");
        SetDigitGrouping("", "");
    }
    PolishMessages(const PolishMessages&) = delete;
    PolishMessages& operator=(const PolishMessages&) = delete;
};

// The texts the core writes into its buffers, as strings for comparing.
inline std::string CoordinateText(double degrees)
{
    std::array<char, kCoordinateTextCapacity> buffer{};
    return {buffer.data(), FormatCoordinate(degrees, buffer.data())};
}

inline std::string WrittenText(std::string_view text, char* (*writer)(std::string_view, char*))
{
    // Exactly the room the writers may take, so that ASan sees any step past it.
    auto room = std::make_unique_for_overwrite<char[]>(kMaxTextGrowth * text.size() + 1);
    return {room.get(), writer(text, room.get())};
}

inline std::string PlainTextOf(std::string_view text)
{
    return WrittenText(text, PlainText);
}

inline std::string Utf8TextOf(std::string_view text)
{
    return WrittenText(text, AppendUtf8Text);
}

}  // namespace trallix::testkit
