#pragma once

#include "grid/coordinate_text.h"
#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "io/output_file.h"
#include "platform/platform.h"
#include "text/waypoint_text.h"

#include <array>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <locale>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

// What the tests cannot do alike on every system is chosen here alone.
#ifdef _WIN32
// Skips a test of what only POSIX systems have, saying what it is.
#define TRALLIX_POSIX_ONLY(what) GTEST_SKIP() << "POSIX only: " << (what)
#else
#define TRALLIX_POSIX_ONLY(what) static_cast<void>(what)
#endif

namespace trallix::testkit {

#ifdef _WIN32
// Making one needs a privilege that a user rarely has on Windows.
inline constexpr bool kSymbolicLinks = false;
// A device that takes any bytes: an output that is a stream, not a file.
inline const std::filesystem::path kNullDevice = "NUL";
#else
inline constexpr bool kSymbolicLinks = true;
inline const std::filesystem::path kNullDevice = "/dev/null";
#endif

// A locale whose decimal separator is a comma, for the process while it lives.
// The C++ library of mingw-w64 knows no named locales, so there only the C
// runtime's is set.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
#ifdef _WIN32
        active_ = std::setlocale(LC_ALL, "Polish_Poland.1250") != nullptr;
#else
        active_ = std::setlocale(LC_ALL, "pl_PL.UTF-8") != nullptr;
        if (active_) {
            savedGlobal_ = std::locale::global(std::locale("pl_PL.UTF-8"));
        }
#endif
    }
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
    bool active_ = false;
};

// The system's own reading of one Windows-1250 byte (glibc's iconv);
// nothing where it defines none.
inline std::optional<char32_t> SystemWindows1250(unsigned char byte)
{
#ifdef _WIN32
    (void)byte;
    return std::nullopt;
#else
    iconv_t converter = iconv_open("UTF-32LE", "CP1250");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open fails with (iconv_t)-1
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv knows no CP1250");
    }
    char in = static_cast<char>(byte);
    std::array<unsigned char, 4> out{};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t inLeft = 1;
    std::size_t outLeft = out.size();
    const bool converted =
        iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!converted) {
        return std::nullopt;
    }
    return static_cast<char32_t>(out[0] | out[1] << 8U | out[2] << 16U | out[3] << 24U);
#endif
}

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

// The fixed start and end of every document this program writes.
inline const std::string kGpxHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" "
    "creator=\"Trallix 0.2 Beta, (c) 2026 Trallix\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
    "http://www.topografix.com/GPX/1/1/gpx.xsd "
    "http://www.topografix.com/GPX/gpx_style/0/2 "
    "http://www.topografix.com/GPX/gpx_style/0/2/gpx_style.xsd "
    "http://www.topografix.com/GPX/gpx_overlay/0/3 "
    "http://www.topografix.com/GPX/gpx_overlay/0/3/gpx_overlay.xsd\">\r\n";
inline const std::string kGpxFooter = "<extensions>\r\n</extensions>\r\n</gpx>\r\n";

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
    output.Commit();
    return output.Path();
}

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
