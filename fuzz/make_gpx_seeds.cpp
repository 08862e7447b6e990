// Writes the GPX fuzzer's starting corpus into a folder: the bundled example
// converted by our own forward run (plain and with every letter kept), and
// small documents for what a fuzzer would be slow to find on its own; given
// a folder of GPX files that other programs wrote, also those files and
// variants of each that are not well-formed or that expat's reading alone
// takes, for the fast reading to give way on.
#include "listing.h"
#include "run/uam_to_gpx.h"
#include "uam/uam_writer.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace trallix;

// The open is never checked on its own: a stream that failed to open carries the failure through
// the write to the flush below, so one test covers a missing folder as well as a full disk.
void Write(const std::filesystem::path& folder, const std::string& name, std::string_view bytes)
{
    // Binary mode keeps CR LF pairs and malformed bytes exactly as given on every platform; trunc
    // lets a repeated run replace its own files.
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + (folder / name).string());
    }
}

// The listing as uam2gpx writes it, plain or with every letter kept.
std::string Document(const std::vector<UamWaypoint>& waypoints, TextForm texts)
{
    const std::string uam = MakeUamFile(waypoints);
    // The reader gets a span over uam rather than the string itself, so uam is declared first and
    // outlives it.
    UamReader reader(std::make_unique<MemorySource>(
        std::span(reinterpret_cast<const unsigned char*>(uam.data()), uam.size())));
    // The header comes before the records, so it is read first; its result is not needed, as the
    // count passed below is that of the listing.
    reader.ReadUamHeader();
    ConversionOptions options;
    options.texts = texts;
    std::string document;
    ConvertRecords(
        reader, static_cast<std::uint32_t>(waypoints.size()), options,
        [&document](std::string_view piece) { document += piece; },
        [](std::uint64_t, std::uint64_t) { return true; });
    return document;
}

// `document` with the first `what` after `after` replaced by `with`; as it
// was where there is none.
std::string Replaced(std::string document, std::string_view what, std::string_view with,
                     std::string_view after = {})
{
    // The search starts where `after` begins, not behind it. If `after` is given but missing, npos
    // is carried on and the document comes back unchanged, which WriteWithVariants relies on to
    // drop the variant.
    const std::size_t from = after.empty() ? 0 : document.find(after);
    const std::size_t at = from == std::string::npos ? from : document.find(what, from);
    if (at != std::string::npos) {
        document.replace(at, what.size(), with);
    }
    return document;
}

