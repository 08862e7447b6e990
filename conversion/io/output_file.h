#pragma once

#include "io/byte_sink.h"
#include "platform/files.h"
#include "platform/replace.h"
#include "reason/reason.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trallix {

// Where a run's output goes, opened before its first byte. A file is
// written whole to a temporary file beside it and renamed over the target
// only when complete, so that a failure or an interrupt leaves any earlier
// file as it was and nothing partial behind; an earlier file is flushed to
// disk first and its permissions (and owner, where the process may) kept.
// A link is written through to its target; an existing target that is not a
// regular file (a device, a pipe) is written in place.
class OutputFile final : public ByteSink {
public:
    // Whether a regular file at the target is replaced (once the user has
    // been asked, or told to) or kept: then also one that appears there
    // while the output is written, which fails the commit (OutputExists).
    enum class Existing { Replace, Keep };

    // Refuses a target that is `input` (the file being converted) by any
    // name, link or hard link. Throws ConversionError.
    OutputFile(const std::filesystem::path& target,
               const std::optional<platform::FileIdentity>& input,
               Existing existing = Existing::Replace);
    // Standard output, refused in the same way where it is the input's file
    // (">>" onto it), which it would grow while it is read.
    static OutputFile StandardOutput(const std::optional<platform::FileIdentity>& input);

    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) noexcept;
    ~OutputFile() override;

    // Throws ConversionError(CannotWrite) with the system's reason.
    void Write(std::string_view bytes) override;
    // Whether WriteAt can go back over what was written: a file that is
    // written whole before it takes the target's place, or an output that
    // says it can (the page's download); not a stream.
    bool CanWriteAt() const { return temporary_ != nullptr || direct_.CanWriteAt(); }
    void WriteAt(std::uint64_t offset, std::string_view bytes) override;
    // Makes the output final; without it nothing replaces the target. Once
    // the file is in place nothing is thrown: what the user should still
    // know (the replacement may not outlast a power cut) is returned.
    [[nodiscard]] std::optional<Reason> Commit();

    // The path as given; empty for standard output.
    const std::filesystem::path& Path() const { return shown_; }

private:
    OutputFile() = default;
    [[noreturn]] void ThrowCannotWrite(int error) const;
    [[noreturn]] void ThrowExists() const;

    std::filesystem::path shown_;
    std::filesystem::path target_;
    bool replacing_ = false;
    bool keepExisting_ = false;
    std::unique_ptr<platform::WatchedTemporary> temporary_;
    platform::File direct_;  // standard output, or a target written in place
    std::uint64_t written_ = 0;
    std::uint64_t behind_ = 0;  // bytes whose writing to the disk was started

    static constexpr std::uint64_t kWriteBehindFrom = std::uint64_t{512} << 20;
    static constexpr std::uint64_t kWriteBehindWindow = std::uint64_t{32} << 20;
};

// The target a path names, links followed (also to a target that does not
// exist yet).
std::filesystem::path FollowLinks(std::filesystem::path path);

}  // namespace trallix
