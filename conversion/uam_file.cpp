/*
 * Reads waypoint records by position from a file or from memory, both behind the one ByteSource
 * interface. ReadUamHeader goes first: it stores the record count that limits read-ahead and
 * appears in error messages. ReadUamRecord then serves records from a cached block, which
 * ReadUamRecords refills when the index lies outside it. A short file or failed read throws
 * ConversionError, but a wrong signature is only reported in the returned header, so the caller
 * has to look at it.
 */
#include "uam_file.h"

#include "conversion_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace trallix {

namespace {

// About 1.5 MB per read: few system calls, and little memory whatever the file size.
constexpr std::uint32_t kBlockRecords = 4096;

// Joined by shifts, lowest byte first, so the machine's byte order does not matter: 01 02 00 gives
// 1 + 2 * 256 = 513.
std::uint32_t ReadUInt24(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8U |
           static_cast<std::uint32_t>(p[2]) << 16U;
}

// N comes from the destination array, so the field widths in TWaypointRecord decide how much is
// copied. No NUL is added.
template <std::size_t N>
void CopyText(std::array<char, N>& to, const unsigned char* from)
{
    std::memcpy(to.data(), from, N);
}

// A 24-bit count allows about 6 GB of records, more than the 32-bit long of plain fseek can reach
// on Windows.
int SeekTo(std::FILE* file, std::uint64_t offset)
{
#if defined(_WIN32)
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

class FileSource : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "rb"))
    {
        if (!file_) {
            throw ConversionError(ConversionError::Kind::CannotOpen,
                                  SystemReason("cannot open", errno));
        }
        std::error_code ec;
        // Some systems let fopen open a directory and fail only at the first read, so it is turned
        // down here. If the check itself fails, the path counts as no directory.
        if (std::filesystem::is_directory(path, ec)) {
            throw ConversionError(ConversionError::Kind::CannotOpen,
                                  SystemReason("cannot open", EISDIR));
        }
    }

    std::size_t ReadAt(std::uint64_t offset, std::span<unsigned char> out) override
    {
        if (SeekTo(file_.get(), offset) != 0) {
            throw ConversionError(ConversionError::Kind::CannotRead,
                                  SystemReason("cannot read", errno));
        }
        const std::size_t got = std::fread(out.data(), 1, out.size(), file_.get());
        // A short read is normal at the end of the file; only the stream's error flag tells it
        // from a failure.
        if (got < out.size() && std::ferror(file_.get()) != 0) {
            throw ConversionError(ConversionError::Kind::CannotRead,
                                  SystemReason("cannot read", errno));
        }
        return got;
    }

    // Moves the file position, which ReadAt allows for by seeking before every read. A size that
    // cannot be found comes back as 0, as if the file were empty.
    std::uint64_t Size() override
    {
        // The open handle is what is read, so its size is asked, not the path's.
        if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
#if defined(_WIN32)
            const auto end = _ftelli64(file_.get());
#else
            const auto end = ftello(file_.get());
#endif
            if (end >= 0) {
                return static_cast<std::uint64_t>(end);
            }
        }
        return 0;
    }

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    std::size_t ReadAt(std::uint64_t offset, std::span<unsigned char> out) override
    {
        if (offset >= bytes_.size()) {
            return 0;
        }
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
        std::memcpy(out.data(), bytes_.data() + offset, n);
        return n;
    }

    std::uint64_t Size() override { return bytes_.size(); }

private:
    std::span<const unsigned char> bytes_;
};

// Multiplied in 64 bits: 362 * i passes 32 bits from i = 11864551 on, which a 24-bit count can
// reach. Record 1 starts at 8 + 362 = 370.
std::uint64_t RecordOffset(std::uint32_t i)
{
    return kUamHeaderSize + static_cast<std::uint64_t>(kUamRecordSize) * i;
}

}  // namespace

std::string SystemReason(const std::string& what, int error)
{
    return what + ": " + std::generic_category().message(error);
}

