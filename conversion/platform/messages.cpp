// What every side of the platform seam does alike with the messages, in
// terms of their own calls.
#include "platform/messages.h"

#include "app/messages.h"

namespace trallix::platform {

void StartMessages()
{
    TakeUserLanguage();
    BindMessageCatalogue(kTextDomain, LocaleDirectory());
}

}  // namespace trallix::platform
