#include "io/output_file.h"

#include "io/conversion_error.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace trallix {

namespace fs = std::filesystem;

namespace {

int ErrorOf(const std::system_error& error)
{
    return error.code().value();
}

}  // namespace

fs::path FollowLinks(fs::path path)
{
    std::error_code ec;
    for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++depth) {
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) {
            break;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

OutputFile::OutputFile(const fs::path& target, const std::optional<platform::FileIdentity>& input,
                       Existing existing)
    : shown_(target), target_(FollowLinks(target)), keepExisting_(existing == Existing::Keep)
{
    const platform::PathStatus status = platform::StatusOf(target_);
    if (status.exists && input && status.identity == *input) {
        throw ConversionError(ConversionError::Kind::WouldReplaceInput,
                              Reason(Reason::Code::WouldReplaceInput, shown_));
    }
    if (status.exists && status.regular && keepExisting_) {
        ThrowExists();
    }
    try {
        if (status.exists && !status.regular) {
            // A device or a pipe cannot be renamed over, and a folder is
            // refused by the system with its own reason.
            direct_ = platform::File::OpenForWriting(target_);
            return;
        }
        replacing_ = status.exists;
        // A successor is only readable by more than its owner once it has the
        // permissions of the file it replaces.
        temporary_ = std::make_unique<platform::WatchedTemporary>(
            target_,
            replacing_ ? platform::File::Access::OwnerOnly : platform::File::Access::Everyone);
        if (replacing_) {
            temporary_->Handle().CopyAttributesFrom(target_);
        }
    } catch (const std::system_error& error) {
        ThrowCannotWrite(ErrorOf(error));
    }
}

OutputFile OutputFile::StandardOutput(const std::optional<platform::FileIdentity>& input)
{
    OutputFile output;
    output.direct_ = platform::File::StandardOutput();
    bool isInput = false;
    try {
        // Only a file grows under what is written: a terminal that is both
        // standard input and output is left alone.
        isInput = input.has_value() && output.direct_.RegularSize().has_value() &&
                  output.direct_.Identity() == *input;
    } catch (const std::system_error&) {
        // No file to learn of, such as a closed standard output: the writing tells.
    }
    if (isInput) {
        throw ConversionError(ConversionError::Kind::WouldReplaceInput,
                              Reason(Reason::Code::WouldReplaceInput));
    }
    return output;
}

OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

void OutputFile::ThrowCannotWrite(int error) const
{
    throw ConversionError(ConversionError::Kind::CannotWrite,
                          SystemFailure(Reason::Code::CannotWrite, error, shown_));
}

void OutputFile::ThrowExists() const
{
    throw ConversionError(ConversionError::Kind::OutputExists,
                          Reason(Reason::Code::OutputExists, shown_));
}

void OutputFile::Write(std::string_view bytes)
{
    try {
        platform::File& file = temporary_ ? temporary_->Handle() : direct_;
        file.WriteAll(bytes);
        written_ += bytes.size();
        // Past a few hundred MB, write behind in windows: a 5 GB output
        // leaves no gigabytes dirty for the system to flush later (and its
        // replacement's flush takes seconds, not tens). Smaller outputs are
        // left to the cache, which writes them fastest.
        if (temporary_ && written_ >= kWriteBehindFrom &&
            written_ - behind_ >= kWriteBehindWindow) {
            file.WriteBehind(behind_, written_ - behind_);
            behind_ = written_;
        }
    } catch (const std::system_error& error) {
        ThrowCannotWrite(ErrorOf(error));
    }
}

void OutputFile::WriteAt(std::uint64_t offset, std::string_view bytes)
{
    try {
        (temporary_ ? temporary_->Handle() : direct_).WriteAt(offset, bytes);
    } catch (const std::system_error& error) {
        ThrowCannotWrite(ErrorOf(error));
    }
}

std::optional<Reason> OutputFile::Commit()
{
    platform::AfterRename after;
    try {
        if (!temporary_) {
            direct_.Close();
            return std::nullopt;
        }
        if (keepExisting_) {
            temporary_->RenameToFreeName();
            return std::nullopt;
        }
        // An earlier file is only given up for one that is on the disk.
        if (replacing_) {
            temporary_->Handle().Sync();
        }
        after = temporary_->RenameOver(replacing_);
    } catch (const std::system_error& error) {
        if (keepExisting_ && error.code() == std::errc::file_exists) {
            ThrowExists();
        }
        ThrowCannotWrite(ErrorOf(error));
    }
    // One warning: whether the file outlasts a power cut matters more.
    if (after.notFlushed) {
        return SystemFailure(Reason::Code::NotFlushed, after.notFlushed.value(), shown_);
    }
    if (after.attributesLost) {
        return SystemFailure(Reason::Code::AttributesNotKept, after.attributesLost.value(), shown_);
    }
    return std::nullopt;
}

}  // namespace trallix
