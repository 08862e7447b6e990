/*
 * Builds a GPX document in memory and then puts it out whole, to a path or to an open stream.
 * BeginGpxDocument lays down the header, waypoints are appended after it, and EndGpxDocument adds
 * the footer; the caller keeps this order and ends the document before saving, because the text is
 * written as it stands. Saving to a new or regular file goes through a temporary file renamed into
 * place, so a failed write leaves an earlier file as it was. Failed writes are thrown as
 * ConversionError.
 */
#include "gpx_document.h"

#include "app_identity.h"
#include "conversion_error.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <system_error>

namespace trallix {

namespace fs = std::filesystem;

namespace {

std::string HeaderItem()
{
    std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    header += R"(<gpx xmlns="http://www.topografix.com/GPX/1/1" version="1.1" creator=")";
    // Title and notice go into a quoted attribute unescaped, so neither may hold a double quote,
    // an ampersand or a less-than sign.
    header += kApplicationTitle;
    header += ", ";
    header += kMakerNotice;
    // The schemaLocation value is a list of pairs, namespace then schema address, parted by white
    // space; hence the space that ends each piece but the last.
    header +=
        "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\""
        "http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd "
        "http://www.topografix.com/GPX/gpx_style/0/2 "
        "http://www.topografix.com/GPX/gpx_style/0/2/gpx_style.xsd "
        "http://www.topografix.com/GPX/gpx_overlay/0/3 "
        "http://www.topografix.com/GPX/gpx_overlay/0/3/gpx_overlay.xsd\">\r\n";
    return header;
}

// Closes the gpx element that HeaderItem opens, after an empty extensions element of its own.
constexpr std::string_view kFooterItem = "<extensions>\r\n</extensions>\r\n</gpx>\r\n";

// The fixed text of a waypoint item, between its values.
constexpr std::string_view kWptStart = "<wpt lat=\"";
constexpr std::string_view kLon = "\" lon=\"";
constexpr std::string_view kNameStart = "\">\r\n<name>";
constexpr std::string_view kDescStart = "</name>\r\n<desc>";
constexpr std::string_view kTypeStart = "</desc>\r\n<sym>Dot</sym>\r\n<type>";
constexpr std::string_view kLabelStart =
    "</type>\r\n<extensions>\r\n<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">"
    "\r\n<label_text>";
constexpr std::string_view kWptEnd = "</label_text>\r\n</label>\r\n</extensions>\r\n</wpt>\r\n";

// The most a waypoint can take: the fixed text, two coordinates, a name of two
// escaped characters and an eight-digit number, and the three record texts.
constexpr std::size_t kMaxWaypointBytes =
    kWptStart.size() + kLon.size() + kNameStart.size() + kDescStart.size() + kTypeStart.size() +
    kLabelStart.size() + kWptEnd.size() + 2 * std::size_t{16} + (2 * 5 + 8) + 64 + 255 + 32;

// Drops the result of fclose, so it suits only paths that already failed; WriteAndClose closes by
// hand where the result counts.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void ThrowCannotWrite(const fs::path& path, int error)
{
    throw ConversionError(ConversionError::Kind::CannotWrite,
                          SystemReason("cannot write " + path.string(), error));
}

// The flush brings out errors, such as a full disk, that buffering would hide until later.
// Clearing errno first keeps an older, unrelated error out of the message.
void WriteAll(std::FILE* file, std::string_view text, const fs::path& shown)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        ThrowCannotWrite(shown, errno);
    }
}

// Releasing the handle before fclose keeps its deleter from closing the stream a second time; if
// WriteAll throws, the deleter closes it.
void WriteAndClose(FileHandle file, std::string_view text, const fs::path& shown)
{
    WriteAll(file.get(), text, shown);
    // Some file systems report a failed write only when the file is closed.
    if (std::fclose(file.release()) != 0) {
        ThrowCannotWrite(shown, errno);
    }
}

