/*
 * Runs the shared body of the converting commands: it parses the arguments, checks the inputs
 * against -o, then settles a target for each input and calls the command's convert function. The
 * conversion talks back through a CommandLineServices object made anew for each input, which
 * supplies that target and draws the progress line on standard error. WrittenOutputs lasts for the
 * whole batch: it is asked before each conversion to a path and extended after each one saved. A
 * failed input sets the exit status to 1 and the batch goes on, while a usage error returns 2
 * before anything is converted.
 */
#include "command_line.h"

#include "app/app_identity.h"
#include "app/messages.h"
#include "io/output_file.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/process.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

namespace trallix::cli {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending)
{
    // The size test comes first, since stepping back by the ending's length from the end of a
    // shorter text would leave its range.
    return text.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(),
                      text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) { return Lower(a) == Lower(b); });
}

// The services of a run without a window: the output was chosen on the
// command line, notices give way to the reason, and progress is a line on
// the terminal that rewrites itself.
class CommandLineServices : public RunServices {
public:
    CommandLineServices(OutputTarget target, OutputFile::Existing existing, std::string shownInput,
                        bool showProgress, double bytesPerUnit)
        : target_(std::move(target)),
          existing_(existing),
          shownInput_(std::move(shownInput)),
          showProgress_(showProgress),
          start_(Clock::now()),
          bytesPerUnit_(bytesPerUnit)
    {
    }
    CommandLineServices(const CommandLineServices&) = delete;
    CommandLineServices& operator=(const CommandLineServices&) = delete;
    ~CommandLineServices() override { ClearLine(); }

    void ShowNotice(std::string_view, const fs::path&, std::string_view) override {}
    void DisableConvert() override {}
    std::optional<OutputTarget> AskOutputPath() override { return target_; }
    OutputFile::Existing ExistingOutput() const override { return existing_; }

    // Returns true on every path, so it never asks the conversion to stop. done and total share
    // one unit, which bytesPerUnit_ turns into bytes for the speed.
    bool ReportProgress(std::uint64_t done, std::uint64_t total) override
    {
        if (!showProgress_ || total == 0) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        // Quick files stay quiet; a long one shows a line about ten times a second.
        if (now - start_ < std::chrono::seconds(1) ||
            now - shown_ < std::chrono::milliseconds(100)) {
            return true;
        }
        shown_ = now;
        // At least 1 here, as earlier moments returned above, so the speed below never divides by
        // zero.
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double percent = 100.0 * static_cast<double>(done) / static_cast<double>(total);
        // Progress counted in bytes reads better in megabytes.
        std::string text =
            shownInput_ + ": " +
            (bytesPerUnit_ == 1
                 ? Format(Translate("%3.0f%%  %.1f of %.1f MB"), percent,
                          static_cast<double>(done) / 1e6, static_cast<double>(total) / 1e6)
                 : Format(Translate("%3.0f%%  %s of %s"), percent, Number(done).c_str(),
                          Number(total).c_str()));
        // A unit size of 0 leaves the speed out. As an example, 500,000 units of 100 bytes in 2
        // seconds give 500,000 * 100 / 1e6 / 2, shown as 25 MB/s.
        if (bytesPerUnit_ > 0) {
            text += Format(Translate(", %.0f MB/s"),
                           static_cast<double>(done) * bytesPerUnit_ / 1e6 / seconds);
        }
        Show(text);
        return true;
    }

private:
    void Show(const std::string& text)
    {
        // The carriage return goes back to the line's start, and a shorter text is padded to wipe
        // the tail of the longer one: after 40 bytes, a text of 37 gets 3 spaces.
        std::string line = "\r" + text;
        if (text.size() < shownLength_) {
            line.append(shownLength_ - text.size(), ' ');
        }
        shownLength_ = text.size();
        // Marked open before the text goes out, and closed in ClearLine only after the blanks are
        // written, so the mark holds for as long as text stands on the line.
        platform::SetStandardErrorLineOpen(true);
        std::cerr << line << std::flush;
    }

    void ClearLine()
    {
        if (shownLength_ > 0) {
            std::cerr << '\r' << std::string(shownLength_, ' ') << '\r' << std::flush;
            shownLength_ = 0;
            platform::SetStandardErrorLineOpen(false);
        }
    }

    OutputTarget target_;
    OutputFile::Existing existing_;
    std::string shownInput_;
    bool showProgress_;
    Clock::time_point start_;
    Clock::time_point shown_;
    double bytesPerUnit_;
    std::size_t shownLength_ = 0;
};

struct Options {
    std::optional<std::string> output;
    bool quiet = false;
    bool force = false;
    std::size_t threads = 0;  // 0: as many as the machine has
    std::vector<std::string> inputs;
};

// A thread count: a positive integer in decimal digits alone.
std::optional<std::size_t> ThreadCount(std::string_view text)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so "8x" leaves end before the
    // end of the text and is refused, as is a number too large for size_t. 0 is refused because in
    // Options it stands for the default.
    if (text.empty() || text.front() == '+' || error != std::errc() ||
        end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return value;
}

