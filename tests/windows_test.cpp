// What Windows does its own way, where POSIX has owners, links and signals:
// the read-only and other attributes, a file another program holds open,
// other spellings of one file, long names, links, file ids, wildcards left
// to the program, the wide command line, the console and standard output
// that the C runtime would translate. Built on Windows only.
#include "io/conversion_error.h"
#include "io/output_file.h"
#include "listing.h"
#include "platform/files.h"
#include "platform/files_windows.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/replace.h"
#include "platform/replace_windows.h"
#include "test_support.h"
#include "uam/uam_reader.h"
#include "uam/uam_writer.h"

#include <gtest/gtest.h>

#include <windows.h>
// <windows.h> names ReplaceFile a macro for ReplaceFileA.
#undef ReplaceFile

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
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
    ~HeldOpen() { Release(); }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Release()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE handle_;
};

// The current folder, put back when it goes.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder)
    {
        std::array<wchar_t, MAX_PATH> saved{};
        GetCurrentDirectoryW(MAX_PATH, saved.data());
        saved_ = saved.data();
        changed_ = SetCurrentDirectoryW(folder.c_str()) != 0;
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder() { SetCurrentDirectoryW(saved_.c_str()); }
    bool Changed() const { return changed_; }

private:
    std::wstring saved_;
    bool changed_ = false;
};

// The reason a platform call fails with, in the words the user reads.
std::string PlatformReason(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::system_error& error) {
        return platform::ErrorMessage(error.code().value());
    }
    return "no failure";
}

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

// A file kept by the command line without -f that appears while the output
// is written, read-only as many kept files are: MoveFileExW without
// replacing leaves it, attribute and all.
TEST(WindowsOutputTest, AReadOnlyFileThatAppearsBeforeTheCommitIsKept)
{
    testkit::TempDir dir;
    const fs::path target = dir / "out.gpx";
    EXPECT_EQ(testkit::ReasonOf([&] {
                  OutputFile output(target, std::nullopt, OutputFile::Existing::Keep);
                  output.Write(kBytes);
                  testkit::WriteFile(target, "appeared");
                  MakeReadOnly(target);
                  (void)output.Commit();
              }),
              "output " + platform::PathToUtf8(target) + " already exists");
    EXPECT_EQ(testkit::ReadFile(target), "appeared");
    EXPECT_TRUE(ReadOnly(target));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
}

// Once the new file has its name, keeping the earlier file's attributes and
// flushing it may still fail (another program opens it at once, or moves
// it): the save is done, so that is told, never thrown. Here the file is
// gone as the steps after the rename begin.
TEST(WindowsOutputTest, WhatFailsAfterTheRenameIsToldNotThrown)
{
    testkit::TempDir dir;
    const fs::path placed = dir / "placed.gpx";
    testkit::WriteFile(placed, "new");
    constexpr std::uint32_t kEarlier = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    platform::AfterRename after;
    EXPECT_NO_THROW(after = platform::detail::FinishReplacement(placed, kEarlier, true));
    EXPECT_FALSE(after);
    EXPECT_EQ(GetFileAttributesW(placed.c_str()) & kEarlier, kEarlier);

    EXPECT_NO_THROW(after = platform::detail::FinishReplacement(dir / "gone.gpx", kEarlier, true));
    EXPECT_EQ(after.attributesLost, std::errc::no_such_file_or_directory);
    EXPECT_EQ(after.notFlushed, std::errc::no_such_file_or_directory);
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

// What ReplaceFileW keeps of an earlier file and a rename would drop: here
// its attributes; its security, creation time and streams go the same way.
TEST(WindowsOutputTest, AReplacedFileKeepsItsAttributes)
{
    testkit::TempDir dir;
    const fs::path target = dir / "out.gpx";
    testkit::WriteFile(target, "earlier");
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_NE(SetFileAttributesW(target.c_str(), kept), 0);

    Save(target);

    EXPECT_EQ(testkit::ReadFile(target), kBytes);
    EXPECT_EQ(GetFileAttributesW(target.c_str()) & (kept | FILE_ATTRIBUTE_READONLY), kept);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.gpx"});
}

// A virus scanner opens each new file as it is closed; the rename waits a
// moment for it, and a file held longer is named for what it is.
TEST(WindowsOutputTest, ANewFileHeldByAnotherProgramIsWaitedForAWhile)
{
    for (const bool earlier : {false, true}) {
        testkit::TempDir dir;
        const fs::path from = dir / "new.tmp";
        const fs::path to = dir / "out.gpx";
        if (earlier) {
            testkit::WriteFile(to, "earlier");
        }

        testkit::WriteFile(from, "briefly held");
        HeldOpen briefly(from);
        ASSERT_TRUE(briefly.Held());
        std::thread scanner([&briefly] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            briefly.Release();
        });
        EXPECT_EQ(PlatformReason([&] { EXPECT_FALSE(platform::ReplaceFile(from, to, true)); }),
                  "no failure")
            << "earlier file " << earlier;
        scanner.join();
        EXPECT_EQ(testkit::ReadFile(to), "briefly held");

        testkit::WriteFile(from, "held for good");
        const HeldOpen forGood(from);
        EXPECT_EQ(PlatformReason([&] { (void)platform::ReplaceFile(from, to, true); }),
                  "the new file is held open by another program, such as a virus scanner");
        EXPECT_EQ(testkit::ReadFile(to), "briefly held");
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"new.tmp", "out.gpx"}));
    }
}

