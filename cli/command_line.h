#pragma once

// What the converting commands share: their options, output names, the
// batch of inputs, the progress line and the report of each file.

#include "run/run.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trallix::cli {

struct CommandInfo {
    std::string_view name;          // "uam2gpx"
    std::string_view help;          // --help's text, translated, its first line the synopsis;
                                    // ends in a newline
    std::string_view inputEnding;   // ".uam": replaced, in any case, by...
    std::string_view outputEnding;  // ".gpx"
    double inputBytesPerUnit = 0;   // for the progress line's speed; 1: progress is in bytes
};

// An option of one command alone, such as "--utf8".
struct Flag {
    std::string_view name;
    bool* value;
};

// Converts one input to one target through the services with the options
// of the command line (threads); shows nothing.
using Convert =
    std::function<ConversionOutcome(const InputSource&, RunServices&, const ConversionOptions&)>;

// Runs the whole command: options (--threads N among them, for every
// command), then each input in turn. Returns the
// exit status: 0 every file converted, 1 some failed, 2 a usage error.
// An output named by the program (beside the input, or in a folder given
// with -o) never replaces an existing file unless -f was given; one named
// with -o PATH does. The report of each file goes to standard output, or to
// standard error when any output of the call goes to standard output.
int RunCommand(const CommandInfo& info, const std::vector<std::string>& arguments,
               std::span<const Flag> flags, const Convert& convert);

// The output beside an input: its ending replaced, or the new one appended.
std::string DefaultOutputName(const CommandInfo& info, std::string_view input);

}  // namespace trallix::cli