TWaypointRecord DecodeUamRecord(std::span<const unsigned char, kUamRecordSize> bytes)
{
    TWaypointRecord record;
    // 24-bit values: the high byte stays zero, so both are never negative.
    record.Easting = static_cast<std::int32_t>(ReadUInt24(&bytes[kEastingOffset]));
    record.Northing = static_cast<std::int32_t>(ReadUInt24(&bytes[kNorthingOffset]));
    CopyText(record.Label, &bytes[kLabelOffset]);
    CopyText(record.Description, &bytes[kDescriptionOffset]);
    CopyText(record.Category, &bytes[kCategoryOffset]);
    return record;
}

UamFile::UamFile(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

UamFile::UamFile(std::span<const unsigned char> bytes)
    : source_(std::make_unique<MemorySource>(bytes))
{
}

UamHeader UamFile::ReadUamHeader()
{
    // Bytes that a short file lacks count as zero: under 4 bytes there is no
    // signature, and a missing count is a count of 0.
    std::array<unsigned char, kUamHeaderSize> header{};
    source_->ReadAt(0, header);
    UamHeader result;
    result.SignatureMatches =
        std::equal(kUamSignature.begin(), kUamSignature.end(), header.begin());
    result.RecordCount = ReadUInt24(&header[kRecordCountOffset]);
    recordCount_ = result.RecordCount;
    // Drops the cached block, so that records asked for after a new header are fetched again.
    blockRecords_ = 0;
    return result;
}

void UamFile::ReadUamRecords(std::uint32_t first, std::uint32_t count,
                             std::vector<unsigned char>& into)
{
    // Room only for what the data holds, however many records were claimed.
    const std::uint64_t offset = RecordOffset(first);
    const std::uint64_t size = source_->Size();
    const std::size_t wanted = static_cast<std::size_t>(count) * kUamRecordSize;
    into.resize(size > offset
                    ? static_cast<std::size_t>(std::min<std::uint64_t>(wanted, size - offset))
                    : 0);
    const std::size_t got = into.empty() ? 0 : source_->ReadAt(offset, into);
    // With a count of 3 and 470 bytes of data, records 0 to 2 want 1086 bytes and get 462, one
    // record and 100 bytes: the file ends inside record 2 of 3.
    if (got < wanted) {
        const std::uint32_t shortRecord = first + static_cast<std::uint32_t>(got / kUamRecordSize);
        const std::string where =
            std::to_string(shortRecord + 1) + " of " + std::to_string(recordCount_);
        throw ConversionError(ConversionError::Kind::ShortFile,
                              got % kUamRecordSize == 0 ? "file ends before record " + where
                                                        : "file ends inside record " + where);
    }
}

TWaypointRecord UamFile::ReadUamRecord(std::uint32_t i)
{
    if (i < blockFirst_ || i - blockFirst_ >= blockRecords_) {
        // Read ahead as far as the header's count goes; records the file
        // lacks are only a failure once they are asked for.
        std::uint32_t wanted = i < recordCount_ ? std::min(kBlockRecords, recordCount_ - i) : 1;
        const std::uint64_t inFile = CompleteRecordsInFile();
        // Keeps a cut-off tail from failing the complete records before it. Where record i itself
        // is incomplete, wanted stays as it is and ReadUamRecords throws.
        if (i < inFile) {
            wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, inFile - i));
        }
        // Emptied first because ReadUamRecords resizes block_ before it can throw; an old count
        // would let a later call index bytes that are gone.
        blockRecords_ = 0;
        ReadUamRecords(i, wanted, block_);
        blockFirst_ = i;
        blockRecords_ = wanted;
    }
    const std::size_t at = static_cast<std::size_t>(i - blockFirst_) * kUamRecordSize;
    return DecodeUamRecord(
        std::span<const unsigned char, kUamRecordSize>(&block_[at], kUamRecordSize));
}

std::uint64_t UamFile::CompleteRecordsInFile()
{
    const std::uint64_t size = source_->Size();
    // The size test keeps the unsigned subtraction from wrapping. A partial record is not counted:
    // 832 bytes give 824 / 362 = 2.
    return size < kUamHeaderSize ? 0 : (size - kUamHeaderSize) / kUamRecordSize;
}

UamFile OpenUamFile(const std::filesystem::path& path)
{
    return UamFile(std::make_unique<FileSource>(path));
}

}  // namespace trallix
