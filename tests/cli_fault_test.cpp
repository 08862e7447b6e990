// Failure paths of the command line, run on the real uam2gpx in a child
// process. Every case checks the exit status, the reason on standard error
// and that the folder holds exactly what it should: no existing file lost or
// changed, no partial or temporary file left behind.
#include "listing.h"
#include "test_support.h"
#include "uam/uam_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pty.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TRALLIX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRALLIX_UNDER_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using trallix::kUamHeaderSize;
using trallix::kUamRecordSize;
using trallix::MakeUamFile;
using trallix::MakeUamHeader;
using trallix::MakeUamRecord;
using trallix::UamWaypoint;

// The account that privileges are dropped to: tests run as root, and root
// reads and writes past any permission bits.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

struct RunOptions {
    bool dropPrivileges = false;
    std::optional<rlim_t> addressSpace;  // RLIMIT_AS, bytes
    std::optional<rlim_t> fileSize;      // RLIMIT_FSIZE, bytes: writes beyond fail
    std::string standardOutput;          // a path to send standard output to; empty: captured
    bool appendOutput = false;           // to that path's end, as ">>" does, not over it
    std::optional<std::string> piped;    // bytes fed through a pipe as standard input
    int standardInput = -1;              // else a descriptor the test feeds itself
    const char* program = TRALLIX_UAM2GPX;
    std::string locale = "C";  // LC_ALL of the child, whose messages follow it
};

RunOptions AsNobody()
{
    RunOptions options;
    options.dropPrivileges = true;
    return options;
}

RunOptions WithFileSizeLimit(rlim_t bytes)
{
    RunOptions options;
    options.fileSize = bytes;
    return options;
}

struct RunResult {
    int exitStatus = -1;  // -1 when a signal ended the process
    int signal = 0;
    std::string out;
    std::string err;
    long peakRssKb = 0;
};

using trallix::testkit::Changes;
using trallix::testkit::ReadFile;
using trallix::testkit::Snapshot;
using trallix::testkit::Take;
using trallix::testkit::WriteFile;

std::vector<UamWaypoint> Waypoints(int count)
{
    const std::string category = trallix::tools::EncodeWindows1250("Kościół");
    std::vector<UamWaypoint> waypoints;
    waypoints.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        waypoints.push_back({"Most " + std::to_string(i), "Opis", category,
                             static_cast<std::uint32_t>(500000 + i),
                             static_cast<std::uint32_t>(600000 + i)});
    }
    return waypoints;
}

std::size_t Count(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

class CliFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "trallix-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        work_ = root_ / "work";
        logs_ = root_ / "logs";
        fs::create_directory(work_);
        fs::create_directory(logs_);
        // Reachable for the unprivileged child; the work folder stays writable
        // only by its owner.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        fs::permissions(work_, fs::status(root_).permissions());
    }

    void TearDown() override
    {
        // Give back write access that a test took away, so that all can go.
        for (const auto& item : fs::recursive_directory_iterator(root_)) {
            if (item.is_directory() && !item.is_symlink()) {
                fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add);
            }
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {})
    {
        return Finish(Start(args, options), options);
    }

    pid_t Start(const std::vector<std::string>& args, const RunOptions& options = {})
    {
        const fs::path outLog = logs_ / "stdout";
        const fs::path errLog = logs_ / "stderr";
        std::vector<std::string> argStorage{"uam2gpx"};
        argStorage.insert(argStorage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(argStorage.size() + 1);
        for (auto& arg : argStorage) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // The test's environment without its language: the child's is LC_ALL.
        std::vector<std::string> envStorage{"LC_ALL=" + options.locale};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string_view entry(*variable);
            if (!entry.starts_with("LANG") && !entry.starts_with("LC_")) {
                envStorage.emplace_back(entry);
            }
        }
        std::vector<char*> envp;
        envp.reserve(envStorage.size() + 1);
        for (auto& entry : envStorage) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        const std::string outPath =
            options.standardOutput.empty() ? outLog.string() : options.standardOutput;
        const bool drop = options.dropPrivileges && geteuid() == 0;
        const int outFlags = O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC);
        std::array<int, 2> pipeEnds{-1, -1};
        if (options.piped) {
            EXPECT_EQ(pipe(pipeEnds.data()), 0);
        }

        const pid_t child = fork();
        if (child == 0) {
            // Only plain system calls from here to exec.
            const int program = open(options.program, O_RDONLY | O_CLOEXEC);
            const int in = options.piped                ? pipeEnds[0]
                           : options.standardInput >= 0 ? options.standardInput
                                                        : open("/dev/null", O_RDONLY);
            const int out = open(outPath.c_str(), outFlags, 0644);
            const int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (program < 0 || in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 ||
                dup2(out, 1) < 0 || dup2(err, 2) < 0) {
                _exit(126);
            }
            if (options.piped) {
                close(pipeEnds[1]);
            }
            if (options.fileSize) {
                signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead of killing
                const rlimit limit{*options.fileSize, *options.fileSize};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (options.addressSpace) {
                const rlimit limit{*options.addressSpace, *options.addressSpace};
                setrlimit(RLIMIT_AS, &limit);
            }
            if (drop &&
                (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0)) {
                _exit(126);
            }
            alarm(60);  // a hang ends as a signal instead of stalling the suite
            fexecve(program, argv.data(), envp.data());
            _exit(127);
        }
        if (options.piped) {
            close(pipeEnds[0]);
            std::string_view rest = *options.piped;
            signal(SIGPIPE, SIG_IGN);  // the child may stop reading early
            while (!rest.empty()) {
                const ssize_t put = write(pipeEnds[1], rest.data(), rest.size());
                if (put <= 0) {
                    break;
                }
                rest.remove_prefix(static_cast<std::size_t>(put));
            }
            close(pipeEnds[1]);
        }
        return child;
    }

    RunResult Finish(pid_t child, const RunOptions& options = {})
    {
        const fs::path outLog = logs_ / "stdout";
        const fs::path errLog = logs_ / "stderr";
        RunResult result;
        int status = 0;
        rusage usage{};
        EXPECT_EQ(wait4(child, &status, 0, &usage), child);
        if (WIFEXITED(status)) {
            result.exitStatus = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
        EXPECT_NE(result.exitStatus, 126) << "the child could not be prepared";
        EXPECT_NE(result.exitStatus, 127) << "uam2gpx could not be started";
        result.peakRssKb = usage.ru_maxrss;
        result.out = options.standardOutput.empty() ? ReadFile(outLog) : "";
        result.err = ReadFile(errLog);
        return result;
    }

    fs::path Input(const std::string& name, const std::string& bytes)
    {
        fs::path path = work_ / name;
        WriteFile(path, bytes);
        return path;
    }

    // The one line a failed file gives.
    static std::string FailureLine(const fs::path& input, const std::string& reason)
    {
        return "uam2gpx: " + input.string() + ": " + reason + "\n";
    }

    fs::path root_;
    fs::path work_;
    fs::path logs_;
};

// ---- inputs that cannot be converted ------------------------------------

struct InputFault {
    const char* name;
    // Makes the input in the folder and returns its path.
    std::function<fs::path(const fs::path& folder)> make;
    const char* reason;
    bool dropPrivileges = false;
};

const std::string kSignature = MakeUamHeader(0).substr(0, 4);

fs::path Make(const fs::path& folder, const std::string& bytes, fs::perms perms = fs::perms::none)
{
    fs::path path = folder / "in.uam";
    WriteFile(path, bytes);
    if (perms != fs::perms::none) {
        fs::permissions(path, perms);
    }
    return path;
}

