#include "test_platform.h"

#include <clocale>
#include <cstdlib>

namespace trallix::testkit {

const bool kPosix = false;
const std::filesystem::path kNullDevice = "NUL";

// The C++ library of mingw-w64 knows no named locales, so only the C
// runtime's is set.
bool UseDecimalCommaLocale(std::locale& /*savedGlobal*/)
{
    return std::setlocale(LC_ALL, "Polish_Poland.1250") != nullptr;
}

std::optional<char32_t> SystemWindows1250(unsigned char /*byte*/)
{
    return std::nullopt;
}

std::optional<std::array<std::int32_t, 256>> SystemSingleByteEncoding(const std::string& /*name*/)
{
    return std::nullopt;
}

FileSizeLimit::FileSizeLimit(std::uint64_t /*bytes*/) {}

FileSizeLimit::~FileSizeLimit() = default;

bool GiveAway(const std::filesystem::path& /*path*/)
{
    return false;
}

std::pair<unsigned, unsigned> OwnerOf(const std::filesystem::path& /*path*/)
{
    return {};
}

void ClearEnvironment(const char* name)
{
    ::_putenv_s(name, "");
}

}  // namespace trallix::testkit
