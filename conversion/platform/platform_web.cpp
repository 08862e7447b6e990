// The browser's side of the platform seam (WebAssembly, emscripten): what
// it has beyond its files (files_web.cpp). There are no signals, no other
// processes and no second thread here.
#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/watch.h"

#include "app/messages.h"

#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

namespace trallix::platform {

namespace {

using posix::Descriptor;
using posix::IdentityOf;
using posix::OpenOrThrow;
using posix::StatOrThrow;
using posix::ThrowSystemError;
}  // namespace

std::filesystem::path LocaleDirectory()
{
    return "/locale";  // where the page's module finds the catalogues built in
}

void UseMessageLanguage(const char* language)
{
    // musl's gettext follows the messages' locale by name, not LANGUAGE.
    // The page's module carries only the Polish catalogue.
    std::setlocale(LC_MESSAGES, std::string_view(language) == "pl" ? "pl_PL.UTF-8" : "C.UTF-8");
}

}  // namespace trallix::platform
