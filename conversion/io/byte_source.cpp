/*
 * Reads bytes from open files or from memory behind one interface, and can copy any such source
 * into a temporary file. The file-backed source forwards each call to the handle it owns and turns
 * a std::system_error into a ConversionError that keeps the system's error code and tells which
 * step failed. Memory is read by shrinking a view from the front, and rewinding restores the full
 * view. Spooling drains its input from the current position, then rewinds the copy so that the
 * caller reads it from the start.
 */
#include "io/byte_source.h"

#include "io/conversion_error.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace trallix {

namespace {

// Being [[noreturn]], it lets the value-returning methods below end in a catch block without a
// return.
[[noreturn]] void ThrowCannotRead(Reason::Code what, const std::system_error& error)
{
    throw ConversionError(ConversionError::Kind::CannotRead,
                          SystemFailure(what, error.code().value()));
}

class FileSource : public ByteSource {
public:
    explicit FileSource(platform::File file) : file_(std::move(file)) {}

    std::size_t Read(std::span<unsigned char> out) override
    {
        try {
            return file_.Read(out);
        } catch (const std::system_error& error) {
            ThrowCannotRead(Reason::Code::CannotRead, error);
        }
    }

    std::optional<std::uint64_t> Size() override
    {
        // The open handle is what is read, so its size is asked, not the path's.
        try {
            return file_.RegularSize();
        } catch (const std::system_error& error) {
            ThrowCannotRead(Reason::Code::CannotLearnSize, error);
        }
    }

    std::optional<platform::FileIdentity> Identity() override
    {
        try {
            return file_.Identity();
        } catch (const std::system_error& error) {
            ThrowCannotRead(Reason::Code::CannotIdentify, error);
        }
    }

    void Rewind() override
    {
        try {
            file_.Rewind();
        } catch (const std::system_error& error) {
            ThrowCannotRead(Reason::Code::CannotReadAgain, error);
        }
    }

    // Gives SpoolToTemporary the write access that ByteSource does not offer.
    platform::File& File() { return file_; }

private:
    platform::File file_;
};

}  // namespace

std::size_t MemorySource::Read(std::span<unsigned char> out)
{
    // With 10 bytes left and room for 4, successive calls return 4, 4, 2 and then 0.
    const std::size_t n = std::min(out.size(), bytes_.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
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
    return whole_.size();
}

void MemorySource::Rewind()
{
    if (!sizeKnown_) {
        throw ConversionError(ConversionError::Kind::CannotRead,
                              Reason(Reason::Code::ReadableOnce));
    }
    bytes_ = whole_;
}

std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path)
{
    try {
        return std::make_unique<FileSource>(platform::File::OpenForReading(path));
    } catch (const std::system_error& error) {
        throw ConversionError(ConversionError::Kind::CannotOpen,
                              SystemFailure(Reason::Code::CannotOpen, error.code().value()));
    }
}

std::unique_ptr<ByteSource> StandardInputSource()
{
    return std::make_unique<FileSource>(platform::File::StandardInput());
}

std::unique_ptr<ByteSource> SpoolToTemporary(ByteSource& source)
{
    const auto cannotKeep = [](const std::system_error& error) {
        return ConversionError(ConversionError::Kind::CannotWrite,
                               SystemFailure(Reason::Code::CannotKeepInput, error.code().value()));
    };
    std::unique_ptr<FileSource> spool;
    try {
        spool = std::make_unique<FileSource>(platform::File::CreateAnonymousTemporary());
    } catch (const std::system_error& error) {
        throw cannotKeep(error);
    }
    std::vector<unsigned char> block(std::size_t{1} << 16U);
    // The read stays outside the try, so its failure keeps the source's own error and only a
    // failed write becomes CannotWrite. A short read does not end the loop; only 0 does.
    for (std::size_t n = 0; (n = source.Read(block)) != 0;) {
        try {
            spool->File().WriteAll(
                std::string_view(reinterpret_cast<const char*>(block.data()), n));
        } catch (const std::system_error& error) {
            throw cannotKeep(error);
        }
    }
    // Writing leaves the position at the end, where the first read would find no data.
    spool->Rewind();
    return spool;
}

}  // namespace trallix
