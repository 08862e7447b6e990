// The Linux side of the platform seam: the command line and the console,
// which take the bytes as they are.
#include "platform/process.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace trallix::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

Utf8Console::Utf8Console() = default;

Utf8Console::~Utf8Console() = default;

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands)
{
    return operands;  // the shell has expanded them
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace trallix::platform
