/*
 * Opens a file, reads its UAM header and turns what it finds, or the exception it catches, into a
 * verdict and a reason.
 */
#include "source_check.h"

#include "io/conversion_error.h"
#include "uam/uam_reader.h"

#include <exception>

namespace trallix {

SourceCheck CheckSource(const std::filesystem::path& path)
{
    // Starts as Unreadable, which both handlers leave standing; another verdict is set only after
    // the header has been read.
    SourceCheck check;
    try {
        UamReader reader = OpenUamFile(path);
        const UamHeader header = reader.ReadUamHeader();
        if (!header.SignatureMatches) {
            check.verdict = SourceCheck::Verdict::NotUam;
            check.reason = Reason(Reason::Code::NotUam);
            return check;
        }
        check.verdict = SourceCheck::Verdict::Uam;
        check.waypoints = header.RecordCount;
    } catch (const ConversionError& error) {
        check.reason = error.reason();
    } catch (const std::exception& error) {
        check.reason = FailureReason(error);
        check.reason.file = path;
    }
    return check;
}

}  // namespace trallix
