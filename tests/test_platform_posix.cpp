/*
 * Answers the tests' platform questions with POSIX calls and iconv. The two encoding readers
 * convert single bytes to UTF-32LE and put the code point together from the four bytes, as a
 * reference for the program's own tables. FileSizeLimit lowers a limit of the whole process and
 * puts it back on destruction, so nested objects must end in reverse order.
 */
#include "test_platform.h"

#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace trallix::testkit {

const bool kPosix = true;
const std::filesystem::path kNullDevice = "/dev/null";

bool UseDecimalCommaLocale(std::locale& savedGlobal)
{
    // Asked first because the std::locale constructor below throws on a name the system lacks; on
    // false, savedGlobal is left untouched.
    if (std::setlocale(LC_ALL, "pl_PL.UTF-8") == nullptr) {
        return false;
    }
    savedGlobal = std::locale::global(std::locale("pl_PL.UTF-8"));
    return true;
}

std::optional<char32_t> SystemWindows1250(unsigned char byte)
{
    // The byte order is named because plain "UTF-32" makes glibc write a byte order mark before
    // the character.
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
    // Lowest byte first: 0x9F converts to 7A 01 00 00, which gives 0x7A | 0x01 << 8 = 0x017A.
    return static_cast<char32_t>(out[0] | out[1] << 8U | out[2] << 16U | out[3] << 24U);
}

std::optional<std::array<std::int32_t, 256>> SystemSingleByteEncoding(const std::string& name)
{
    iconv_t converter = iconv_open("UTF-32LE", name.c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open fails with (iconv_t)-1
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv knows no " + name);
    }
    std::array<std::int32_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        // Null arguments return the converter to its initial state, so nothing held back or failed
        // for one byte reaches the next.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(byte);
        // Room for four characters, so that a byte giving more than one is measured below instead
        // of failing for lack of space.
        std::array<unsigned char, 16> out{};
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(out.data());
        std::size_t inLeft = 1;
        std::size_t outLeft = out.size();
        if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            table[byte] = -1;
            continue;
        }
        // CP1255 and CP1258 hold a letter back for a mark that may follow.
        iconv(converter, nullptr, nullptr, &outPtr, &outLeft);
        // Four bytes written mean exactly one character; none or several give -2, distinct from
        // the -1 of an undefined byte.
        table[byte] =
            out.size() - outLeft == 4
                ? static_cast<std::int32_t>(out[0] | out[1] << 8U | out[2] << 16U | out[3] << 24U)
                : -2;  // not one character: no table matches
    }
    iconv_close(converter);
    return table;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    saved_ = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    // Fails, leaving active_ false, when the size asked for is above the hard limit.
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    // Only the soft limit was lowered; the hard one stands as it was.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(saved_);
    setrlimit(RLIMIT_FSIZE, &limit);
}

bool GiveAway(const std::filesystem::path& path)
{
    // Without root the chown is not even tried.
    return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
}

std::pair<unsigned, unsigned> OwnerOf(const std::filesystem::path& path)
{
    struct stat info {};
    // A failure gives the pair 0, 0, which is also what a file of root's gives.
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    return {info.st_uid, info.st_gid};
}

void ClearEnvironment(const char* name)
{
    ::unsetenv(name);
}

}  // namespace trallix::testkit