void PrintTo(const InputFault& value, std::ostream* os)
{
    *os << value.name;
}

class InputFaults : public CliFaults, public ::testing::WithParamInterface<InputFault> {};

TEST_P(InputFaults, FailWithTheReasonAndWriteNothing)
{
    const InputFault& fault = GetParam();
    const fs::path input = fault.make(work_);
    const Snapshot before = Take(root_ / "work");

    const RunResult run = Run({input.string()}, fault.dropPrivileges ? AsNobody() : RunOptions());

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, FailureLine(input, fault.reason));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Changes(before, Take(work_)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, InputFaults,
    ::testing::Values(
        InputFault{"Missing", [](const fs::path& f) { return f / "absent.uam"; },
                   "cannot open: No such file or directory"},
        InputFault{"Folder",
                   [](const fs::path& f) {
                       fs::create_directory(f / "folder.uam");
                       return f / "folder.uam";
                   },
                   "cannot open: Is a directory"},
        InputFault{"Unreadable",
                   [](const fs::path& f) {
                       return Make(f, MakeUamFile(Waypoints(1)), fs::perms::owner_write);
                   },
                   "cannot open: Permission denied", true},
        InputFault{"Empty", [](const fs::path& f) { return Make(f, ""); }, "not a UAM file"},
        // Under four bytes there is no signature, however the bytes begin.
        InputFault{"OneByte", [](const fs::path& f) { return Make(f, kSignature.substr(0, 1)); },
                   "not a UAM file"},
        InputFault{"ThreeBytes", [](const fs::path& f) { return Make(f, kSignature.substr(0, 3)); },
                   "not a UAM file"},
        InputFault{"LastSignatureByteWrong",
                   [](const fs::path& f) {
                       return Make(f, kSignature.substr(0, 3) + "\x3E" +
                                          MakeUamFile(Waypoints(1)).substr(4));
                   },
                   "not a UAM file"},
        // A count byte that is there counts, even when the header is short.
        InputFault{"FiveBytesClaimingARecord",
                   [](const fs::path& f) { return Make(f, kSignature + '\x01'); },
                   "file ends before record 1 of 1"},
        InputFault{"EndsInsideARecord",
                   [](const fs::path& f) {
                       const auto w = Waypoints(3);
                       return Make(f, MakeUamHeader(3) + MakeUamRecord(w[0]) + MakeUamRecord(w[1]) +
                                          MakeUamRecord(w[2]).substr(0, 361));
                   },
                   "file ends inside record 3 of 3"},
        InputFault{"EndsBeforeAClaimedRecord",
                   [](const fs::path& f) {
                       const auto w = Waypoints(2);
                       return Make(f, MakeUamHeader(5) + MakeUamRecord(w[0]) + MakeUamRecord(w[1]));
                   },
                   "file ends before record 3 of 5"}),
    [](const auto& test) { return std::string(test.param.name); });

// A header of 4 to 7 bytes with the signature: the missing count bytes are
// zero, so the file holds no records and converts to an empty document.
class ShortHeaders : public CliFaults, public ::testing::WithParamInterface<int> {};

TEST_P(ShortHeaders, ConvertToADocumentWithoutWaypoints)
{
    std::string header = MakeUamHeader(0);
    header[7] = '\xFF';  // unused: never part of the count
    const auto length = static_cast<std::size_t>(GetParam());
    const fs::path input = Input("short.uam", header.substr(0, length));
    const Snapshot before = Take(work_);

    const RunResult run = Run({input.string()});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              input.string() + " -> " + (work_ / "short.gpx").string() + " (0 waypoints)\n");
    EXPECT_EQ(Changes(before, Take(work_)), "added short.gpx\n");
    const std::string gpx = ReadFile(work_ / "short.gpx");
    EXPECT_EQ(Count(gpx, "\r\n"), 5U);
    EXPECT_TRUE(gpx.ends_with("</gpx>\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Cli, ShortHeaders, ::testing::Values(4, 5, 6, 7, 8),
                         [](const auto& test) { return std::to_string(test.param) + "Bytes"; });

TEST_F(CliFaults, AHugeRecordCountFailsWithinMemoryBoundedByTheFile)
{
    const auto w = Waypoints(2);
    const fs::path input =
        Input("claims.uam", MakeUamHeader(0xFFFFFF) + MakeUamRecord(w[0]) + MakeUamRecord(w[1]));
    const Snapshot before = Take(work_);
    RunOptions options;
#if !defined(TRALLIX_UNDER_ASAN)
    // AddressSanitizer reserves terabytes of address space, so the limit only
    // applies without it; the peak resident size below holds in both builds.
    options.addressSpace = rlim_t{512} << 20U;
#endif

    const RunResult run = Run({input.string()}, options);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, FailureLine(input, "file ends before record 3 of 16777215"));
    // A document sized by the claim would be gigabytes.
    EXPECT_LT(run.peakRssKb, 200 * 1024);
    EXPECT_EQ(Changes(before, Take(work_)), "");
}

// ---- outputs -------------------------------------------------------------

enum class Result { Converted, IsTheInput, CannotWrite };

struct OutputCase {
    const char* name;
    // Prepares the folder, which holds in.uam, and returns the -o argument.
    std::function<std::string(const fs::path& folder)> make;
    Result result;
    const char* changes;   // what the run changes in the folder
    const char* why = "";  // CannotWrite: the system's reason
    RunOptions options = {};
};

void PrintTo(const OutputCase& value, std::ostream* os)
{
    *os << value.name;
}

class Outputs : public CliFaults, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(Outputs, AreWrittenOrRefusedAndEveryOtherFileStaysAsItWas)
{
    const OutputCase& c = GetParam();
    const fs::path input = Input("in.uam", MakeUamFile(Waypoints(40)));
    const std::string output = c.make(work_);
    const Snapshot before = Take(work_);

    const RunResult run = Run({"-o", output, input.string()}, c.options);

    const std::string written =
        fs::is_directory(output) ? (fs::path(output) / "in.gpx").string() : output;
    switch (c.result) {
        case Result::Converted:
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, input.string() + " -> " + written + " (40 waypoints)\n");
            EXPECT_EQ(Count(ReadFile(written), "<wpt "), 40U);
            break;
        case Result::IsTheInput:
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.err, FailureLine(input, "output " + output + " would replace the input"));
            EXPECT_EQ(run.out, "");
            break;
        case Result::CannotWrite:
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.err, FailureLine(input, "cannot write " + written + ": " + c.why));
            EXPECT_EQ(run.out, "");
            break;
    }
    EXPECT_EQ(Changes(before, Take(work_)), c.changes);
}

