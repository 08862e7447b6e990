#pragma once

#include <cstdint>
#include <string_view>

namespace trallix {

// Where a writer's bytes go when it must come back over what it wrote (a
// count in a header known only at the end): a file saved through a
// temporary (OutputFile), or a front end's own, such as GDAL's virtual
// file systems.
class ByteSink {
public:
    virtual ~ByteSink() = default;

    // Both throw ConversionError(CannotWrite) with the reason.
    virtual void Write(std::string_view bytes) = 0;
    // `offset` from the start of the file.
    virtual void WriteAt(std::uint64_t offset, std::string_view bytes) = 0;

protected:
    ByteSink() = default;
    ByteSink(const ByteSink&) = default;
    ByteSink(ByteSink&&) = default;
    ByteSink& operator=(const ByteSink&) = default;
    ByteSink& operator=(ByteSink&&) = default;
};

}  // namespace trallix
