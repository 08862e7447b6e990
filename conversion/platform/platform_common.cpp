// What both sides of the platform seam do alike, in terms of their own calls.
#include "platform/platform.h"
#include "platform/watch.h"

#include "app/messages.h"

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace trallix::platform {

void StartMessages()
{
    TakeUserLanguage();
    BindMessageCatalogue(kTextDomain, LocaleDirectory());
}

}  // namespace trallix::platform
