// uam2gpx: the command-line front end of the UAM to GPX conversion.
#include "app/messages.h"
#include "command_line.h"
#include "platform/interrupts.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "run/run.h"
#include "run/uam_to_gpx.h"
#include "uam/uam_reader.h"

#include <array>

namespace {

// Translated as one piece in main, with its first line cut out as the synopsis after a usage
// error. Option names here are plain text: a flag added to the array in main must be described
// here by hand.
constexpr const char* kHelp = N_(
    "usage: uam2gpx [-f] [-q] [--utf8] [--label-names] [--threads N] [-o PATH] [--] FILE.uam...\n"
    "Converts UAM waypoint files to GPX 1.1. Each FILE.uam becomes FILE.gpx beside it.\n"
    "\n"
    "  -o PATH     write the GPX of a single input to PATH exactly, replacing any file\n"
    "              there; -o FOLDER writes each input's GPX into an existing folder;\n"
    "              -o - to standard output\n"
    "  -f, --force replace an existing FILE.gpx (without it, such a file is kept and\n"
    "              its input fails)\n"
    "  -q, --quiet no progress line on the terminal\n"
    "  --utf8      description, type and label in UTF-8 with every letter kept,\n"
    "              instead of plain ASCII\n"
    "  --label-names\n"
    "              name each waypoint by its label, written as the label is, with\n"
    "              \" 2\", \" 3\"... after a repeated one; a waypoint without a label\n"
    "              keeps the name made from its type (the default for all)\n"
    "  --threads N convert on N threads (default: as many as the machine has)\n"
    "  --help, /? show this help\n"
    "  --version   show the program's version\n"
    "  --          every later argument is a file\n"
    "\n"
    "FILE - reads standard input and, without -o, writes to standard output. Whenever\n"
    "GPX goes to standard output, the lines that report each file go to standard error.\n"
    "Exit status: 0 all files converted, 1 some failed, 2 usage error, 128+N stopped\n"
    "by signal N.\n");

}  // namespace

int main(int argc, char** argv)
{
    trallix::platform::InstallInterruptCleanup();
    trallix::platform::StartMessages();
    const trallix::platform::Utf8Console console;
    // Progress counts records here, not bytes: the line shows records done and total, and the
    // record size turns them into MB/s. If a record had 100 bytes, 30,000 records a second would
    // read 3 MB/s.
    const trallix::cli::CommandInfo info{"uam2gpx", trallix::Translate(kHelp), ".uam", ".gpx",
                                         static_cast<double>(trallix::kUamRecordSize)};
    bool utf8 = false;
    bool labelNames = false;
    // Each name must match the argument exactly, and the shared options are tried first, so a flag
    // cannot take over one of their names.
    const std::array flags{trallix::cli::Flag{"--utf8", &utf8},
                           trallix::cli::Flag{"--label-names", &labelNames}};
    // RunCommand calls the lambda after parsing has set both variables; capturing by reference is
    // what lets it see them.
    return trallix::cli::RunCommand(
        info, trallix::platform::Utf8Arguments(argc, argv), flags,
        [&utf8, &labelNames](const trallix::InputSource& source, trallix::RunServices& services,
                             trallix::ConversionOptions options) {
            // Without --utf8 the form is set to PlainAscii outright, so the command does not
            // depend on the default in ConversionOptions.
            options.texts = utf8 ? trallix::TextForm::Utf8 : trallix::TextForm::PlainAscii;
            options.labelNames = labelNames;
            return trallix::ConvertToGpx(source, services, options);
        });
}