// The file, and its variants: each changes one thing where the file has it.
void WriteWithVariants(const std::filesystem::path& folder, const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string document((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // A file that cannot be opened sets failbit without eofbit and leaves the document empty;
    // stopping here keeps empty variants out of the corpus.
    if (!in.good() && !in.eof()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::string crlf;
    for (const char c : document) {
        // Each LF gains a CR even where it already has one, so CR LF becomes CR CR LF.
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    // The first closing wpt tag gives way to 1100 placeholder bytes, each then turned into an
    // opening tag: 1100 nested elements that never close, inside a waypoint that never closes
    // either. The loop ends because the replacement holds no placeholder byte.
    std::string deep = Replaced(document, "</wpt>", std::string(1100, '\x01'));
    for (std::size_t at = deep.find('\x01'); at != std::string::npos; at = deep.find('\x01')) {
        deep.replace(at, 1, "<a>");
    }
    const std::string stem = file.stem().string();
    // Each suffix names the one thing changed. With "<wpt" as the starting point, the "<" goes
    // into the first attribute value of the first waypoint, so lat="50" becomes lat="<50", and the
    // XML declaration stays intact.
    const std::vector<std::pair<std::string, std::string>> variants = {
        {"", document},
        {"-cut", document.substr(0, document.size() / 2)},
        {"-crlf", crlf},
        {"-lt-in-value", Replaced(document, "=\"", "=\"<", "<wpt")},
        {"-duplicate", Replaced(document, "<wpt ", "<wpt lat=\"1\" ")},
        {"-mismatched", Replaced(document, "</name>", "</nam>")},
        {"-overlong", Replaced(document, "<name>", "<name>\xC0\xAF")},
        {"-surrogate", Replaced(document, "<name>", "<name>&#xD800;")},
        {"-cdata-end", Replaced(document, "<name>", "<name>]]>")},
        {"-entity", Replaced(document, "<name>", "<name>&nbsp;")},
        {"-control", Replaced(document, "<name>", "<name>\x01")},
        {"-unbound", Replaced(document, "<wpt", "<q:wpt")},
        {"-comment", Replaced(document, "<wpt", "<!-- c --><wpt")},
        {"-after-root", document + "x"},
        {"-deep", deep},
    };
    for (const auto& [suffix, bytes] : variants) {
        // An unchanged variant would only repeat the file: one without a name element loses all
        // five variants that insert text after that tag. The empty suffix is the file itself and
        // is always written.
        if (suffix.empty() || bytes != document) {
            Write(folder, stem + suffix + ".gpx", bytes);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: make_gpx_seeds LISTING FOLDER [OTHER-PROGRAMS-GPX-FOLDER]\n";
        return 2;
    }
    try {
        std::ifstream listing(argv[1]);
        if (!listing) {
            throw std::runtime_error(std::string("cannot open ") + argv[1]);
        }
        const std::vector<UamWaypoint> waypoints = tools::ParseListing(listing);
        const std::filesystem::path folder = argv[2];
        std::filesystem::create_directories(folder);

        Write(folder, "example-plain.gpx", Document(waypoints, TextForm::PlainAscii));
        Write(folder, "example-utf8.gpx", Document(waypoints, TextForm::Utf8));

        // The root element is left open, so each document built on it must add its own closing gpx
        // tag. The o prefix is bound here for the label in mixed.gpx.
        const std::string gpx11 =
            "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
            "xmlns:o=\"http://www.topografix.com/GPX/gpx_overlay/0/3\" version=\"1.1\">";
        Write(folder, "mixed.gpx",
              gpx11 +
                  "<wpt lat=\"50.5\" lon=\"20\"><name>a&amp;b &#x141;</name><cmt>c</cmt>"
                  "<extensions><o:label><o:label_text>L</o:label_text></o:label></extensions>"
                  "</wpt><rte><rtept lat=\"1\" lon=\"2\"/></rte>"
                  "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>");
        // Waypoints stand before, between and after the route and the track, and the track's name
        // comes only after its first segment, so a reader meets that point before the name.
        Write(folder, "routes.gpx",
              gpx11 +
                  "<wpt lat=\"50\" lon=\"19\"/><rte><name>R</name><rtept lat=\"51\" "
                  "lon=\"20\"/><rtept lat=\"0\" lon=\"0\"><name>n</name></rtept></rte>"
                  "<wpt lat=\"52\" lon=\"19\"/><trk><trkseg><trkpt lat=\"53\" lon=\"21\"/>"
                  "</trkseg><name>T</name><trkseg><trkpt lat=\"53\" lon=\"22\"/></trkseg></trk>"
                  "<wpt lat=\"54\" lon=\"19\"/></gpx>");
        Write(folder, "gpx10.gpx",
              "<?xml version=\"1.0\"?><gpx xmlns=\"http://www.topografix.com/GPX/1/0\">"
              "<wpt lat=\"-90\" lon=\"180\"><desc>\xC5\xBC\xC3\xB3\xC5\x82w e\xCC\x81</desc>"
              "<type>x</type></wpt></gpx>");
        // The letter d is written as \x64 because a plain d after \xF3 would be taken as a further
        // hex digit of that escape.
        Write(folder, "windows-1250.gpx",
              "<?xml version=\"1.0\" encoding=\"windows-1250\"?><gpx><wpt lat=\"52\" "
              "lon=\"19\"><name>\xA3\xF3\x64\x9F</name></wpt></gpx>");
        Write(folder, "doctype.gpx",
              R"(<!DOCTYPE gpx [<!ENTITY a "x">]><gpx><wpt lat="1" lon="1">&a;</wpt></gpx>)");
        // 1e5 is 100000, far beyond 90 degrees, and is written with an exponent.
        Write(folder, "bad-lat.gpx", gpx11 + R"(<wpt lat="1e5" lon="1"/></gpx>)");
        // Points whose grid numbers fit a field but read back 180 degrees away.
        Write(folder, "far.gpx",
              gpx11 + R"(<wpt lat="35.68" lon="139.69"/><wpt lat="52" lon="-160"/>)"
                      R"(<wpt lat="50.06" lon="19.94"/><wpt lat="-40" lon="179.5"/></gpx>)");
        if (argc == 4) {
            // Subfolders are not entered, and the extension must match in lower case. Keep this
            // folder apart from the output folder: whether the iterator sees files added while it
            // runs is unspecified, so variants could get variants of their own.
            for (const auto& entry : std::filesystem::directory_iterator(argv[3])) {
                if (entry.path().extension() == ".gpx") {
                    WriteWithVariants(folder, entry.path());
                }
            }
        }
    } catch (const std::exception& error) {
        // Files written before the failure stay in the folder, so exit code 1 can leave a partial
        // corpus; code 2 means that nothing was attempted.
        std::cerr << "make_gpx_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