int UsageError(const CommandInfo& info, const std::string& message)
{
    const std::string_view synopsis = info.help.substr(0, info.help.find('\n'));
    const std::string name(info.name);
    std::cerr << info.name << ": " << message << '\n'
              << synopsis << '\n'
              << Format(Translate("Try '%s --help' for more information."), name.c_str()) << '\n';
    return 2;
}

// Whether `target`, named by the program rather than the user, holds a file
// that converting `input` would replace. The input itself is left to the
// run, which refuses it with its own reason; so is what is not a regular
// file, which is written in place or refused for what it is.
bool WouldReplaceAnotherFile(const fs::path& target, const std::string& input)
{
    const platform::PathStatus existing = platform::StatusOf(target);
    if (!existing.regular) {
        return false;
    }
    const platform::PathStatus source = platform::StatusOf(platform::PathFromUtf8(input));
    // Identities are compared rather than paths, so an input that reaches the target through a
    // link still counts as the same file. A missing input gives true: the file at the target is
    // then not the input, and the existing output is the reason reported.
    return !(source.exists && source.identity == existing.identity);
}

// Outputs already written in this call, so that a later input never
// replaces an earlier one's result.
class WrittenOutputs {
public:
    // The earlier input that wrote this target, if one did.
    std::optional<std::string> WrittenBy(const fs::path& target) const
    {
        const fs::path key = Key(target);
        const platform::PathStatus status = platform::StatusOf(target);
        for (const Written& written : written_) {
            // The key finds the same path spelt another way, as ./a.gpx and a.gpx; the identity
            // finds one file under two names, such as hard links.
            if (written.key == key ||
                (status.exists && written.identity && status.identity == *written.identity)) {
                return written.input;
            }
        }
        return std::nullopt;
    }

    void Add(const fs::path& target, const std::string& input)
    {
        // Call this after the output is in place: the identity must be that of the new file, not
        // of one it replaced.
        const platform::PathStatus status = platform::StatusOf(target);
        written_.push_back(
            {Key(target), status.exists ? std::optional(status.identity) : std::nullopt, input});
    }

private:
    struct Written {
        fs::path key;
        std::optional<platform::FileIdentity> identity;
        std::string input;
    };

    static fs::path Key(const fs::path& target)
    {
        std::error_code ec;
        // weakly_canonical resolves the part of the path that exists and tidies the rest, so a
        // target not yet written has a key too. On an error the path as given becomes the key.
        const fs::path absolute = fs::weakly_canonical(FollowLinks(target), ec);
        return ec ? target : absolute;
    }

    std::vector<Written> written_;
};

}  // namespace

std::string DefaultOutputName(const CommandInfo& info, std::string_view input)
{
    // With .uam and .gpx, dir/A.UAM becomes dir/A.gpx and a.txt becomes a.txt.gpx. The folder part
    // stays, which puts the output beside its input.
    std::string name(input);
    if (EndsWithIgnoringCase(name, info.inputEnding)) {
        name.resize(name.size() - info.inputEnding.size());
    }
    return name + std::string(info.outputEnding);
}

