// The Windows side of the platform seam: the command line and its wildcards.
#include "platform/files_windows.h"
#include "platform/platform.h"
#include "platform/windows_internal.h"

#include <shellapi.h>

#include <algorithm>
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

}  // namespace trallix::platform
