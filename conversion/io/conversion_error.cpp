/*
 * Joins the caller's description and the system's message for an error code.
 */
#include "io/conversion_error.h"

#include "platform/platform.h"

namespace trallix {

std::string SystemReason(const std::string& what, int error)
{
    return what + ": " + platform::ErrorMessage(error);
}

}  // namespace trallix
