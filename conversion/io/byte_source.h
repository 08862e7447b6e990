#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace trallix {

// Where a reader's bytes come from, front to back: a file, standard input,
// or memory (tests, fuzzing).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to out.size() bytes; 0 only at the end of the data. Throws
    // ConversionError(CannotRead).
    virtual std::size_t Read(std::span<unsigned char> out) = 0;
    // The size of the whole data, where it is known before reading it.
    virtual std::optional<std::uint64_t> Size() = 0;
    // The file read, so that it is never written over; nothing for memory.
    virtual std::optional<platform::FileIdentity> Identity() = 0;
};

class MemorySource : public ByteSource {
public:
    // Bytes that outlive the source; `sizeKnown` false reads them as a pipe.
    explicit MemorySource(std::span<const unsigned char> bytes, bool sizeKnown = true)
        : bytes_(bytes), size_(bytes.size()), sizeKnown_(sizeKnown)
    {
    }
    std::size_t Read(std::span<unsigned char> out) override;
    std::optional<std::uint64_t> Size() override;
    std::optional<platform::FileIdentity> Identity() override { return std::nullopt; }

private:
    std::span<const unsigned char> bytes_;  // what is still to be read
    std::size_t size_;
    bool sizeKnown_;
};

// An existing file (ConversionError(CannotOpen) when it cannot be opened),
// or standard input.
std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path);
std::unique_ptr<ByteSource> StandardInputSource();

}  // namespace trallix