std::string Earlier(const fs::path& path)
{
    WriteFile(path, "earlier output\n");
    return path.string();
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Outputs,
    ::testing::Values(
        // Replaced, it keeps its permissions, owner and group.
        OutputCase{"AnEarlierFile",
                   [](const fs::path& f) {
                       Earlier(f / "out.gpx");
                       fs::permissions(f / "out.gpx", fs::perms::owner_read |
                                                          fs::perms::owner_write |
                                                          fs::perms::group_read);
                       trallix::testkit::GiveAway(f / "out.gpx");
                       return (f / "out.gpx").string();
                   },
                   Result::Converted, "changed out.gpx\n"},
        // A link is written through to its target, whether that exists yet
        // or not; the link itself stays.
        OutputCase{"ALinkToAFile",
                   [](const fs::path& f) {
                       fs::create_directory(f / "real");
                       Earlier(f / "real/target.gpx");
                       fs::create_symlink("real/target.gpx", f / "link.gpx");
                       return (f / "link.gpx").string();
                   },
                   Result::Converted, "changed real/target.gpx\n"},
        OutputCase{"ALinkToNoFileYet",
                   [](const fs::path& f) {
                       fs::create_directory(f / "real");
                       fs::create_symlink("real/target.gpx", f / "link.gpx");
                       return (f / "link.gpx").string();
                   },
                   Result::Converted, "added real/target.gpx\n"},
        OutputCase{"TheInput", [](const fs::path& f) { return (f / "in.uam").string(); },
                   Result::IsTheInput, ""},
        OutputCase{"TheInputByAnotherSpelling",
                   [](const fs::path& f) {
                       fs::create_directory(f / "sub");
                       return (f / "sub/../in.uam").string();
                   },
                   Result::IsTheInput, ""},
        OutputCase{"TheInputByASymbolicLink",
                   [](const fs::path& f) {
                       fs::create_symlink("in.uam", f / "link.gpx");
                       return (f / "link.gpx").string();
                   },
                   Result::IsTheInput, ""},
        OutputCase{"TheInputByAHardLink",
                   [](const fs::path& f) {
                       fs::create_hard_link(f / "in.uam", f / "hard.gpx");
                       return (f / "hard.gpx").string();
                   },
                   Result::IsTheInput, ""},
        OutputCase{"AMissingFolder",
                   [](const fs::path& f) { return (f / "absent/out.gpx").string(); },
                   Result::CannotWrite, "", "No such file or directory"},
        OutputCase{"AReadOnlyFolder",
                   [](const fs::path& f) {
                       fs::create_directory(f / "locked");
                       Earlier(f / "locked/out.gpx");
                       fs::permissions(f / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                         fs::perms::others_read |
                                                         fs::perms::others_exec);
                       return (f / "locked/out.gpx").string();
                   },
                   Result::CannotWrite, "", "Permission denied", AsNobody()},
        // Never renamed over: a folder is not a file to replace.
        OutputCase{"AFolderInTheOutputFolder",
                   [](const fs::path& f) {
                       fs::create_directories(f / "out" / "in.gpx");
                       WriteFile(f / "out/in.gpx/kept", "kept\n");
                       return (f / "out").string();
                   },
                   Result::CannotWrite, "", "Is a directory"},
        OutputCase{"AFullDeviceThroughALink",
                   [](const fs::path& f) {
                       fs::create_symlink("/dev/full", f / "full.gpx");
                       return (f / "full.gpx").string();
                   },
                   Result::CannotWrite, "", "No space left on device"},
        // The document outgrows what the process may write, as on a disk
        // that fills up: the earlier file at the path stays as it was.
        OutputCase{"AWriteCutShort", [](const fs::path& f) { return Earlier(f / "out.gpx"); },
                   Result::CannotWrite, "", "File too large", WithFileSizeLimit(4096)}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CliFaults, StandardOutputOnAFullDeviceFails)
{
    const fs::path input = Input("in.uam", MakeUamFile(Waypoints(2)));
    const Snapshot before = Take(work_);

    RunOptions options;
    options.standardOutput = "/dev/full";
    const RunResult run = Run({"-o", "-", input.string()}, options);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, FailureLine(input, "cannot write standard output: No space left on device"));
    EXPECT_EQ(Changes(before, Take(work_)), "");
}

// The rename is the commit point. A folder that may be written but not read
// (0733, the program run as another user) cannot be flushed to disk after
// it: the run succeeds, with a warning.
TEST_F(CliFaults, AFolderThatCannotBeReadGetsTheFileWithAWarning)
{
    const fs::path input = Input("in.uam", MakeUamFile(Waypoints(2)));
    const fs::path output = work_ / "drop/out.gpx";
    fs::create_directory(work_ / "drop");
    WriteFile(output, "earlier output\n");
    fs::permissions(work_ / "drop", fs::perms::owner_all | fs::perms::group_write |
                                        fs::perms::group_exec | fs::perms::others_write |
                                        fs::perms::others_exec);

    const RunResult run = Run({"-o", output.string(), input.string()}, AsNobody());

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err,
              "uam2gpx: " + input.string() + ": warning: " + output.string() +
                  " is saved, but the replacement cannot be flushed to disk, so a power cut "
                  "may bring back the earlier file: Permission denied\n");
    EXPECT_EQ(Count(ReadFile(output), "<wpt "), 2U);
}

TEST_F(CliFaults, StandardOutputGetsTheSameDocumentAsAFile)
{
    const fs::path input = Input("in.uam", MakeUamFile(Waypoints(3)));
    const Snapshot before = Take(work_);

    const RunResult toStdout = Run({"-o", "-", input.string()});
    EXPECT_EQ(toStdout.exitStatus, 0) << toStdout.err;
    EXPECT_EQ(toStdout.err, "");
    EXPECT_EQ(Changes(before, Take(work_)), "");

    const RunResult toFile = Run({input.string()});
    EXPECT_EQ(toFile.exitStatus, 0) << toFile.err;
    EXPECT_EQ(Changes(before, Take(work_)), "added in.gpx\n");
    EXPECT_EQ(toStdout.out, ReadFile(work_ / "in.gpx"));
    EXPECT_EQ(Count(toStdout.out, "<wpt "), 3U);
}

// ---- batches, outputs named on the command line, streams -------------------

TEST_F(CliFaults, OutputPathIsExactAndAFolderTakesEveryInput)
{
    const fs::path a = Input("a.uam", MakeUamFile(Waypoints(2)));
    const fs::path b = Input("b.Uam", MakeUamFile(Waypoints(1)));
    fs::create_directory(work_ / "out");

    const RunResult exact = Run({"-o", (work_ / "trasa").string(), a.string()});
    EXPECT_EQ(exact.exitStatus, 0) << exact.err;
    EXPECT_TRUE(fs::is_regular_file(work_ / "trasa"));

    const RunResult folder = Run({"-o", (work_ / "out").string(), a.string(), b.string()});
    EXPECT_EQ(folder.exitStatus, 0) << folder.err;
    EXPECT_EQ(ReadFile(work_ / "out" / "a.gpx"), ReadFile(work_ / "trasa"));
    EXPECT_EQ(Count(ReadFile(work_ / "out" / "b.gpx"), "<wpt "), 1U);
    EXPECT_EQ(folder.out, a.string() + " -> " + (work_ / "out" / "a.gpx").string() +
                              " (2 waypoints)\n" + b.string() + " -> " +
                              (work_ / "out" / "b.gpx").string() + " (1 waypoint)\n");
}

// Two inputs of one call whose outputs would be the same file: the later one
// fails and the earlier one's result stays.
TEST_F(CliFaults, ALaterInputNeverReplacesAnEarlierOnesOutput)
{
    const fs::path lower = Input("a.uam", MakeUamFile(Waypoints(2)));
    const fs::path upper = Input("a.UAM", MakeUamFile(Waypoints(1)));
    const fs::path bare = Input("a", MakeUamFile(Waypoints(3)));

    const RunResult run = Run({lower.string(), upper.string(), bare.string()});

    EXPECT_EQ(run.exitStatus, 1);
    const std::string output = (work_ / "a.gpx").string();
    EXPECT_EQ(run.err, FailureLine(upper, "output " + output + " was written from " +
                                              lower.string() + " already") +
                           FailureLine(bare, "output " + output + " was written from " +
                                                 lower.string() + " already"));
    EXPECT_EQ(Count(ReadFile(work_ / "a.gpx"), "<wpt "), 2U);
}

