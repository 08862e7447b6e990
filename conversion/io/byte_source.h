#pragma once

#include "platform/files.h"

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
    // Goes back to the start of the data for another reading. Only data
    // whose size is known can; throws ConversionError(CannotRead) elsewhere.
    virtual void Rewind() = 0;
};

class MemorySource : public ByteSource {
public:
    // Bytes that outlive the source; `sizeKnown` false reads them as a pipe.
    explicit MemorySource(std::span<const unsigned char> bytes, bool sizeKnown = true)
        : whole_(bytes), bytes_(bytes), sizeKnown_(sizeKnown)
    {
    }
    std::size_t Read(std::span<unsigned char> out) override;
    std::optional<std::uint64_t> Size() override;
    std::optional<platform::FileIdentity> Identity() override { return std::nullopt; }
    void Rewind() override;

private:
    std::span<const unsigned char> whole_;
    std::span<const unsigned char> bytes_;  // what is still to be read
    bool sizeKnown_;
};

// An existing file (ConversionError(CannotOpen) when it cannot be opened),
// or standard input.
std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path);
std::unique_ptr<ByteSource> StandardInputSource();

// The rest of `source` kept in an unnamed temporary file
// (platform::File::CreateAnonymousTemporary), as a source that can be read
// again: a stream made into a file. Throws ConversionError(CannotRead) for a
// failed read, (CannotWrite) when the copy cannot be kept.
std::unique_ptr<ByteSource> SpoolToTemporary(ByteSource& source);

}  // namespace trallix