// A file that is created beside its final path and removed again unless it
// has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& final)
    {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            std::string name = ".";
            name += final.filename().string();
            name += '.';
            // Each attempt moves to the next number: with 42 left after the remainder, trip.gpx
            // gives .trip.gpx.42.tmp, and if that is taken, .trip.gpx.43.tmp.
            name += std::to_string((stamp + attempt) % 1000000007);
            name += ".tmp";
            path_ = final;
            path_.replace_filename(name);
            file_.reset(std::fopen(path_.c_str(), "wbx"));  // exclusive: never an existing file
            // Only a name already taken is worth another attempt; a missing directory or a refused
            // permission would fail the same way each time.
            if (!file_ && errno != EEXIST) {
                ThrowCannotWrite(final, errno);
            }
        }
        if (!file_) {
            ThrowCannotWrite(final, EEXIST);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Removal errors are swallowed, since this may run while another exception is on its way and
    // must not throw.
    ~TemporaryFile()
    {
        file_.reset();
        if (!committed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    // Leaves file_ empty, so the caller closes the stream, while the path stays here for the
    // removal.
    FileHandle TakeFile() { return std::move(file_); }
    const fs::path& Path() const { return path_; }
    // Call it only after the rename has succeeded; before that, the temporary file would be left
    // behind.
    void Committed() { committed_ = true; }

private:
    fs::path path_;
    FileHandle file_;
    bool committed_ = false;
};

// A link is written through to what it names, also when that does not exist yet.
fs::path FollowLinks(fs::path path)
{
    std::error_code ec;
    // The limit of 40 ends a circle of links. symlink_status looks at the link itself, so a link
    // to a missing file is still followed, and the loop then stops at the missing name.
    for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++depth) {
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) {
            break;
        }
        // A relative target counts from the directory of the link: /a/out.gpx naming b/c.gpx leads
        // to /a/b/c.gpx.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// Compares the files themselves, not the spelling of the paths, so hard links match too; a failed
// comparison counts as different.
bool SameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

GpxDocument BeginGpxDocument()
{
    GpxDocument document;
    document.text_.Append(HeaderItem());
    return document;
}

// The fixed text plus 401 bytes for the values: 32 for coordinates, 18 for the name, 351 for the
// record texts. AppendGpxWaypoint does not check these lengths.
std::size_t MaxGpxWaypointBytes()
{
    return kMaxWaypointBytes;
}

// Copies the values unchanged, so they must already be escaped as XML.
void AppendGpxWaypoint(TextBuffer& out, std::string_view lat, std::string_view lon,
                       std::string_view name, std::string_view desc, std::string_view type,
                       std::string_view label)
{
    for (const std::string_view piece : {kWptStart, lat, kLon, lon, kNameStart, name, kDescStart,
                                         desc, kTypeStart, type, kLabelStart, label, kWptEnd}) {
        out.Append(piece);
    }
}

// Affects only how often the buffer grows, not the text. The header is counted through Size(), and
// room for the footer is included.
void GpxDocument::ReserveWaypoints(std::uint64_t count)
{
    try {
        text_.Reserve(text_.Size() + count * kMaxWaypointBytes + kFooterItem.size());
    } catch (const std::bad_alloc&) {
        // The bound can exceed what the system lets one mapping reserve; the
        // buffer then grows as it fills.
    }
}

void GpxDocument::AddGpxWaypoint(std::string_view lat, std::string_view lon, std::string_view name,
                                 std::string_view desc, std::string_view type,
                                 std::string_view label)
{
    AppendGpxWaypoint(text_, lat, lon, name, desc, type, label);
    ++waypoints_;
}

// Takes complete items already joined, in the form AppendGpxWaypoint gives them; count is added as
// given, not worked out from the text.
void GpxDocument::AddGpxWaypoints(std::string_view items, std::uint64_t count)
{
    text_.Append(items);
    waypoints_ += count;
}

void GpxDocument::EndGpxDocument()
{
    text_.Append(kFooterItem);
}

fs::path ApplyGpxExtension(const fs::path& chosen)
{
    if (chosen.native().find(".gpx") != fs::path::string_type::npos) {
        return chosen;
    }
    // Appends and does not replace an ending: trip.v2 becomes trip.v2.gpx.
    fs::path named = chosen;
    named += ".gpx";
    return named;
}

fs::path SaveGpxDocument(const GpxDocument& document, const fs::path& chosen,
                         const fs::path& source)
{
    fs::path final = ApplyGpxExtension(chosen);  // not const: returned by move
    // From here target is where the bytes go, while final, the name before links are followed, is
    // what messages show and the caller gets back. Renaming over a link would replace the link and
    // not its file.
    const fs::path target = FollowLinks(final);
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);

    if (fs::exists(status)) {
        // Must come before anything is opened, as opening with "wb" empties the file at once.
        if (SameFile(target, source)) {
            throw ConversionError(ConversionError::Kind::WouldReplaceInput,
                                  "output " + final.string() + " would replace the input");
        }
        if (!fs::is_regular_file(status)) {
            // A device or a pipe cannot be renamed over: write it in place.
            FileHandle file(std::fopen(target.c_str(), "wb"));
            if (!file) {
                ThrowCannotWrite(final, errno);
            }
            WriteAndClose(std::move(file), document.Text(), final);
            return final;
        }
    }

    // Made beside target and not beside final, so that the rename stays within one directory even
    // when a link leads to another file system.
    TemporaryFile temporary(target);
    WriteAndClose(temporary.TakeFile(), document.Text(), final);
    // The replaced file's permissions carry over, and before the rename, so the new file does not
    // appear under its final name with others.
    if (fs::exists(status)) {
        fs::permissions(temporary.Path(), status.permissions(), ec);
        if (ec) {
            ThrowCannotWrite(final, ec.value());
        }
    }
    // Until this step an existing file is untouched; a throw here or earlier lets the destructor
    // remove the temporary one.
    fs::rename(temporary.Path(), target, ec);
    if (ec) {
        ThrowCannotWrite(final, ec.value());
    }
    temporary.Committed();
    return final;
}

// The stream is flushed but stays open, and remains the caller's to close; shownName serves only
// the error message.
void WriteGpxDocument(const GpxDocument& document, std::FILE* out, const std::string& shownName)
{
    WriteAll(out, document.Text(), shownName);
}

}  // namespace trallix