// The same bytes by file and through a pipe give the same warning; the
// header is never counted as data after the records.
TEST_F(CliFaults, DataAfterTheCountedRecordsIsConvertedWithAWarning)
{
    for (const int records : {2, 0}) {
        SCOPED_TRACE(records);
        const std::string bytes = MakeUamFile(Waypoints(records)) + std::string(1000, 'x');
        const fs::path input = Input("in" + std::to_string(records) + ".uam", bytes);
        const std::string warning = ": warning: 1000 bytes after the " + std::to_string(records) +
                                    " records that the header counts are ignored\n";
        const RunResult file = Run({input.string()});
        EXPECT_EQ(file.exitStatus, 0);
        EXPECT_EQ(file.err, "uam2gpx: " + input.string() + warning);
        EXPECT_EQ(Count(ReadFile(work_ / ("in" + std::to_string(records) + ".gpx")), "<wpt "),
                  static_cast<std::size_t>(records));

        RunOptions piped;
        piped.piped = bytes;
        const RunResult pipe = Run({"-"}, piped);
        EXPECT_EQ(pipe.exitStatus, 0);
        EXPECT_EQ(pipe.err, "uam2gpx: standard input" + warning);
    }
}

// Under a Polish locale the command speaks Polish from the catalogue: help,
// usage errors, reasons with the system's own Polish text, warnings, and the
// report's plural forms; the file names stay as they are.
TEST_F(CliFaults, SpeaksPolishUnderAPolishLocale)
{
    if (std::setlocale(LC_ALL, "pl_PL.UTF-8") == nullptr) {
        GTEST_SKIP() << "no pl_PL.UTF-8 locale (scripts/setup-tests.sh makes it)";
    }
    std::setlocale(LC_ALL, "C");
    RunOptions polish;
    polish.locale = "pl_PL.UTF-8";

    const RunResult help = Run({"--help"}, polish);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with(
        "użycie: uam2gpx [-f] [-q] [--utf8] [--label-names] [--threads N] [-o ŚCIEŻKA] [--] PLIK.uam...\n"))
        << help.out;

    const RunResult usage = Run({"-x"}, polish);
    EXPECT_EQ(usage.exitStatus, 2);
    EXPECT_EQ(usage.err, "uam2gpx: nieznana opcja -x\n"
                         "użycie: uam2gpx [-f] [-q] [--utf8] [--label-names] [--threads N] [-o ŚCIEŻKA] [--] PLIK.uam...\n"
                         "Polecenie „uam2gpx --help” wyświetli więcej informacji.\n");

    std::vector<std::string> inputs;
    std::string report;
    for (const int count : {1, 2, 5, 22, 25}) {
        const std::string name = "p" + std::to_string(count);
        inputs.push_back(Input(name + ".uam", MakeUamFile(Waypoints(count))).string());
        report += inputs.back() + " -> " + (work_ / (name + ".gpx")).string() + " (" +
                  std::to_string(count) + (count == 1   ? " punkt)\n"
                                           : count == 2 ? " punkty)\n"
                                           : count == 22 ? " punkty)\n"
                                                         : " punktów)\n");
    }
    const std::string gone = (work_ / "brak.uam").string();
    inputs.push_back(gone);
    const fs::path tail = Input("ogon.uam", MakeUamFile(Waypoints(2)) + std::string(1000, 'x'));
    inputs.push_back(tail.string());
    report += tail.string() + " -> " + (work_ / "ogon.gpx").string() + " (2 punkty)\n";
    const RunResult run = Run(inputs, polish);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, report);
    EXPECT_EQ(run.err,
              "uam2gpx: " + gone + ": nie można otworzyć: Nie ma takiego pliku ani katalogu\n" +
                  "uam2gpx: " + tail.string() +
                  ": ostrzeżenie: pominięto 1\u202F000 bajtów za rekordami policzonymi w nagłówku "
                  "(rekordów: 2)\n");

    // The same under C is the source's English.
    const RunResult english = Run({"-f", gone, inputs.front()});
    EXPECT_EQ(english.err, "uam2gpx: " + gone + ": cannot open: No such file or directory\n");
    EXPECT_EQ(english.out, inputs.front() + " -> " + (work_ / "p1.gpx").string() +
                               " (1 waypoint)\n");
}

// Standard input is read front to back: a pipe has no size to check first,
// so a short stream is found at its end. A file target is then not made;
// standard output keeps what was written.
TEST_F(CliFaults, StandardInputIsReadAsAStream)
{
    const std::string uam = MakeUamFile(Waypoints(3000));
    const fs::path reference = Input("ref.uam", uam);
    ASSERT_EQ(Run({reference.string()}).exitStatus, 0);
    const std::string gpx = ReadFile(work_ / "ref.gpx");
    const Snapshot before = Take(work_);

    RunOptions whole;
    whole.piped = uam;
    const RunResult toStdout = Run({"-"}, whole);
    EXPECT_EQ(toStdout.exitStatus, 0) << toStdout.err;
    EXPECT_TRUE(toStdout.out == gpx);

    RunOptions cut;
    cut.piped = uam.substr(0, uam.size() - 100);
    const std::string reason = "standard input: file ends inside record 3000 of 3000\n";
    const RunResult toFile = Run({"-o", (work_ / "out.gpx").string(), "-"}, cut);
    EXPECT_EQ(toFile.exitStatus, 1);
    EXPECT_EQ(toFile.err, "uam2gpx: " + reason);
    EXPECT_EQ(Changes(before, Take(work_)), "");

    const RunResult partial = Run({"-"}, cut);
    EXPECT_EQ(partial.exitStatus, 1);
    EXPECT_EQ(partial.err, "uam2gpx: " + reason);
    EXPECT_TRUE(gpx.starts_with(partial.out));
    EXPECT_LT(partial.out.size(), gpx.size());
}

// Interrupted while it waits for the rest of its input, the command leaves
// the target as it was (or absent) and nothing else: a signal's handler
// removes what it wrote, and after kill -9 nothing is left to remove, as the
// file it writes has no name until it is complete.
TEST_F(CliFaults, AnInterruptMidwayLeavesTheTargetAsItWasAndNothingElse)
{
    constexpr std::uint32_t kRecords = 20000;
    const std::string uam =
        MakeUamHeader(kRecords) + std::string(std::size_t{kUamRecordSize} * kRecords, '\0');
    const std::string_view half = std::string_view(uam).substr(0, uam.size() / 2);
    const fs::path target = work_ / "out.gpx";
    signal(SIGPIPE, SIG_IGN);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (const bool earlier : {true, false}) {
            if (earlier) {
                WriteFile(target, "earlier\n");
            } else {
                fs::remove(target);
            }
            const Snapshot before = Take(work_);
            std::array<int, 2> feed{};
            ASSERT_EQ(pipe2(feed.data(), O_CLOEXEC), 0);
            RunOptions options;
            options.standardInput = feed[0];
            const pid_t child = Start({"-o", target.string(), "-"}, options);
            close(feed[0]);
            for (std::string_view left = half; !left.empty();) {
                const ssize_t put = write(feed[1], left.data(), left.size());
                ASSERT_GT(put, 0);
                left.remove_prefix(static_cast<std::size_t>(put));
            }
            // Everything fed is read: the output is open, and the rest awaited.
            for (int waiting = 1; waiting > 0;) {
                ASSERT_EQ(ioctl(feed[1], FIONREAD, &waiting), 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kill(child, signal);
            const RunResult run = Finish(child);
            close(feed[1]);

            if (signal == SIGKILL) {
                EXPECT_EQ(run.signal, SIGKILL);
            } else {
                EXPECT_EQ(run.exitStatus, 128 + signal) << run.err;
            }
            EXPECT_EQ(Changes(before, Take(work_)), "") << "signal " << signal;
        }
    }
}

// Without -f an output that appears after the check before converting, here
// while the input still comes through a named pipe, is kept as well: the
// input fails as if the file had been there from the start.
TEST_F(CliFaults, AnOutputThatAppearsWhileConvertingIsKept)
{
    const fs::path input = work_ / "in.uam";
    const fs::path target = work_ / "in.gpx";
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    const pid_t child = Start({input.string()});
    // Opened once the program opens it to read, after its check of the target.
    std::ofstream feed(input, std::ios::binary);
    ASSERT_TRUE(feed.is_open());
    WriteFile(target, "appeared\n");
    const std::string uam = MakeUamFile(Waypoints(40));
    feed.write(uam.data(), static_cast<std::streamsize>(uam.size()));
    feed.close();
    EXPECT_TRUE(feed.good());
    const RunResult run = Finish(child);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, FailureLine(input, "output " + target.string() +
                                              " already exists; -f (--force) replaces it, -o "
                                              "PATH writes elsewhere"));
    EXPECT_EQ(ReadFile(target), "appeared\n");
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(work_)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.gpx", "in.uam"}));
}

