#include "io/byte_source.h"

#include "io/conversion_error.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

namespace trallix {

namespace {

[[noreturn]] void ThrowCannotRead(const std::string& what, const std::system_error& error)
{
    throw ConversionError(ConversionError::Kind::CannotRead,
                          SystemReason(what, error.code().value()));
}

class FileSource : public ByteSource {
public:
    explicit FileSource(platform::File file) : file_(std::move(file)) {}

    std::size_t Read(std::span<unsigned char> out) override
    {
        try {
            return file_.Read(out);
        } catch (const std::system_error& error) {
            ThrowCannotRead("cannot read", error);
        }
    }

    std::optional<std::uint64_t> Size() override
    {
        // The open handle is what is read, so its size is asked, not the path's.
        try {
            return file_.RegularSize();
        } catch (const std::system_error& error) {
            ThrowCannotRead("cannot learn the file's size", error);
        }
    }

    std::optional<platform::FileIdentity> Identity() override
    {
        try {
            return file_.Identity();
        } catch (const std::system_error& error) {
            ThrowCannotRead("cannot learn which file is read", error);
        }
    }

private:
    platform::File file_;
};

}  // namespace

std::size_t MemorySource::Read(std::span<unsigned char> out)
{
    const std::size_t n = std::min(out.size(), bytes_.size());
    if (n != 0) {
        std::memcpy(out.data(), bytes_.data(), n);
    }
    bytes_ = bytes_.subspan(n);
    return n;
}

std::optional<std::uint64_t> MemorySource::Size()
{
    if (!sizeKnown_) {
        return std::nullopt;
    }
    return size_;
}

std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path)
{
    try {
        return std::make_unique<FileSource>(platform::File::OpenForReading(path));
    } catch (const std::system_error& error) {
        throw ConversionError(ConversionError::Kind::CannotOpen,
                              SystemReason("cannot open", error.code().value()));
    }
}

std::unique_ptr<ByteSource> StandardInputSource()
{
    return std::make_unique<FileSource>(platform::File::StandardInput());
}

}  // namespace trallix
