// The browser's side of the platform seam: no encodings of the system's.
#include "platform/encodings.h"

namespace trallix::platform {

std::optional<std::array<std::int32_t, 256>> SingleByteEncoding(std::string_view /*name*/)
{
    return std::nullopt;  // the page knows only the core's own tables
}

}  // namespace trallix::platform