// The 128-bit id where the volume has one: every name of a file gives the
// same identity, whether asked by path or of an open file, and another file
// another one.
TEST(WindowsOutputTest, EveryNameOfAFileHasItsIdentity)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "one.uam", "one");
    testkit::WriteFile(dir / "other.uam", "other");
    ASSERT_NE(
        CreateHardLinkW((dir / "second name.uam").c_str(), (dir / "one.uam").c_str(), nullptr), 0);

    const platform::FileIdentity one = platform::StatusOf(dir / "one.uam").identity;
    EXPECT_NE(one, platform::FileIdentity{});
    EXPECT_EQ(platform::File::OpenForReading(dir / "one.uam").Identity(), one);
    EXPECT_EQ(platform::StatusOf(dir / "second name.uam").identity, one);
    EXPECT_NE(platform::StatusOf(dir / "other.uam").identity, one);
    EXPECT_EQ(ReasonOf([&] { Save(dir / "second name.uam", one); }),
              "output " + (dir / "second name.uam").string() + " would replace the input");
}

// MinGW's std::filesystem cannot follow a Windows link to the folder where
// the new file would have to be made: a link is refused, not replaced by a
// plain file. Making one needs a privilege or developer mode, and wine only
// pretends to.
TEST(WindowsOutputTest, ASymbolicLinkIsRefusedAndLeftAsItWas)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "real.gpx", "earlier");
    for (const char* pointsTo : {"real.gpx", "nothing yet.gpx"}) {
        const fs::path link = dir / "link.gpx";
        const bool made =
            CreateSymbolicLinkW(link.c_str(), platform::PathFromUtf8(pointsTo).c_str(),
                                SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
        const DWORD attributes = GetFileAttributesW(link.c_str());
        if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            GTEST_SKIP() << "this system makes no symbolic links for this user";
        }
        EXPECT_EQ(ReasonOf([&] { Save(link); }),
                  "cannot write " + link.string() +
                      ": a symbolic link, which is not written through on Windows: name the file "
                      "it points to")
            << pointsTo;
        EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0U);
        EXPECT_EQ(testkit::ReadFile(dir / "real.gpx"), "earlier");
        ASSERT_NE(DeleteFileW(link.c_str()), 0);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"real.gpx"}) << pointsTo;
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

