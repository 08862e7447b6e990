// What Windows does its own way, where POSIX has owners, links and signals:
// the read-only attribute, a file another program holds open, other
// spellings of one file, the wide command line and standard output that the
// C runtime would translate. Built on Windows only.
#include "io/conversion_error.h"
#include "io/output_file.h"
#include "listing.h"
#include "test_support.h"
#include "uam/uam_reader.h"
#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace trallix {
namespace {

namespace fs = std::filesystem;

using testkit::ReasonOf;
using testkit::Save;
constexpr std::string_view kBytes = testkit::kSavedBytes;

bool ReadOnly(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void MakeReadOnly(const fs::path& path)
{
    ASSERT_NE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY), 0);
}

// A handle as another program holds a file: shared with no one.
class HeldOpen {
public:
    explicit HeldOpen(const fs::path& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    ~HeldOpen()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// A read-only file is replaced as on POSIX a file without write permission
// is, and its successor is read-only too.
TEST(WindowsOutputTest, AReadOnlyTargetIsReplacedAndStaysReadOnly)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "out.gpx", "earlier");
    MakeReadOnly(dir / "out.gpx");
    Save(dir / "out.gpx");
    EXPECT_EQ(testkit::ReadFile(dir / "out.gpx"), kBytes);
    EXPECT_TRUE(ReadOnly(dir / "out.gpx"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
}

TEST(WindowsOutputTest, ATargetHeldOpenByAnotherProgramIsLeftAsItWas)
{
    for (const bool readOnly : {false, true}) {
        testkit::TempDir dir;
        const fs::path target = dir / "out.gpx";
        testkit::WriteFile(target, "earlier");
        if (readOnly) {
            MakeReadOnly(target);
        }
        {
            const HeldOpen other(target);
            ASSERT_TRUE(other.Held());
            EXPECT_EQ(ReasonOf([&] { Save(target); }),
                      "cannot write " + target.string() + ": the file is in use by another program")
                << "read-only " << readOnly;
        }
        EXPECT_EQ(testkit::ReadFile(target), "earlier");
        EXPECT_EQ(ReadOnly(target), readOnly);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"}) << "a temporary file was left";
    }
}

TEST(WindowsInputTest, AnInputHeldOpenByAnotherProgramSaysSo)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "in.uam", MakeUamHeader(0));
    const HeldOpen other(dir / "in.uam");
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(ReasonOf([&] { OpenUamFile(dir / "in.uam"); }),
              "cannot open: the file is in use by another program");
}

