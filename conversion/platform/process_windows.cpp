// The Windows side of the platform seam: the command line and its
// wildcards, and the console.
#include "platform/files.h"
#include "platform/files_windows.h"
#include "platform/process.h"
#include "platform/windows_internal.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace trallix::platform {

namespace detail {

std::string Utf8Of(const wchar_t* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminating null
    return utf8;
}

}  // namespace detail

namespace {

using detail::ApiName;
using detail::Utf8Of;

// The entries of a folder that a name with wildcards matches, closed when
// it goes.
class FileSearch {
public:
    explicit FileSearch(const std::wstring& pattern)
        : search_(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &current_,
                                     FindExSearchNameMatch, nullptr, 0))
    {
    }
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;
    ~FileSearch()
    {
        if (search_ != INVALID_HANDLE_VALUE) {
            ::FindClose(search_);
        }
    }
    bool Found() const { return search_ != INVALID_HANDLE_VALUE && found_; }
    const WIN32_FIND_DATAW& Current() const { return current_; }
    void Next() { found_ = ::FindNextFileW(search_, &current_) != 0; }

private:
    WIN32_FIND_DATAW current_{};
    HANDLE search_;
    bool found_ = true;
};

bool SameLetter(wchar_t a, wchar_t b)
{
    return a == b || ::CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

// Whether a long name matches a pattern, `*` standing for any run of
// characters and `?` for one, letters in either case. FindFirstFileW matches
// the short 8.3 names too, which would let "*.uam" take "x.uamx".
bool Matches(std::wstring_view pattern, std::wstring_view name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::wstring_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == L'?' || SameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

std::vector<std::string> Utf8Arguments(int /*argc*/, char** /*argv*/)
{
    // argv holds the ANSI code page's rendering, which loses what it cannot
    // show; the wide command line holds every character.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return {};
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8Of(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands)
{
    std::vector<std::string> expanded;
    for (const std::string& operand : operands) {
        // Only the last part of a path may hold wildcards, as in cmd.
        const std::size_t folderEnd = operand.find_last_of("\\/:");
        const std::string folder =
            folderEnd == std::string::npos ? std::string() : operand.substr(0, folderEnd + 1);
        const std::wstring pattern = PathFromUtf8(operand.substr(folder.size())).native();
        if (pattern.find_first_of(L"*?") == std::wstring::npos) {
            expanded.push_back(operand);
            continue;
        }
        std::vector<std::wstring> names;
        for (FileSearch search(ApiName(PathFromUtf8(operand))); search.Found(); search.Next()) {
            const WIN32_FIND_DATAW& found = search.Current();
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                Matches(pattern, found.cFileName)) {
                names.emplace_back(found.cFileName);
            }
        }
        if (names.empty()) {
            expanded.push_back(operand);
            continue;
        }
        std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
            return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                          static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
        });
        for (const std::wstring& name : names) {
            expanded.push_back(folder + PathToUtf8(name));
        }
    }
    return expanded;
}

namespace detail {

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// UTF-8 text shown in a console as UTF-16, whatever the console's code page;
// a byte that is not UTF-8 shows as U+FFFD.
bool WriteConsoleText(HANDLE console, std::string_view text)
{
    constexpr std::size_t kPiece = 16384;
    std::wstring wide;
    while (!text.empty()) {
        std::size_t size = std::min(text.size(), kPiece);
        // A piece ends before a continuation byte, so no character is cut.
        while (size < text.size() && size > kPiece - 4 &&
               (static_cast<unsigned char>(text[size]) & 0xC0U) == 0x80U) {
            --size;
        }
        const int length =
            ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), nullptr, 0);
        wide.resize(static_cast<std::size_t>(length));
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), wide.data(), length);
        for (std::wstring_view left = wide; !left.empty();) {
            DWORD put = 0;
            if (::WriteConsoleW(console, left.data(), static_cast<DWORD>(left.size()), &put,
                                nullptr) == 0 ||
                put == 0) {
                return false;
            }
            left.remove_prefix(put);
        }
        text.remove_prefix(size);
    }
    return true;
}

}  // namespace detail

namespace {

using detail::IsConsole;
using detail::WriteConsoleText;

// std::cout or std::cerr while a Utf8Console lives: UTF-8 text with LF line
// ends in; out, a console's UTF-16 or the UTF-8 bytes with CR LF, as the C
// runtime's text mode would write them.
class StandardStream : public std::streambuf {
public:
    explicit StandardStream(DWORD which) : handle_(::GetStdHandle(which))
    {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!Flush(true)) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Flush(false) ? 0 : -1; }

private:
    // Writes what is buffered; `keepCut`: bytes of a character that the full
    // buffer cut off wait for the rest of it.
    bool Flush(bool keepCut)
    {
        std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        std::size_t cut = 0;
        if (keepCut) {
            while (cut < 3 && cut < pending.size() &&
                   (static_cast<unsigned char>(pending[pending.size() - 1 - cut]) & 0xC0U) ==
                       0x80U) {
                ++cut;
            }
            const auto lead = cut < pending.size()
                                  ? static_cast<unsigned char>(pending[pending.size() - 1 - cut])
                                  : 0U;
            const std::size_t needed = lead >= 0xF0U   ? 4
                                       : lead >= 0xE0U ? 3
                                       : lead >= 0xC0U ? 2
                                                       : 1;
            cut = needed > cut + 1 ? cut + 1 : 0;
        }
        std::string text;
        text.reserve(pending.size() + 16);
        for (const char c : pending.substr(0, pending.size() - cut)) {
            if (c == '\n') {
                text += '\r';
            }
            text += c;
        }
        bool written = true;
        if (IsConsole(handle_)) {
            written = WriteConsoleText(handle_, text);
        } else {
            for (std::string_view left = text; written && !left.empty();) {
                DWORD put = 0;
                written = ::WriteFile(handle_, left.data(), static_cast<DWORD>(left.size()), &put,
                                      nullptr) != 0 &&
                          put != 0;
                left.remove_prefix(put);
            }
        }
        std::memmove(buffer_.data(), pending.data() + pending.size() - cut, cut);
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        pbump(static_cast<int>(cut));
        return written;
    }

    HANDLE handle_;
    std::array<char, 4096> buffer_{};
};

}  // namespace

bool StandardErrorIsTerminal()
{
    return IsConsole(::GetStdHandle(STD_ERROR_HANDLE));
}

Utf8Console::Utf8Console()
{
    // Made once, the first time, and kept to the end of the process, so that
    // the streams never point at a buffer that is gone.
    static StandardStream output(STD_OUTPUT_HANDLE);
    static StandardStream error(STD_ERROR_HANDLE);
    std::cout.flush();
    std::cerr.flush();
    savedOutput_ = std::cout.rdbuf(&output);
    savedError_ = std::cerr.rdbuf(&error);
}

Utf8Console::~Utf8Console()
{
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(savedOutput_);
    std::cerr.rdbuf(savedError_);
}

}  // namespace trallix::platform
