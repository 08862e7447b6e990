#pragma once

// The sinks of the UAM writer that the core's output file cannot be: GDAL's
// virtual file systems, and a UAM file opened for update.

#include "io/byte_sink.h"

#include <cpl_vsi.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace trallix::gdal {

// Whether GDAL, not the system, is to write `path` (/vsimem/, /vsizip/, ...).
bool IsVirtualPath(std::string_view path);

// A new file in GDAL's virtual file systems, written whole into a temporary
// in /vsimem/ and moved (within /vsimem/) or copied to the target only once
// complete: a failure leaves no part of it, and the file systems that take a
// file only from front to back (/vsizip/) get the header's count too.
class VsiNewFile final : public ByteSink {
public:
    // Throws ConversionError(CannotWrite).
    explicit VsiNewFile(std::string target);
    VsiNewFile(const VsiNewFile&) = delete;
    VsiNewFile& operator=(const VsiNewFile&) = delete;
    // Without Commit, the temporary goes and the target is not made.
    ~VsiNewFile() override;

    void Write(std::string_view bytes) override;
    void WriteAt(std::uint64_t offset, std::string_view bytes) override;
    // Throws ConversionError(CannotWrite); the target is then not left.
    void Commit();

private:
    [[noreturn]] void ThrowCannotWrite() const;

    std::string target_;
    std::string temporary_;
    VSILFILE* file_ = nullptr;
};

// The records added to an opened UAM file after the `records` it holds, on
// its own handle. Without Commit the file is cut back to its length as it
// was opened, so that a failure leaves it as it was.
class VsiAppend final : public ByteSink {
public:
    VsiAppend(VSILFILE* file, std::string shown, std::uint32_t records);
    VsiAppend(const VsiAppend&) = delete;
    VsiAppend& operator=(const VsiAppend&) = delete;
    ~VsiAppend() override;

    void Write(std::string_view bytes) override;
    void WriteAt(std::uint64_t offset, std::string_view bytes) override;
    // Throws ConversionError(CannotWrite).
    void Commit();

private:
    void WriteHere(std::uint64_t offset, std::string_view bytes);

    VSILFILE* file_;
    std::string shown_;
    std::string header_;       // as opened
    vsi_l_offset length_ = 0;  // as opened
    std::uint64_t next_;       // where the next record goes
    bool written_ = false;
    bool committed_ = false;
};

}  // namespace trallix::gdal