// A few signals at random moments of a run from a file: whenever one comes,
// the target is the earlier file (or absent) or the complete new one, and
// nothing else is left.
TEST_F(CliFaults, AnInterruptAtAnyMomentLeavesNoPartialFile)
{
    const fs::path input = Input("big.uam", MakeUamHeader(100000));
    fs::resize_file(input, kUamHeaderSize + std::uint64_t{kUamRecordSize} * 100000);
    const fs::path target = work_ / "big.gpx";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run({input.string()}).exitStatus, 0);
    const auto duration = std::chrono::steady_clock::now() - started;
    const std::string complete = ReadFile(target);

    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
    for (int shot = 0; shot < 6; ++shot) {
        const int signal = std::array{SIGINT, SIGTERM, SIGHUP}[static_cast<std::size_t>(shot % 3)];
        const bool earlier = shot % 2 == 0;
        if (earlier) {
            WriteFile(target, "earlier\n");
        } else {
            fs::remove(target);
        }
        const pid_t child = Start({"-f", input.string()});
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(child, signal);
        const RunResult run = Finish(child);

        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(work_)) {
            names.push_back(item.path().filename().string());
        }
        const std::string found = fs::exists(target) ? ReadFile(target) : "(absent)";
        EXPECT_LE(names.size(), 2U) << "a temporary file was left, signal " << signal;
        // Before the handler is in place the signal's default ends the process.
        EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 128 + signal || run.signal == signal)
            << run.exitStatus << " " << run.signal;
        EXPECT_TRUE(found == complete || found == (earlier ? "earlier\n" : "(absent)"))
            << "signal " << signal << ", exit status " << run.exitStatus;
    }
}

// On a terminal a long conversion shows a line that rewrites itself and is
// cleared at the end; -q shows none (nor does standard error that is not a
// terminal: every other test here); an interrupt ends the line, so that the
// shell's prompt starts on a line of its own. The input comes through a pipe
// that pauses halfway, so the run takes longer than the second the line
// waits.
TEST_F(CliFaults, ProgressIsALineOnATerminalOnly)
{
    constexpr std::uint32_t kRecords = 10000;
    // Positions in Poland: nothing to warn of.
    const std::string uam = MakeUamFile(Waypoints(static_cast<int>(kRecords)));
    enum class Mode { Shown, Quiet, Interrupted };
    signal(SIGPIPE, SIG_IGN);  // an interrupted run stops reading its input
    for (const Mode mode : {Mode::Shown, Mode::Quiet, Mode::Interrupted}) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::array<int, 2> feed{};
        ASSERT_EQ(pipe(feed.data()), 0);
        int terminal = -1;
        const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(feed[0], 0);
            close(feed[0]);
            close(feed[1]);
            const char* argv[] = {"uam2gpx", "-o", "/dev/null", "-q", "-", nullptr};
            if (mode != Mode::Quiet) {
                argv[3] = "-";
                argv[4] = nullptr;
            }
            alarm(60);
            execv(TRALLIX_UAM2GPX, const_cast<char* const*>(argv));
            _exit(127);
        }
        close(feed[0]);
        std::atomic<bool> interrupted{false};
        // Half the input, a pause, then blocks enough for a progress line,
        // and the rest: to be interrupted, the run waits for it.
        std::thread feeder([&] {
            const std::size_t half = uam.size() / 2;
            const std::size_t more = std::size_t{kUamRecordSize} * 3000;
            const std::string_view parts[] = {std::string_view(uam).substr(0, half),
                                              std::string_view(uam).substr(half, more),
                                              std::string_view(uam).substr(half + more)};
            for (std::size_t part = 0; part < std::size(parts) && !interrupted; ++part) {
                for (std::string_view left = parts[part]; !left.empty();) {
                    const ssize_t put = write(feed[1], left.data(), left.size());
                    if (put <= 0) {
                        break;
                    }
                    left.remove_prefix(static_cast<std::size_t>(put));
                }
                const int pauses = part == 0                                ? 130
                                   : part == 1 && mode == Mode::Interrupted ? 1000
                                                                            : 0;
                for (int pause = 0; pause < pauses && !interrupted; ++pause) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            close(feed[1]);
        });
        std::string shown;
        std::array<char, 4096> buffer{};
        for (ssize_t n = 0; (n = read(terminal, buffer.data(), buffer.size())) > 0;) {
            shown.append(buffer.data(), static_cast<std::size_t>(n));
            if (mode == Mode::Interrupted && !interrupted &&
                shown.find(" MB/s") != std::string::npos) {
                interrupted = true;
                kill(child, SIGINT);
            }
        }
        feeder.join();
        close(terminal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (mode == Mode::Interrupted) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << shown;
            EXPECT_TRUE(shown.starts_with("\rstandard input: ")) << shown;
            EXPECT_TRUE(shown.ends_with("\r\n")) << shown;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
        const std::string summary = "standard input -> /dev/null (10000 waypoints)\r\n";
        EXPECT_TRUE(shown.ends_with(summary)) << shown;
        const std::string progress =
            shown.substr(0, shown.size() - std::min(shown.size(), summary.size()));
        if (mode == Mode::Quiet) {
            EXPECT_EQ(progress, "");
            continue;
        }
        EXPECT_TRUE(progress.starts_with("\rstandard input: ")) << progress;
        EXPECT_NE(progress.find(" of 10000, "), std::string::npos) << progress;
        EXPECT_NE(progress.find(" MB/s"), std::string::npos) << progress;
        // Cleared: the last thing before the summary is a return over blanks.
        EXPECT_TRUE(progress.ends_with(" \r")) << progress;
    }
}

// ---- the way back: gpx2uam ------------------------------------------------

RunOptions Gpx2Uam()
{
    RunOptions options;
    options.program = TRALLIX_GPX2UAM;
    return options;
}

