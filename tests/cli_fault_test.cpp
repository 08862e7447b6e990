// Failure paths of the command line, run on the real uam2gpx in a child
// process. Every case checks the exit status, the reason on standard error
// and that the folder holds exactly what it should: no existing file lost or
// changed, no partial or temporary file left behind.
#include "listing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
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

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.flush()) << path;
}

std::vector<UamWaypoint> Waypoints(int count)
{
    const std::string category = trallix::tools::EncodeWindows1250("Kościół");
    std::vector<UamWaypoint> waypoints;
    waypoints.reserve(count);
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

// What a folder holds, by relative path: kind, bytes or link target, and
// permission bits.
struct Entry {
    char kind = '?';
    std::string content;
    fs::perms perms = fs::perms::none;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot Take(const fs::path& root)
{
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
        snapshot[item.path().lexically_relative(root).string()] = entry;
    }
    return snapshot;
}

// "added a", "removed b", "changed c", one a line, in path order.
std::string Changes(const Snapshot& before, const Snapshot& after)
{
    std::string changes;
    for (const auto& [path, entry] : before) {
        const auto found = after.find(path);
        if (found == after.end()) {
            changes += "removed " + path + "\n";
        } else if (!(found->second == entry)) {
            changes += "changed " + path + "\n";
        }
    }
    for (const auto& [path, entry] : after) {
        if (!before.contains(path)) {
            changes += "added " + path + "\n";
        }
    }
    return changes;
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
        const std::string outPath =
            options.standardOutput.empty() ? outLog.string() : options.standardOutput;
        const bool drop = options.dropPrivileges && geteuid() == 0;

        const pid_t child = fork();
        if (child == 0) {
            // Only plain system calls from here to exec.
            const int program = open(TRALLIX_UAM2GPX, O_RDONLY | O_CLOEXEC);
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (program < 0 || out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
                _exit(126);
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
            if (drop && (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 ||
                         setuid(kNobody) != 0)) {
                _exit(126);
            }
            alarm(60);  // a hang ends as a signal instead of stalling the suite
            fexecve(program, argv.data(), environ);
            _exit(127);
        }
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
                       return Make(f, MakeUamHeader(3) + MakeUamRecord(w[0]) +
                                          MakeUamRecord(w[1]) + MakeUamRecord(w[2]).substr(0, 361));
                   },
                   "file ends inside record 3 of 3"},
        InputFault{"EndsBeforeAClaimedRecord",
                   [](const fs::path& f) {
                       const auto w = Waypoints(2);
                       return Make(f, MakeUamHeader(5) + MakeUamRecord(w[0]) + MakeUamRecord(w[1]));
                   },
                   "file ends before record 3 of 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// A header of 4 to 7 bytes with the signature: the missing count bytes are
// zero, so the file holds no records and converts to an empty document.
class ShortHeaders : public CliFaults, public ::testing::WithParamInterface<int> {};

TEST_P(ShortHeaders, ConvertToADocumentWithoutWaypoints)
{
    std::string header = MakeUamHeader(0);
    header[7] = '\xFF';  // unused: never part of the count
    const fs::path input = Input("short.uam", header.substr(0, GetParam()));
    const Snapshot before = Take(work_);

    const RunResult run = Run({input.string()});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, input.string() + " -> " + (work_ / "short.gpx").string() + " (0 waypoints)\n");
    EXPECT_EQ(Changes(before, Take(work_)), "added short.gpx\n");
    const std::string gpx = ReadFile(work_ / "short.gpx");
    EXPECT_EQ(Count(gpx, "\r\n"), 5U);
    EXPECT_TRUE(gpx.ends_with("</gpx>\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Cli, ShortHeaders, ::testing::Values(4, 5, 6, 7, 8));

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

// ---- outputs that cannot be written --------------------------------------

struct OutputFault {
    const char* name;
    // Prepares the folder and returns the -o argument.
    std::function<std::string(const fs::path& folder)> make;
    const char* reason;
    RunOptions options;
};

void PrintTo(const OutputFault& value, std::ostream* os)
{
    *os << value.name;
}

class OutputFaults : public CliFaults, public ::testing::WithParamInterface<OutputFault> {};

TEST_P(OutputFaults, FailWithTheReasonAndLeaveEveryFileAsItWas)
{
    const OutputFault& fault = GetParam();
    const fs::path input = Input("in.uam", MakeUamFile(Waypoints(40)));
    const std::string output = fault.make(work_);
    const Snapshot before = Take(work_);

    const RunResult run = Run({"-o", output, input.string()}, fault.options);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, FailureLine(input, "cannot write " + output + ": " + fault.reason));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Changes(before, Take(work_)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, OutputFaults,
    ::testing::Values(
        OutputFault{"FolderMissing", [](const fs::path& f) { return (f / "absent/out.gpx").string(); },
                    "No such file or directory", RunOptions()},
        OutputFault{"FolderReadOnly",
                    [](const fs::path& f) {
                        fs::create_directory(f / "locked");
                        WriteFile(f / "locked/out.gpx", "earlier output\n");
                        fs::permissions(f / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                          fs::perms::others_read |
                                                          fs::perms::others_exec);
                        return (f / "locked/out.gpx").string();
                    },
                    "Permission denied", AsNobody()},
        // Never renamed over: a folder is not a file to replace.
        OutputFault{"AFolder",
                    [](const fs::path& f) {
                        fs::create_directory(f / "taken.gpx");
                        WriteFile(f / "taken.gpx/kept", "kept\n");
                        return (f / "taken.gpx").string();
                    },
                    "Is a directory", RunOptions()},
        OutputFault{"FullDeviceThroughALink",
                    [](const fs::path& f) {
                        fs::create_symlink("/dev/full", f / "full.gpx");
                        return (f / "full.gpx").string();
                    },
                    "No space left on device", RunOptions()},
        // The document outgrows what the process may write, as on a disk
        // that fills up: the earlier file at the path stays as it was.
        OutputFault{"WriteCutShort",
                    [](const fs::path& f) {
                        WriteFile(f / "out.gpx", "earlier output\n");
                        return (f / "out.gpx").string();
                    },
                    "File too large", WithFileSizeLimit(4096)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliFaults, StandardOutputOnAFullDeviceFails)
{
    const fs::path input = Input("in.uam", MakeUamFile(Waypoints(2)));
    const Snapshot before = Take(work_);

    RunOptions options;
    options.standardOutput = "/dev/full";
    const RunResult run = Run({"-o", "-", input.string()}, options);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err,
              FailureLine(input, "cannot write standard output: No space left on device"));
    EXPECT_EQ(Changes(before, Take(work_)), "");
}

// ---- an output that is the input ---------------------------------------

struct SelfReplacement {
    const char* name;
    // Returns the -o argument for the input points.gpx in the folder.
    std::function<std::string(const fs::path& folder)> make;
};

void PrintTo(const SelfReplacement& value, std::ostream* os)
{
    *os << value.name;
}

class SelfReplacements : public CliFaults,
                         public ::testing::WithParamInterface<SelfReplacement> {};

TEST_P(SelfReplacements, AreRefusedAndLeaveTheInputUnchanged)
{
    // The name holds ".gpx", so the output path is used as given.
    const fs::path input = Input("points.gpx", MakeUamFile(Waypoints(3)));
    const std::string output = GetParam().make(work_);
    const Snapshot before = Take(work_);

    const RunResult run = Run({"-o", output, input.string()});

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, FailureLine(input, "output " + output + " would replace the input"));
    EXPECT_EQ(Changes(before, Take(work_)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, SelfReplacements,
    ::testing::Values(
        SelfReplacement{"SamePath", [](const fs::path& f) { return (f / "points.gpx").string(); }},
        SelfReplacement{"AnotherSpelling",
                        [](const fs::path& f) {
                            fs::create_directory(f / "sub");
                            return (f / "sub/../points.gpx").string();
                        }},
        SelfReplacement{"SymbolicLink",
                        [](const fs::path& f) {
                            fs::create_symlink("points.gpx", f / "link.gpx");
                            return (f / "link.gpx").string();
                        }},
        SelfReplacement{"HardLink",
                        [](const fs::path& f) {
                            fs::create_hard_link(f / "points.gpx", f / "hard.gpx");
                            return (f / "hard.gpx").string();
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- outputs that replace or pass through --------------------------------

TEST_F(CliFaults, AReplacedFileKeepsItsPermissions)
{
    const fs::path input = Input("in.uam", MakeUamFile(Waypoints(2)));
    WriteFile(work_ / "out.gpx", "earlier output\n");
    const auto perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(work_ / "out.gpx", perms);
    const Snapshot before = Take(work_);

    const RunResult run = Run({"-o", (work_ / "out.gpx").string(), input.string()});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(Changes(before, Take(work_)), "changed out.gpx\n");
    EXPECT_EQ(fs::status(work_ / "out.gpx").permissions(), perms);
    EXPECT_EQ(Count(ReadFile(work_ / "out.gpx"), "<wpt "), 2U);
}

// A link is written through to its target, whether that exists yet or not;
// the link itself stays.
class LinkedOutputs : public CliFaults, public ::testing::WithParamInterface<bool> {};

TEST_P(LinkedOutputs, AreWrittenThroughToTheTarget)
{
    const bool targetExists = GetParam();
    const fs::path input = Input("in.uam", MakeUamFile(Waypoints(2)));
    fs::create_directory(work_ / "real");
    if (targetExists) {
        WriteFile(work_ / "real/target.gpx", "earlier output\n");
    }
    fs::create_symlink("real/target.gpx", work_ / "link.gpx");
    const Snapshot before = Take(work_);

    const RunResult run = Run({"-o", (work_ / "link.gpx").string(), input.string()});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(Changes(before, Take(work_)),
              targetExists ? "changed real/target.gpx\n" : "added real/target.gpx\n");
    EXPECT_EQ(Count(ReadFile(work_ / "real/target.gpx"), "<wpt "), 2U);
}

INSTANTIATE_TEST_SUITE_P(Cli, LinkedOutputs, ::testing::Bool());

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
                           (work_ / "last.gpx").string() + " (1 waypoints)\n");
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
    EXPECT_TRUE(run.err.starts_with("uam2gpx: " + std::string(GetParam().message) + "\nusage: "))
        << run.err;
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
                  "-o names the output of a single input"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliFaults, HelpAndVersionAnswerOnStandardOutput)
{
    const fs::path input = Input("a.uam", MakeUamFile(Waypoints(1)));
    const Snapshot before = Take(work_);

    const RunResult version = Run({"--version", input.string()});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "Trallix 0.2 Beta\n");
    EXPECT_EQ(version.err, "");

    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("usage: uam2gpx [-o PATH] FILE.uam...\n")) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(help.err, "");

    EXPECT_EQ(Changes(before, Take(work_)), "");
}

}  // namespace