// Names that differ only in case, the short 8.3 name and roundabout paths
// all reach the input, and none may replace it.
TEST(WindowsOutputTest, NeverWritesOverTheInputByAnotherSpelling)
{
    testkit::TempDir dir;
    const std::string name = "Long input name.uam";
    const fs::path input = dir / name;
    testkit::WriteFile(input, "source bytes");
    const platform::FileIdentity identity = platform::StatusOf(input).identity;

    std::array<wchar_t, MAX_PATH> shortName{};
    ASSERT_NE(GetShortPathNameW(input.c_str(), shortName.data(), MAX_PATH), 0U);
    std::wstring upper = input.native();
    CharUpperW(upper.data());
    std::wstring slashes = input.native();
    std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
    const std::vector<fs::path> spellings{fs::path(shortName.data()), fs::path(upper),
                                          fs::path(slashes), dir / "." / name,
                                          dir / "elsewhere" / ".." / name};
    for (const fs::path& spelling : spellings) {
        EXPECT_NE(spelling.native(), input.native());
        EXPECT_EQ(ReasonOf([&] { Save(spelling, identity); }),
                  "output " + spelling.string() + " would replace the input");
        EXPECT_EQ(testkit::ReadFile(input), "source bytes");
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
}

// Deep folders are common under a user's documents; the file API takes
// names beyond MAX_PATH only in their extended form.
TEST(WindowsOutputTest, PathsBeyondMaxPathAreWrittenAndReplaced)
{
    testkit::TempDir dir;
    std::vector<std::wstring> folders;
    fs::path folder = fs::absolute(dir.path());
    for (const char letter : {'a', 'b', 'c', 'd', 'e'}) {
        folder /= std::string(60, letter);
        folders.push_back(LR"(\\?\)" + folder.native());
        ASSERT_NE(CreateDirectoryW(folders.back().c_str(), nullptr), 0) << GetLastError();
    }
    const fs::path target = folder / "out.gpx";
    ASSERT_GT(target.native().size(), std::size_t{MAX_PATH});

    Save(target);
    Save(target);
    platform::File file = platform::File::OpenForReading(target);
    std::string read(64, '\0');
    read.resize(file.Read(std::span(reinterpret_cast<unsigned char*>(read.data()), read.size())));
    file.Close();
    EXPECT_EQ(read, kBytes);

    platform::RemoveFile(target);
    for (auto made = folders.rbegin(); made != folders.rend(); ++made) {
        EXPECT_NE(RemoveDirectoryW(made->c_str()), 0) << "the folder holds more than out.gpx";
    }
}

// ---- the real uam2gpx.exe ---------------------------------------------------

struct RunResult {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

std::wstring Quoted(const fs::path& path)
{
    return L"\"" + path.native() + L"\"";
}

// Runs uam2gpx.exe with the wide command line `arguments`, its standard
// output and error going to files in `logs`.
RunResult RunUam2Gpx(const std::wstring& arguments, const fs::path& logs)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto log = [&](const wchar_t* name) {
        return CreateFileW((logs / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE out = log(L"stdout");
    const HANDLE err = log(L"stderr");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    const fs::path program = platform::PathFromUtf8(TRALLIX_UAM2GPX);
    std::wstring commandLine = Quoted(program) + L" " + arguments;
    PROCESS_INFORMATION process{};
    RunResult result;
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process) == 0) {
        ADD_FAILURE() << "uam2gpx.exe could not be started: " << GetLastError();
    } else {
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    result.out = testkit::ReadFile(logs / "stdout");
    result.err = testkit::ReadFile(logs / "stderr");
    return result;
}

std::string FixtureUam()
{
    return MakeUamFile({
        UamWaypoint{"Most", tools::EncodeWindows1250("Łódź <Rynek>"),
                    tools::EncodeWindows1250("Ścieżka"), 500000, 500000},
        UamWaypoint{"Wawel", "Zamek", "Zamek", 465000, 637000},
    });
}

class WindowsCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(logs_);
        testkit::WriteFile(plain_, FixtureUam());
        const RunResult run = RunUam2Gpx(Quoted(plain_), logs_);
        ASSERT_EQ(run.exitCode, 0U) << run.err;
        reference_ = testkit::ReadFile(work_ / "plain.gpx");
        ASSERT_TRUE(reference_.starts_with(testkit::kGpxHeader));
    }

    testkit::TempDir work_;
    fs::path logs_ = work_ / "logs";
    fs::path plain_ = work_ / "plain.uam";
    std::string reference_;
};

// Letters outside the ANSI code page reach the program whole, and the
// output's name is made from them.
TEST_F(WindowsCommandLineTest, PathsWithPolishLettersAndSpacesConvertAlike)
{
    const fs::path folder = work_.path() / platform::PathFromUtf8("Zażółć gęślą");
    fs::create_directory(folder);
    const fs::path input = folder / platform::PathFromUtf8("Łódź mapa.UAM");
    testkit::WriteFile(input, FixtureUam());

    const RunResult run = RunUam2Gpx(Quoted(input), logs_);

    const fs::path output = folder / platform::PathFromUtf8("Łódź mapa.gpx");
    EXPECT_EQ(run.exitCode, 0U) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, platform::PathToUtf8(input) + " -> " + platform::PathToUtf8(output) +
                           " (2 waypoints)\r\n");
    EXPECT_TRUE(testkit::ReadFile(output) == reference_);
}

// The document's CR LF line ends go out as they are, not as CR CR LF.
TEST_F(WindowsCommandLineTest, StandardOutputGetsTheSameBytesAsAFile)
{
    const RunResult run = RunUam2Gpx(L"-o - " + Quoted(plain_), logs_);
    EXPECT_EQ(run.exitCode, 0U) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == reference_);
}

TEST_F(WindowsCommandLineTest, AFolderAsInputIsNamedAsSuch)
{
    const fs::path folder = work_ / "folder.uam";
    fs::create_directory(folder);
    const RunResult run = RunUam2Gpx(Quoted(folder), logs_);
    EXPECT_EQ(run.exitCode, 1U);
    EXPECT_EQ(run.err, "uam2gpx: " + folder.string() + ": cannot open: Is a directory\r\n");
}

}  // namespace
}  // namespace trallix
