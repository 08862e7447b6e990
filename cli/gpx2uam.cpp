// gpx2uam: the command-line front end of the GPX to UAM conversion.
#include "app/messages.h"
#include "command_line.h"
#include "platform/interrupts.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "run/gpx_to_uam.h"

#include <array>

namespace {

// N_ only marks the text for collection; main translates it. The whole text is one catalogue key,
// so after any change here the English is shown until a translation matches it again. The first
// line must stay the synopsis, since a usage error prints it alone.
constexpr const char* kHelp = N_(
    "usage: gpx2uam [-f] [-q] [--routes] [--tracks] [--threads N] [-o PATH] [--] FILE.gpx...\n"
    "Converts the waypoints of GPX files to UAM files. Each FILE.gpx becomes FILE.uam beside it.\n"
    "\n"
    "  -o PATH     write the UAM of a single input to PATH exactly, replacing any file\n"
    "              there; -o FOLDER writes each input's UAM into an existing folder;\n"
    "              -o - to standard output\n"
    "  -f, --force replace an existing FILE.uam (without it, such a file is kept and\n"
    "              its input fails)\n"
    "  -q, --quiet no progress line on the terminal\n"
    "  --routes    take each route point as a waypoint too\n"
    "  --tracks    take each track point as a waypoint too\n"
    "              (a point without a name is named after its route or track and\n"
    "              its number there, as \"Szlak 3\")\n"
    "  --threads N read the GPX on N threads (default: as many as the machine has)\n"
    "  --help, /? show this help\n"
    "  --version   show the program's version\n"
    "  --          every later argument is a file\n"
    "\n"
    "Route and track points not taken, and waypoints outside the grid of the UAM\n"
    "format, are skipped; a file of nothing else fails. Texts become Windows-1250:\n"
    "a character it lacks becomes its base letter or \"?\", and a text longer than\n"
    "its field is cut.\n"
    "FILE - reads standard input and, without -o, writes to standard output. Whenever\n"
    "UAM goes to standard output, the lines that report each file go to standard error.\n"
    "Exit status: 0 all files converted, 1 some failed, 2 usage error, 128+N stopped\n"
    "by signal N.\n");

}  // namespace

int main(int argc, char** argv)
{
    trallix::platform::InstallInterruptCleanup();
    // Must come before Translate below, which would otherwise look the help up before the language
    // is chosen.
    trallix::platform::StartMessages();
    const trallix::platform::Utf8Console console;
    // The unit size 1.0 says that progress is counted in bytes, so the line shows megabytes done
    // and a speed.
    const trallix::cli::CommandInfo info{"gpx2uam", trallix::Translate(kHelp), ".gpx", ".uam", 1.0};
    bool routes = false;
    bool tracks = false;
    // The parser sets these variables through the pointers, so they must outlive the call of
    // RunCommand.
    const std::array flags{trallix::cli::Flag{"--routes", &routes},
                           trallix::cli::Flag{"--tracks", &tracks}};
    // The lambda captures by reference because it is built before the arguments are parsed; copies
    // would hold false for good. options is its own copy, so the thread count set by RunCommand
    // stays and only the two choices are added.
    return trallix::cli::RunCommand(
        info, trallix::platform::Utf8Arguments(argc, argv), flags,
        [&routes, &tracks](const trallix::InputSource& source, trallix::RunServices& services,
                           trallix::ConversionOptions options) {
            options.routes = routes;
            options.tracks = tracks;
            return trallix::ConvertToUam(source, services, options);
        });
}
