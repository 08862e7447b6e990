// gpx2uam: the command-line front end of the GPX to UAM conversion.
#include "command_line.h"
#include "platform/platform.h"
#include "run/gpx_to_uam.h"

namespace {

constexpr std::string_view kUsage =
    "usage: gpx2uam [-q] [-o PATH] FILE.gpx...\n"
    "Converts the waypoints of GPX files to UAM files. Each FILE.gpx becomes FILE.uam beside it.\n"
    "\n"
    "  -o PATH     write the UAM of a single input to PATH exactly; -o FOLDER writes\n"
    "              each input's UAM into an existing folder; -o - to standard output\n"
    "  -q, --quiet no progress line on the terminal\n"
    "  --help      show this help\n"
    "  --version   show the program's version\n"
    "\n"
    "Route and track points are skipped. Texts become Windows-1250: a character it\n"
    "lacks becomes its base letter or \"?\", and a text longer than its field is cut.\n"
    "FILE - reads standard input, which converts only into a file (-o PATH).\n"
    "Exit status: 0 all files converted, 1 some failed, 2 usage error.\n";

}  // namespace

int main(int argc, char** argv)
{
    trallix::platform::InstallInterruptCleanup();
    const trallix::platform::Utf8Console console;
    const trallix::cli::CommandInfo info{"gpx2uam", kUsage, ".gpx", ".uam", "waypoint", 1.0};
    return trallix::cli::RunCommand(
        info, trallix::platform::Utf8Arguments(argc, argv), {},
        [](const trallix::InputSource& source, trallix::RunServices& services) {
            return trallix::ConvertToUam(source, services);
        });
}