// UAM -> GPX with every letter -> UAM gives back the very same file, by a
// file, through standard output (read twice) and from standard input.
TEST_F(CliFaults, TheWayBackGivesTheSameFile)
{
    std::vector<UamWaypoint> waypoints = Waypoints(3);
    waypoints[1].Label = trallix::tools::EncodeWindows1250("Żółw & <b>");
    const std::string uam = MakeUamFile(waypoints);
    const fs::path input = Input("in.uam", uam);
    ASSERT_EQ(Run({"--utf8", "-o", (work_ / "utf.gpx").string(), input.string()}).exitStatus, 0);
    const std::string gpx = ReadFile(work_ / "utf.gpx");
    EXPECT_NE(gpx.find("<label_text>Żółw &amp; &lt;b&gt;</label_text>"), std::string::npos);

    const RunResult file = Run({(work_ / "utf.gpx").string()}, Gpx2Uam());
    EXPECT_EQ(file.exitStatus, 0) << file.err;
    EXPECT_EQ(file.out, (work_ / "utf.gpx").string() + " -> " + (work_ / "utf.uam").string() +
                            " (3 waypoints)\n");
    EXPECT_TRUE(ReadFile(work_ / "utf.uam") == uam);

    const RunResult toStdout = Run({"-o", "-", (work_ / "utf.gpx").string()}, Gpx2Uam());
    EXPECT_EQ(toStdout.exitStatus, 0) << toStdout.err;
    EXPECT_TRUE(toStdout.out == uam);
    for (const char* threads : {"--threads=1", "--threads=5"}) {
        const RunResult threaded =
            Run({threads, "-o", "-", (work_ / "utf.gpx").string()}, Gpx2Uam());
        EXPECT_EQ(threaded.exitStatus, 0) << threaded.err;
        EXPECT_TRUE(threaded.out == uam) << threads;
    }

    RunOptions piped = Gpx2Uam();
    piped.piped = gpx;
    const RunResult fromStdin = Run({"-o", (work_ / "piped.uam").string(), "-"}, piped);
    EXPECT_EQ(fromStdin.exitStatus, 0) << fromStdin.err;
    EXPECT_TRUE(ReadFile(work_ / "piped.uam") == uam);

    // A pipe in and a pipe out: the input is kept aside for its second reading.
    const Snapshot before = Take(work_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "-", "-"}, std::vector<std::string>{"-"}}) {
        const RunResult pipes = Run(args, piped);
        EXPECT_EQ(pipes.exitStatus, 0) << pipes.err;
        EXPECT_EQ(pipes.err, "");
        EXPECT_TRUE(pipes.out == uam);
    }
    EXPECT_EQ(Changes(before, Take(work_)), "");
}

TEST_F(CliFaults, TheWayBackFailsWithTheLineAndWritesNothing)
{
    const std::string start = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    const fs::path bad = Input(
        "bad.gpx", start + "<wpt lat=\"50\" lon=\"19\"/>\n<wpt lat=\"x\" lon=\"19\"/>\n</gpx>");
    const fs::path input = Input("in.gpx", start + R"(<wpt lat="50" lon="19"/></gpx>)");
    fs::create_hard_link(input, work_ / "in.uam");
    const Snapshot before = Take(work_);

    const RunResult run = Run({bad.string(), input.string()}, Gpx2Uam());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "gpx2uam: " + bad.string() +
                           ": line 3, column 1: waypoint 2: lat \"x\" is not a decimal number\n" +
                           "gpx2uam: " + input.string() + ": output " +
                           (work_ / "in.uam").string() + " would replace the input\n");
    const RunResult toStdout = Run({"-o", "-", bad.string()}, Gpx2Uam());
    EXPECT_EQ(toStdout.exitStatus, 1);
    EXPECT_EQ(toStdout.out, "") << "a stream got records before the document was checked";
    EXPECT_EQ(Changes(before, Take(work_)), "");
}