// The length that decides is the absolute name's: a short name under a deep
// current folder is long too. Wine opens long names in any form, so the
// decision is checked itself.
TEST(WindowsPathTest, TheExtendedFormIsChosenByTheAbsoluteLength)
{
    testkit::TempDir dir;
    fs::path folder = fs::absolute(dir.path());
    while (folder.native().size() < 200) {
        folder /= std::string(20, 'f');
        ASSERT_TRUE(fs::create_directory(folder));
    }
    const CurrentFolder current(folder);
    ASSERT_TRUE(current.Changed());
    const std::wstring deep = folder.native();
    const std::wstring name(80, L'n');
    const std::wstring server = LR"(\\server\share\)" + std::wstring(250, L's');

    const struct {
        std::wstring given;
        std::wstring expected;
    } cases[] = {
        {L"short.gpx", deep + L"\\short.gpx"},
        {name, LR"(\\?\)" + deep + L"\\" + name},
        {L"x\\..\\./" + name, LR"(\\?\)" + deep + L"\\" + name},
        {deep + L"/" + name, LR"(\\?\)" + deep + L"\\" + name},
        {server, LR"(\\?\UNC\server\share\)" + std::wstring(250, L's')},
        {LR"(\\?\)" + deep + L"\\" + name, LR"(\\?\)" + deep + L"\\" + name},
        {L"NUL", LR"(\\.\NUL)"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(platform::detail::ApiName(fs::path(given)), expected)
            << platform::PathToUtf8(fs::path(given));
    }
}

// cmd and PowerShell hand `*.uam` to the program as it is.
TEST(WindowsWildcardTest, OperandsWithWildcardsBecomeTheFilesTheyMatch)
{
    testkit::TempDir dir;
    for (const char* name : {"b.uam", "A.uam", "Łódź.UAM", "notes.gpx", "x.uamx"}) {
        testkit::WriteFile(dir.path() / platform::PathFromUtf8(name), "");
    }
    fs::create_directory(dir / "folder.uam");
    const std::string folder = platform::PathToUtf8(dir.path());
    const std::string slashed = platform::PathToUtf8(dir.path().generic_u8string());

    const struct {
        std::vector<std::string> operands;
        std::vector<std::string> expected;
    } cases[] = {
        {{folder + "\\*.uam"}, {folder + "\\A.uam", folder + "\\b.uam", folder + "\\Łódź.UAM"}},
        {{slashed + "/?.UAM", "-"}, {slashed + "/A.uam", slashed + "/b.uam", "-"}},
        {{folder + "\\*.gpx", folder + "\\nothing*.uam", folder + "\\b.uam"},
         {folder + "\\notes.gpx", folder + "\\nothing*.uam", folder + "\\b.uam"}},
        {{folder + "\\gone.uam", folder + "\\*\\b.uam"},
         {folder + "\\gone.uam", folder + "\\*\\b.uam"}},
    };
    for (const auto& [operands, expected] : cases) {
        EXPECT_EQ(platform::ExpandWildcards(operands), expected) << operands.front();
    }

    const CurrentFolder current(dir.path());
    ASSERT_TRUE(current.Changed());
    EXPECT_EQ(platform::ExpandWildcards({"*b.uam"}), std::vector<std::string>{"b.uam"});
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

// Runs uam2gpx.exe with the wide command line `arguments` and the given
// standard output and error, in `folder` (empty: this process's); its exit
// status.
DWORD Launch(const std::wstring& arguments, HANDLE out, HANDLE err, const fs::path& folder = {})
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    const fs::path program = platform::PathFromUtf8(TRALLIX_UAM2GPX);
    std::wstring commandLine = Quoted(program) + L" " + arguments;
    PROCESS_INFORMATION process{};
    DWORD exitCode = 0;
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process) == 0) {
        ADD_FAILURE() << "uam2gpx.exe could not be started: " << GetLastError();
        return ~DWORD{0};
    }
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// Runs uam2gpx.exe with its standard output and error going to files in `logs`.
RunResult RunUam2Gpx(const std::wstring& arguments, const fs::path& logs)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto log = [&](const wchar_t* name) {
        return CreateFileW((logs / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE out = log(L"stdout");
    const HANDLE err = log(L"stderr");
    RunResult result;
    result.exitCode = Launch(arguments, out, err);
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

// "-o - in.uam >> in.uam": standard output opened on the input, at its end,
// as cmd opens it, is refused as a path to the input is, and the file stays.
TEST_F(WindowsCommandLineTest, StandardOutputThatIsTheInputIsRefused)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE onInput =
        CreateFileW(plain_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(onInput, INVALID_HANDLE_VALUE);
    ASSERT_NE(SetFilePointerEx(onInput, LARGE_INTEGER{}, nullptr, FILE_END), 0);
    const HANDLE err = CreateFileW((logs_ / "stderr").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    const DWORD exitCode = Launch(L"-o - " + Quoted(plain_), onInput, err);
    CloseHandle(onInput);
    CloseHandle(err);

    EXPECT_EQ(exitCode, 1U);
    EXPECT_EQ(testkit::ReadFile(logs_ / "stderr"),
              "uam2gpx: " + plain_.string() + ": standard output would replace the input\r\n");
    EXPECT_TRUE(testkit::ReadFile(plain_) == FixtureUam());
}

TEST_F(WindowsCommandLineTest, WildcardsConvertEveryMatchAndNameAPatternThatMatchesNothing)
{
    const fs::path folder = work_ / "maps";
    fs::create_directories(folder / "out");
    for (const char* name : {"b.uam", "a.uam"}) {
        testkit::WriteFile(folder / name, FixtureUam());
    }
    const std::wstring pattern = Quoted(folder / "*.uam");
    const std::wstring nothing = Quoted(folder / "none?.uam");

    const RunResult run =
        RunUam2Gpx(L"-o " + Quoted(folder / "out") + L" " + pattern + L" " + nothing, logs_);

    EXPECT_EQ(run.exitCode, 1U);
    const std::string shown = (folder / "").string();
    EXPECT_EQ(run.out, shown + "a.uam -> " + shown + "out\\a.gpx (2 waypoints)\r\n" + shown +
                           "b.uam -> " + shown + "out\\b.gpx (2 waypoints)\r\n");
    EXPECT_EQ(run.err,
              "uam2gpx: " + shown + "none?.uam: cannot open: No such file or directory\r\n");
    EXPECT_TRUE(testkit::ReadFile(folder / "out" / "a.gpx") == reference_);
    EXPECT_TRUE(testkit::ReadFile(folder / "out" / "b.gpx") == reference_);
}

// A console shows characters, which UTF-8 bytes through the C library and
// its code page are not; the code page stays as the user had it.
TEST_F(WindowsCommandLineTest, AConsoleShowsPolishLettersAndKeepsItsCodePage)
{
    FreeConsole();
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE screen =
        AllocConsole() == 0 ? INVALID_HANDLE_VALUE
                            : CreateConsoleScreenBuffer(
                                  GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
    // Wine without a display hands out a console that does nothing.
    if (screen == INVALID_HANDLE_VALUE || SetConsoleOutputCP(852) == 0) {
        GTEST_SKIP() << "no working console here (wine makes one only on a display)";
    }
    testkit::WriteFile(work_.path() / platform::PathFromUtf8("Łódź.uam"), FixtureUam());

    const DWORD exitCode =
        Launch(platform::PathFromUtf8("Łódź.uam Żółw.uam").native(), screen, screen, work_.path());

    EXPECT_EQ(exitCode, 1U);
    EXPECT_EQ(GetConsoleOutputCP(), 852U);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_NE(GetConsoleScreenBufferInfo(screen, &info), 0);
    const auto row = [&](SHORT y) {
        std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), COORD{0, y},
                                    &read);
        text.erase(text.find_last_not_of(L' ') + 1);
        return platform::PathToUtf8(fs::path(text));
    };
    EXPECT_EQ(row(0), "Łódź.uam -> Łódź.gpx (2 waypoints)");
    EXPECT_EQ(row(1), "uam2gpx: Żółw.uam: cannot open: No such file or directory");
    CloseHandle(screen);
    FreeConsole();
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
