// What every side of the platform seam does alike with files.
#include "platform/files.h"

namespace trallix::platform {

File::File(File&& other) noexcept : handle_(other.handle_), owned_(other.owned_)
{
    other.handle_ = -1;
    other.owned_ = false;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Release();
        handle_ = other.handle_;
        owned_ = other.owned_;
        other.handle_ = -1;
        other.owned_ = false;
    }
    return *this;
}

File::~File()
{
    Release();
}

}  // namespace trallix::platform