// Standard output gets the records after its header once the document is
// read whole: kept meanwhile in the temporary folder, which is left as it
// was, also where the document fails late; a temporary folder that takes no
// file fails the run with that reason, before anything is written.
TEST_F(CliFaults, AStreamsRecordsAreKeptInTheTemporaryFolder)
{
    std::string waypoints;
    for (int i = 0; i < 5000; ++i) {
        waypoints += R"(<wpt lat="52.)" + std::to_string(i) + R"(" lon="19.5"><name>p)" +
                     std::to_string(i) + "</name></wpt>\n";
    }
    const std::string start = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    const fs::path input = Input("in.gpx", start + waypoints + "</gpx>\n");
    const fs::path bad =
        Input("bad.gpx", start + waypoints + "<wpt lat=\"x\" lon=\"19\"/>\n</gpx>\n");
    ASSERT_EQ(Run({input.string()}, Gpx2Uam()).exitStatus, 0);
    const std::string uam = ReadFile(work_ / "in.uam");
    ASSERT_EQ(uam.size(), 8 + 5000 * 362U);

    const fs::path temporary = root_ / "tmp";
    fs::create_directory(temporary);
    WriteFile(root_ / "not-a-folder", "");
    const char* saved = std::getenv("TMPDIR");
    const std::string savedTemporary = saved != nullptr ? saved : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    for (const char* threads : {"--threads=1", "--threads=3"}) {
        SCOPED_TRACE(threads);
        const RunResult run = Run({threads, "-o", "-", input.string()}, Gpx2Uam());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_TRUE(run.out == uam);
        const RunResult failed = Run({threads, "-o", "-", bad.string()}, Gpx2Uam());
        EXPECT_EQ(failed.exitStatus, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_TRUE(fs::is_empty(temporary)) << "a temporary file was left";
    }
    setenv("TMPDIR", (root_ / "not-a-folder").c_str(), 1);
    const RunResult nowhere = Run({"--threads=1", "-o", "-", input.string()}, Gpx2Uam());
    if (saved != nullptr) {
        setenv("TMPDIR", savedTemporary.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_EQ(nowhere.exitStatus, 1);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_EQ(nowhere.err, "gpx2uam: " + input.string() +
                               ": cannot keep the records in a temporary file: Not a directory\n");
}

// Parts are bounded by their waypoints, not only their bytes: tiny
// waypoints make records fifteen times their size, which parts of a
// megabyte each, one per thread and one more, would hold by the hundred MB.
TEST_F(CliFaults, TinyWaypointsReadInPartsStayInLittleMemory)
{
#if defined(TRALLIX_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer's own memory would be measured";
#endif
    std::string gpx = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (int i = 0; i < 300000; ++i) {
        gpx += "<wpt lat=\"52\" lon=\"21\"/>\n";
    }
    const fs::path input = Input("tiny.gpx", gpx + "</gpx>\n");
    const RunResult run = Run({"--threads=8", "-o", (work_ / "tiny.uam").string(), input.string()},
                              Gpx2Uam());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(fs::file_size(work_ / "tiny.uam"), 8 + 300000 * 362U);
    EXPECT_LT(run.peakRssKb, 40 * 1024);
}

// "-o - in.uam >> in.uam" would append the output to its own input, as
// "-o /dev/stdout" would: both converters refuse it, also for an input read
// from standard input, and leave the file as it was.
TEST_F(CliFaults, StandardOutputThatIsTheInputIsRefused)
{
    const std::string uam = MakeUamFile(Waypoints(3));
    const std::string gpx =
        "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
        "<wpt lat=\"52\" lon=\"19\"/>\n</gpx>\n";
    struct Case {
        const char* name;
        const char* program;
        std::string bytes;
        std::string file;  // in the work folder
        bool fromStandardInput;
    };
    const Case cases[] = {
        {"uam2gpx", TRALLIX_UAM2GPX, uam, "in.uam", false},
        {"gpx2uam", TRALLIX_GPX2UAM, gpx, "in.gpx", false},
        {"uam2gpx from standard input", TRALLIX_UAM2GPX, uam, "in.uam", true},
        {"gpx2uam from standard input", TRALLIX_GPX2UAM, gpx, "in.gpx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = Input(c.file, c.bytes);
        const Snapshot before = Take(work_);
        RunOptions options;
        options.program = c.program;
        options.standardOutput = input.string();
        options.appendOutput = true;
        const int in = c.fromStandardInput ? open(input.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        options.standardInput = in;
        const RunResult run = Run({"-o", "-", c.fromStandardInput ? "-" : input.string()}, options);
        if (in >= 0) {
            close(in);
        }
        EXPECT_EQ(run.exitStatus, 1);
        const std::string program = fs::path(c.program).filename().string();
        EXPECT_EQ(run.err,
                  program + ": " +
                      (c.fromStandardInput ? std::string("standard input") : input.string()) +
                      ": standard output would replace the input\n");
        EXPECT_EQ(Changes(before, Take(work_)), "");
    }
}

// A run that needs more memory than the process may have fails with the
// catalogue's reason, at the line and column where the GPX reading stood,
// in English and in Polish, and writes nothing. The memory is taken for real:
// a start tag expat holds whole, and the names --label-names keeps.
TEST_F(CliFaults, RunningOutOfMemoryIsToldInTheCataloguesWords)
{
#if defined(TRALLIX_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit applies";
#else
    const bool polish = std::setlocale(LC_ALL, "pl_PL.UTF-8") != nullptr;
    std::setlocale(LC_ALL, "C");
    constexpr rlim_t kLimit = rlim_t{16} << 20U;  // twice what a small file needs
    const fs::path gpx = Input("big.gpx",
                               "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                               "<wpt lat=\"52\" lon=\"19\"/>\n<wpt lat=\"52\" lon=\"19\" x=\"" +
                                   std::string(std::size_t{24} << 20U, 'x') + "\"/>\n</gpx>\n");
    std::vector<UamWaypoint> named = Waypoints(120000);
    for (UamWaypoint& waypoint : named) {
        waypoint.Label += std::string(50, '.');
    }
    const fs::path uam = Input("names.uam", MakeUamFile(named));
    const fs::path small = Input("small.uam", MakeUamFile(Waypoints(3)));
    struct Case {
        const char* program;
        std::vector<std::string> args;
        fs::path input;
        const char* locale;
        std::string reason;
    };
    const std::vector<std::string> toUam = {"--threads", "1", gpx.string()};
    const std::vector<std::string> toGpx = {"--threads", "1", "--label-names", uam.string()};
    const std::vector<Case> cases = {
        {TRALLIX_GPX2UAM, toUam, gpx, "C", "line 3, column 1: out of memory"},
        {TRALLIX_GPX2UAM, toUam, gpx, "pl_PL.UTF-8", "wiersz 3, kolumna 1: brak pami\u0119ci"},
        {TRALLIX_UAM2GPX, toGpx, uam, "C", "out of memory"},
        {TRALLIX_UAM2GPX, toGpx, uam, "pl_PL.UTF-8", "brak pami\u0119ci"},
    };
    RunOptions limited;
    limited.addressSpace = kLimit;
    const RunResult enough = Run({"--threads", "1", "--label-names", small.string()}, limited);
    ASSERT_EQ(enough.exitStatus, 0) << "a small file needs more than the limit: " << enough.err;
    fs::remove(work_ / "small.gpx");
    const Snapshot before = Take(work_);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.locale);
        if (std::string_view(c.locale) != "C" && !polish) {
            continue;  // scripts/setup-tests.sh makes the locale
        }
        RunOptions options = limited;
        options.program = c.program;
        options.locale = c.locale;
        const RunResult run = Run(c.args, options);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, fs::path(c.program).filename().string() + ": " + c.input.string() +
                               ": " + c.reason + "\n");
        EXPECT_EQ(Changes(before, Take(work_)), "");
    }
#endif
}

TEST_F(CliFaults, WaypointsOutsideTheGridAreSkippedWithAWarning)
{
    const std::string start = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    const std::string sydney = R"(<wpt lat="-33.5" lon="151.25"/>)";
    const fs::path mixed = Input("mixed.gpx", start + R"(<wpt lat="52" lon="19"/>)" + sydney +
                                                  "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/>"
                                                  "</trkseg></trk></gpx>");
    const fs::path far = Input("far.gpx", start + sydney + "</gpx>");
    const auto named = [](const fs::path& input, int number) {
        return "gpx2uam: " + input.string() + ": warning: waypoint " + std::to_string(number) +
               " (lat -33.500000, lon 151.250000) lies outside the grid a UAM file can hold and "
               "is skipped\n";
    };

    const RunResult converted = Run({mixed.string()}, Gpx2Uam());
    EXPECT_EQ(converted.exitStatus, 0);
    EXPECT_EQ(converted.err, named(mixed, 2) + "gpx2uam: " + mixed.string() +
                                 ": warning: 1 waypoint outside the grid and 1 track point "
                                 "skipped: a UAM file holds only waypoints within its grid\n");
    EXPECT_EQ(converted.out,
              mixed.string() + " -> " + (work_ / "mixed.uam").string() + " (1 waypoint)\n");
    EXPECT_EQ(fs::file_size(work_ / "mixed.uam"), kUamHeaderSize + kUamRecordSize);

    const RunResult failed = Run({far.string()}, Gpx2Uam());
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.err, named(far, 1) + "gpx2uam: " + far.string() +
                              ": no waypoint of the file lies inside the grid a UAM file can "
                              "hold\n");
    EXPECT_FALSE(fs::exists(work_ / "far.uam"));
}

// A file of tracks alone fails, writing nothing, with a reason that names
// the option that takes its points; with it, they become the records, named
// after their track where they have no name of their own.
TEST_F(CliFaults, TrackPointsAreTakenOnlyWithTracks)
{
    const fs::path input =
        Input("slad.gpx",
              "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
              "<trk><name>Szlak</name><trkseg><trkpt lat=\"50\" lon=\"20\"/>"
              "<trkpt lat=\"50.1\" lon=\"20\"><name>Brama</name></trkpt></trkseg>"
              "<trkseg><trkpt lat=\"50.2\" lon=\"20\"/></trkseg></trk></gpx>\n");
    const fs::path output = work_ / "slad.uam";
    const Snapshot before = Take(work_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{input.string()},
          std::vector<std::string>{"--routes", input.string()},
          std::vector<std::string>{"--routes", "-o", "-", input.string()}}) {
        const RunResult failed = Run(args, Gpx2Uam());
        EXPECT_EQ(failed.exitStatus, 1);
        EXPECT_EQ(failed.err, "gpx2uam: " + input.string() +
                                  ": no waypoint, only 3 track points: --tracks takes them as "
                                  "waypoints\n");
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(Changes(before, Take(work_)), "");
    }

    const RunResult taken = Run({"--tracks", input.string()}, Gpx2Uam());
    EXPECT_EQ(taken.exitStatus, 0) << taken.err;
    EXPECT_EQ(taken.err, "");
    EXPECT_EQ(taken.out, input.string() + " -> " + output.string() + " (3 waypoints)\n");
    const std::string uam = ReadFile(output);
    ASSERT_EQ(uam.size(), kUamHeaderSize + 3 * kUamRecordSize);
    const std::array<std::string, 3> labels = {"Szlak 1", "Brama", "Szlak 3"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string label = uam.substr(
            kUamHeaderSize + i * kUamRecordSize + trallix::kLabelOffset, labels[i].size() + 1);
        EXPECT_EQ(label, labels[i] + '\0');
    }
}

// ---- no silent loss --------------------------------------------------------

