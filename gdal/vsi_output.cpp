#include "vsi_output.h"

#include "io/conversion_error.h"
#include "uam/uam_format.h"
#include "uam/uam_reader.h"

#include <cpl_string.h>

#include <array>
#include <cerrno>
#include <vector>

namespace trallix::gdal {

namespace {

constexpr std::string_view kMemory = "/vsimem/";

[[noreturn]] void ThrowCannotWrite(const std::string& shown)
{
    // GDAL's own file systems leave errno as it was; a real file's error is kept.
    const int error = errno != 0 ? errno : EIO;
    throw ConversionError(ConversionError::Kind::CannotWrite,
                          SystemFailure(Reason::Code::CannotWrite, error, shown));
}

bool WriteWhole(VSILFILE* file, std::string_view bytes)
{
    return bytes.empty() || VSIFWriteL(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

bool IsVirtualPath(std::string_view path)
{
    return path.starts_with("/vsi");
}

VsiNewFile::VsiNewFile(std::string target) : target_(std::move(target))
{
    // Beside the target where it may be renamed into place, else in memory.
    temporary_ = target_.starts_with(kMemory) ? target_ : std::string(kMemory) + "trallix.uam";
    temporary_ += CPLSPrintf(".%p.tmp", static_cast<const void*>(this));
    errno = 0;
    file_ = VSIFOpenL(temporary_.c_str(), "w+b");
    if (file_ == nullptr) {
        ThrowCannotWrite();
    }
}

VsiNewFile::~VsiNewFile()
{
    if (file_ != nullptr) {
        VSIFCloseL(file_);
    }
    VSIUnlink(temporary_.c_str());
}

void VsiNewFile::ThrowCannotWrite() const
{
    gdal::ThrowCannotWrite(target_);
}

void VsiNewFile::Write(std::string_view bytes)
{
    errno = 0;
    if (!WriteWhole(file_, bytes)) {
        ThrowCannotWrite();
    }
}

void VsiNewFile::WriteAt(std::uint64_t offset, std::string_view bytes)
{
    errno = 0;
    if (VSIFSeekL(file_, offset, SEEK_SET) != 0 || !WriteWhole(file_, bytes) ||
        VSIFSeekL(file_, 0, SEEK_END) != 0) {
        ThrowCannotWrite();
    }
}

void VsiNewFile::Commit()
{
    errno = 0;
    const int closed = VSIFCloseL(file_);
    file_ = nullptr;
    if (closed != 0) {
        ThrowCannotWrite();
    }
    if (target_.starts_with(kMemory)) {
        if (VSIRename(temporary_.c_str(), target_.c_str()) != 0) {
            ThrowCannotWrite();
        }
        return;
    }
    // Front to back, as /vsizip/ and the network's file systems take a file.
    VSILFILE* from = VSIFOpenL(temporary_.c_str(), "rb");
    VSILFILE* to = from != nullptr ? VSIFOpenL(target_.c_str(), "wb") : nullptr;
    bool copied = to != nullptr;
    std::vector<char> block(std::size_t{1} << 20);
    while (copied) {
        const std::size_t got = VSIFReadL(block.data(), 1, block.size(), from);
        copied = WriteWhole(to, {block.data(), got});
        if (got < block.size()) {
            break;
        }
    }
    if (from != nullptr) {
        VSIFCloseL(from);
    }
    if (to != nullptr && VSIFCloseL(to) != 0) {
        copied = false;
    }
    if (!copied) {
        VSIUnlink(target_.c_str());
        ThrowCannotWrite();
    }
}

VsiAppend::VsiAppend(VSILFILE* file, std::string shown, std::uint32_t records)
    : file_(file), shown_(std::move(shown)), next_(UamRecordOffset(records))
{
    errno = 0;
    if (VSIFSeekL(file_, 0, SEEK_END) != 0) {
        ThrowCannotWrite(shown_);
    }
    length_ = VSIFTellL(file_);
    header_.resize(kUamHeaderSize);
    if (VSIFSeekL(file_, 0, SEEK_SET) != 0 ||
        VSIFReadL(header_.data(), 1, header_.size(), file_) != header_.size()) {
        ThrowCannotWrite(shown_);
    }
}

VsiAppend::~VsiAppend()
{
    if (!committed_ && written_) {
        // The count as it was first, then the records added cut off.
        VSIFSeekL(file_, 0, SEEK_SET);
        WriteWhole(file_, header_);
        VSIFFlushL(file_);
        VSIFTruncateL(file_, length_);
    }
}

void VsiAppend::WriteHere(std::uint64_t offset, std::string_view bytes)
{
    written_ = true;
    errno = 0;
    if (VSIFSeekL(file_, offset, SEEK_SET) != 0 || !WriteWhole(file_, bytes)) {
        ThrowCannotWrite(shown_);
    }
}

void VsiAppend::Write(std::string_view bytes)
{
    WriteHere(next_, bytes);
    next_ += bytes.size();
}

void VsiAppend::WriteAt(std::uint64_t offset, std::string_view bytes)
{
    // The count goes in only after the records it counts.
    errno = 0;
    if (VSIFFlushL(file_) != 0) {
        ThrowCannotWrite(shown_);
    }
    WriteHere(offset, bytes);
}

void VsiAppend::Commit()
{
    errno = 0;
    // Whatever followed the records counted when the file was opened is
    // no part of it, and goes once records are added after them.
    if (written_ && next_ < length_ && VSIFTruncateL(file_, next_) != 0) {
        ThrowCannotWrite(shown_);
    }
    if (VSIFFlushL(file_) != 0) {
        ThrowCannotWrite(shown_);
    }
    committed_ = true;
}

}  // namespace trallix::gdal
