// uam2gpx: the command-line front end. Converts each UAM file to GPX with the
// same run as the window; failures are reported one line each with the reason.
#include "app_identity.h"
#include "conversion_run.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using trallix::ConversionOutcome;

constexpr const char* kUsage =
    "usage: uam2gpx [-o PATH] FILE.uam...\n"
    "Converts UAM waypoint files to GPX 1.1. Each FILE.uam becomes FILE.gpx beside it.\n"
    "\n"
    "  -o PATH     write the GPX of a single input to PATH (\".gpx\" is appended\n"
    "              unless PATH contains \".gpx\"); -o - writes it to standard output\n"
    "  --help      show this help\n"
    "  --version   show the program's version\n"
    "\n"
    "Exit status: 0 all files converted, 1 some failed, 2 usage error.\n";

// The run's services for a process without a window: the choice of output
// was made on the command line, and notices give way to the precise reason.
class CommandLineServices : public trallix::WindowServices {
public:
    explicit CommandLineServices(trallix::OutputTarget target) : target_(std::move(target)) {}
    void ShowNotice(std::string_view, const fs::path&, std::string_view) override {}
    void DisableConvert() override {}
    std::optional<trallix::OutputTarget> AskOutputPath() override { return target_; }
    bool ReportProgress(std::uint64_t, std::uint64_t) override { return true; }

private:
    trallix::OutputTarget target_;
};

fs::path DefaultOutput(const fs::path& input)
{
    std::string name = input.string();
    constexpr std::string_view ending = ".uam";
    if (name.size() >= ending.size()) {
        std::string last = name.substr(name.size() - ending.size());
        for (char& c : last) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (last == ending) {
            name.resize(name.size() - ending.size());
        }
    }
    return name + ".gpx";
}

int UsageError(const std::string& message)
{
    std::cerr << "uam2gpx: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> output;
    std::vector<fs::path> inputs;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            inputs.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << trallix::kApplicationTitle << '\n';
            return 0;
        } else if (arg == "-o") {
            if (i + 1 >= argc) {
                return UsageError("-o needs a path");
            }
            if (output) {
                return UsageError("-o given twice");
            }
            output = argv[++i];
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (inputs.empty()) {
        return UsageError("no input file");
    }
    if (output && inputs.size() > 1) {
        return UsageError("-o names the output of a single input");
    }

    int status = 0;
    for (const fs::path& input : inputs) {
        trallix::OutputTarget target = DefaultOutput(input);
        if (output) {
            target = *output == "-" ? trallix::OutputTarget(trallix::StandardOutput{})
                                    : trallix::OutputTarget(fs::path(*output));
        }
        CommandLineServices services(target);
        const ConversionOutcome outcome = trallix::ConvertToGpx(input, services);
        if (outcome.status == ConversionOutcome::Status::Saved) {
            if (!outcome.output.empty()) {
                std::cout << input.string() << " -> " << outcome.output.string() << " ("
                          << outcome.waypoints << " waypoints)\n";
            }
        } else {
            std::cerr << "uam2gpx: " << input.string() << ": " << outcome.reason << '\n';
            status = 1;
        }
    }
    return status;
}