// uam2gpx trasa.uam; gpx2uam trasa.gpx: without -f or -o PATH, neither
// command replaces a file whose name it made, beside the input or in a
// folder given with -o; the reason says how to go on.
TEST_F(CliFaults, AnExistingOutputIsReplacedOnlyWhenAskedTo)
{
    std::vector<UamWaypoint> waypoints = Waypoints(2);
    waypoints[0].Label = trallix::tools::EncodeWindows1250("Żółw");
    const fs::path uam = Input("trasa.uam", MakeUamFile(waypoints));
    ASSERT_EQ(Run({uam.string()}).exitStatus, 0);
    const fs::path gpx = work_ / "trasa.gpx";
    const std::string converted = ReadFile(gpx);
    const auto refused = [](const char* program, const fs::path& input, const fs::path& output) {
        return std::string(program) + ": " + input.string() + ": output " + output.string() +
               " already exists; -f (--force) replaces it, -o PATH writes elsewhere\n";
    };
    const Snapshot before = Take(work_);

    struct Refusal {
        std::vector<std::string> args;
        RunOptions options;
        std::string err;
    };
    const Refusal refusals[] = {
        {{gpx.string()}, Gpx2Uam(), refused("gpx2uam", gpx, uam)},
        {{uam.string()}, RunOptions(), refused("uam2gpx", uam, gpx)},
        {{"-o", work_.string(), uam.string()}, RunOptions(), refused("uam2gpx", uam, gpx)},
    };
    for (const Refusal& refusal : refusals) {
        const RunResult run = Run(refusal.args, refusal.options);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, refusal.err);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Changes(before, Take(work_)), "");

    const std::vector<std::string> replacing[] = {
        {"-f", uam.string()},
        {"--force", uam.string()},
        {"-o", gpx.string(), uam.string()},
        {"-f", "-o", work_.string(), uam.string()},
    };
    for (const std::vector<std::string>& args : replacing) {
        WriteFile(gpx, "earlier\n");
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_TRUE(ReadFile(gpx) == converted) << args[0];
    }
}

// uam2gpx a.uam - <b.uam >out: standard output holds b's GPX alone, and
// the line that reports a.uam goes to standard error; the same for gpx2uam.
TEST_F(CliFaults, ReportLinesStayOutOfDataOnStandardOutput)
{
    const std::string uam = MakeUamFile(Waypoints(3));
    const fs::path reference = Input("b.uam", uam);
    ASSERT_EQ(Run({"--utf8", reference.string()}).exitStatus, 0);
    ASSERT_EQ(Run({"-o", (work_ / "plain.gpx").string(), reference.string()}).exitStatus, 0);
    const std::string gpx = ReadFile(work_ / "b.gpx");
    const fs::path a = Input("a.uam", MakeUamFile(Waypoints(2)));
    const fs::path aGpx = Input("c.gpx", gpx);

    RunOptions pipedUam;
    pipedUam.piped = uam;
    const RunResult forth = Run({a.string(), "-"}, pipedUam);
    EXPECT_EQ(forth.exitStatus, 0) << forth.err;
    EXPECT_TRUE(forth.out == ReadFile(work_ / "plain.gpx"));
    EXPECT_EQ(forth.err, a.string() + " -> " + (work_ / "a.gpx").string() + " (2 waypoints)\n");

    RunOptions pipedGpx = Gpx2Uam();
    pipedGpx.piped = gpx;
    const RunResult back = Run({aGpx.string(), "-"}, pipedGpx);
    EXPECT_EQ(back.exitStatus, 0) << back.err;
    EXPECT_TRUE(back.out == uam);
    EXPECT_EQ(back.err, aGpx.string() + " -> " + (work_ / "c.uam").string() + " (3 waypoints)\n");
}

// ---- exit statuses -------------------------------------------------------

TEST_F(CliFaults, GoodFilesConvertWhenOthersFail)
{
    const fs::path first = Input("first.uam", MakeUamFile(Waypoints(2)));
    const fs::path bad = Input("bad.uam", "not a waypoint file");
    const fs::path last = Input("last.UAM", MakeUamFile(Waypoints(1)));
    const fs::path missing = work_ / "missing.uam";
    const Snapshot before = Take(work_);

    const RunResult run = Run({first.string(), missing.string(), bad.string(), last.string()});

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, FailureLine(missing, "cannot open: No such file or directory") +
                           FailureLine(bad, "not a UAM file"));
    EXPECT_EQ(run.out, first.string() + " -> " + (work_ / "first.gpx").string() +
                           " (2 waypoints)\n" + last.string() + " -> " +
                           (work_ / "last.gpx").string() + " (1 waypoint)\n");
    EXPECT_EQ(Changes(before, Take(work_)), "added first.gpx\nadded last.gpx\n");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const UsageCase& value, std::ostream* os)
{
    *os << value.name;
}

class UsageErrors : public CliFaults, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrors, ExitWithTwoAndConvertNothing)
{
    Input("a.uam", MakeUamFile(Waypoints(1)));
    Input("b.uam", MakeUamFile(Waypoints(1)));
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        // Names of the two inputs go in as full paths.
        args.push_back(arg.ends_with(".uam") ? (work_ / arg).string() : arg);
    }
    const Snapshot before = Take(work_);

    const RunResult run = Run(args);

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err,
              "uam2gpx: " + std::string(GetParam().message) +
                  "\nusage: uam2gpx [-f] [-q] [--utf8] [--label-names] [--threads N] [-o PATH] [--] FILE.uam...\n"
                  "Try 'uam2gpx --help' for more information.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Changes(before, Take(work_)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    ::testing::Values(
        UsageCase{"NoInput", {}, "no input file"},
        UsageCase{"UnknownOption", {"--fast", "a.uam"}, "unknown option --fast"},
        UsageCase{"OutputWithoutPath", {"a.uam", "-o"}, "-o needs a path"},
        UsageCase{"OutputTwice", {"-o", "x.gpx", "-o", "y.gpx", "a.uam"}, "-o given twice"},
        UsageCase{"OutputForTwoInputs",
                  {"-o", "x.gpx", "a.uam", "b.uam"},
                  "-o names the output of a single input, or an existing folder"},
        UsageCase{"ThreadsWithoutNumber", {"a.uam", "--threads"}, "--threads needs a number"},
        UsageCase{"ThreadsZero",
                  {"--threads", "0", "a.uam"},
                  "--threads needs a positive whole number, not '0'"},
        UsageCase{"ThreadsNotANumber",
                  {"--threads=2x", "a.uam"},
                  "--threads needs a positive whole number, not '2x'"},
        UsageCase{"ThreadsSigned",
                  {"--threads", "+2", "a.uam"},
                  "--threads needs a positive whole number, not '+2'"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CliFaults, HelpAndVersionAnswerOnStandardOutput)
{
    const fs::path input = Input("a.uam", MakeUamFile(Waypoints(1)));
    const Snapshot before = Take(work_);

    const RunResult version = Run({"--version", input.string()});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "Trallix " TRALLIX_VERSION " Beta\n");
    EXPECT_EQ(version.err, "");

    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with(
        "usage: uam2gpx [-f] [-q] [--utf8] [--label-names] [--threads N] [-o PATH] [--] FILE.uam...\n"))
        << help.out;
    EXPECT_NE(help.out.find("-f, --force"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(help.err, "");
    // "/?" as Windows programs take it, for both commands.
    EXPECT_EQ(Run({"/?"}).out, help.out);
    EXPECT_EQ(Run({"/?"}, Gpx2Uam()).out, Run({"--help"}, Gpx2Uam()).out);
    EXPECT_EQ(Run({"--", "/?"}).err, "uam2gpx: /?: cannot open: No such file or directory\n");

    // --label-names reaches the run.
    const RunResult named = Run({"--label-names", "-o", "-", input.string()});
    EXPECT_EQ(named.exitStatus, 0);
    EXPECT_NE(named.out.find("<name>Most 0</name>"), std::string::npos) << named.out;

    EXPECT_EQ(Changes(before, Take(work_)), "");
}

}  // namespace