int RunCommand(const CommandInfo& info, const std::vector<std::string>& arguments,
               std::span<const Flag> flags, const Convert& convert)
{
    Options options;
    bool optionsEnded = false;
    // Starts at 1 because arguments[0] is the program's own name. Arguments are taken left to
    // right and the first that ends the call decides: --help after an unknown option is never
    // reached.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // "/?" as Windows programs take it; no one names a file so.
        if (!optionsEnded && arg == "/?") {
            std::cout << info.help;
            return 0;
        }
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << info.help;
            return 0;
        } else if (arg == "--version") {
            std::cout << kApplicationTitle << '\n';
            return 0;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "-f" || arg == "--force") {
            options.force = true;
        } else if (arg == "-o") {
            if (i + 1 >= arguments.size()) {
                return UsageError(info, Translate("-o needs a path"));
            }
            if (options.output) {
                return UsageError(info, Translate("-o given twice"));
            }
            // Takes the next argument whatever it looks like, so "-o -f" writes to a file named
            // -f, and steps past it so that the loop does not read it as an option or input.
            options.output = arguments[++i];
        } else if (arg == "--threads" || arg.starts_with("--threads=")) {
            std::string_view value;
            if (arg != "--threads") {
                value = std::string_view(arg).substr(std::string_view("--threads=").size());
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return UsageError(info, Translate("--threads needs a number"));
            }
            const std::optional<std::size_t> threads = ThreadCount(value);
            if (!threads) {
                return UsageError(
                    info, Format(Translate("--threads needs a positive whole number, not '%s'"),
                                 std::string(value).c_str()));
            }
            options.threads = *threads;
        } else if (const auto flag = std::find_if(flags.begin(), flags.end(),
                                                  [&arg](const Flag& f) { return f.name == arg; });
                   flag != flags.end()) {
            *flag->value = true;
        } else {
            return UsageError(info, Format(Translate("unknown option %s"), arg.c_str()));
        }
    }
    options.inputs = platform::ExpandWildcards(options.inputs);
    if (options.inputs.empty()) {
        return UsageError(info, Translate("no input file"));
    }
    const bool toFolder = options.output && *options.output != "-" &&
                          platform::StatusOf(platform::PathFromUtf8(*options.output)).directory;
    // Also refuses -o - with two inputs, which would run two documents together in one stream.
    if (options.output && !toFolder && options.inputs.size() > 1) {
        return UsageError(
            info, Translate("-o names the output of a single input, or an existing folder"));
    }
    if (toFolder &&
        std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end()) {
        return UsageError(info,
                          Translate("standard input has no name to give its output in a folder"));
    }

    const bool showProgress = !options.quiet && platform::StandardErrorIsTerminal();
    // Reports never mix into converted data on standard output.
    const bool dataOnStandardOutput =
        options.output
            ? *options.output == "-"
            : std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end();
    // One stream serves the whole call. With "a.uam -" and no -o, the report on a.uam goes to
    // standard error too, because the second input sends its result to standard output.
    std::ostream& report = dataOnStandardOutput ? std::cerr : std::cout;
    WrittenOutputs written;
    int status = 0;
    for (const std::string& input : options.inputs) {
        const bool fromStandardInput = input == "-";
        const std::string shownInput = fromStandardInput ? Translate("standard input") : input;
        // Holds unless a branch below names a path: that leaves -o -, and standard input without
        // -o.
        OutputTarget target = StandardOutput{};
        if (toFolder) {
            // Only the file name is kept, so in/a.uam goes to FOLDER/a.gpx. Inputs of the same
            // name from two folders meet there, and the check against written catches the second.
            const fs::path name = platform::PathFromUtf8(DefaultOutputName(info, input)).filename();
            target = platform::PathFromUtf8(*options.output) / name;
        } else if (options.output && *options.output != "-") {
            target = platform::PathFromUtf8(*options.output);
        } else if (!options.output && !fromStandardInput) {
            target = platform::PathFromUtf8(DefaultOutputName(info, input));
        }
        const auto fail = [&](const std::string& reason) {
            std::cerr << info.name << ": " << shownInput << ": " << reason << '\n';
            status = 1;
        };

        const auto* targetPath = std::get_if<fs::path>(&target);
        const bool namedByUser = options.output && !toFolder;
        const bool keepExisting = targetPath != nullptr && !namedByUser && !options.force;
        // Reads *targetPath, so it may be called only when the target is a path; keepExisting is
        // true only in that case.
        const auto failExists = [&] {
            fail(Format(Translate("output %s already exists; -f (--force) replaces it, -o PATH "
                                  "writes elsewhere"),
                        platform::PathToUtf8(*targetPath).c_str()));
        };
        if (targetPath != nullptr) {
            // -f does not lift this check: with -f -o FOLDER x/a.uam y/a.uam, the second input
            // fails once the first is saved, and the first one's output stays.
            if (const std::optional<std::string> earlier = written.WrittenBy(*targetPath)) {
                fail(Format(Translate("output %s was written from %s already"),
                            platform::PathToUtf8(*targetPath).c_str(), earlier->c_str()));
                continue;
            }
            if (keepExisting && WouldReplaceAnotherFile(*targetPath, input)) {
                failExists();
                continue;
            }
        }
        ConversionOutcome outcome;
        {
            // Checked above to fail before converting, and again as the file
            // takes its name, where one that appeared meanwhile is kept too.
            CommandLineServices services(
                target, keepExisting ? OutputFile::Existing::Keep : OutputFile::Existing::Replace,
                shownInput, showProgress, info.inputBytesPerUnit);
            const InputSource source = fromStandardInput
                                           ? InputSource(StandardInput{})
                                           : InputSource(platform::PathFromUtf8(input));
            ConversionOptions conversion;
            conversion.threads = options.threads;
            // The services are destroyed as this block ends, which clears the progress line before
            // a warning, reason or report is printed.
            outcome = convert(source, services, conversion);
        }
        // Warnings are printed whether or not the output was saved, and do not change the exit
        // status.
        for (const Reason& warning : outcome.warnings) {
            std::cerr << info.name << ": " << shownInput << ": "
                      << Format(Translate("warning: %s"), Describe(warning).c_str()) << '\n';
        }
        if (outcome.status != ConversionOutcome::Status::Saved) {
            if (outcome.reason.code == Reason::Code::OutputExists) {
                failExists();
            } else {
                fail(Describe(outcome.reason));
            }
            continue;
        }
        // Recorded only once saved, so a failed input does not bar a later one from the same
        // target. Standard output has no path, so it is neither recorded nor reported.
        if (targetPath != nullptr) {
            written.Add(*targetPath, shownInput);
            // TRANSLATORS: the input, the output and how many waypoints it holds.
            report << Format(TranslatePlural("%s -> %s (%s waypoint)", "%s -> %s (%s waypoints)",
                                             outcome.waypoints),
                             shownInput.c_str(), platform::PathToUtf8(outcome.output).c_str(),
                             Number(outcome.waypoints).c_str())
                   << '\n';
        }
    }
    return status;
}

}  // namespace trallix::cli
