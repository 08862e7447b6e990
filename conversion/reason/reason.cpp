/*
 * Turns a Reason, which is a code with its numbers, texts, file and error, into the sentence a
 * user reads. SystemFailure fills one from an errno value; Describe picks the wording by the code
 * and leaves the longer ones to helpers, which only read the Reason. What a slot of numbers or
 * texts means depends on the code, so the notes beside the enum, whoever fills the slots and the
 * case here must change together. Counts go into the templates as text made by Number, while the
 * raw count picks the plural form.
 */
#include "reason/reason.h"

#include "app/messages.h"
#include "platform/files.h"
#include "platform/messages.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace trallix {

namespace {

using Code = Reason::Code;

// systemError is an errno value on every system; a Windows code has to go through a mapping such
// as detail::ErrnoOf before it is stored, or the reason would name another error.
std::string SystemText(const Reason& reason)
{
    return platform::ErrorMessage(reason.systemError);
}

// An empty file stands for standard output and would leave a gap in the sentence, so cases that
// can concern standard output test for it before they call this.
std::string OutputName(const Reason& reason)
{
    return platform::PathToUtf8(reason.file);
}

// What is wrong at a place of a GPX document, without the place.
std::string GpxDetail(const Reason& reason)
{
    // Numbers start at zero, so this is well defined even for the codes below that concern no
    // waypoint and leave it unused.
    const std::string waypoint = Number(reason.numbers[0]);
    // Points into the Reason itself, which outlives each Format call here; a pointer into a
    // temporary string would not last beyond its own statement.
    const char* value = reason.texts[0].c_str();
    switch (reason.code) {
        case Code::DoctypeRefused:
            return Translate(
                "a document type declaration with an external or internal subset "
                "is not accepted; no DTD or entity is loaded");
        case Code::EntityRefused:
            return Translate("entity declarations are not accepted");
        case Code::NotGpx:
            // The namespace is named when there is one, since the element's name alone may not
            // show why the root was refused.
            return reason.texts[1].empty()
                       ? Format(Translate("not a GPX document: the root element is \"%s\""), value)
                       : Format(Translate("not a GPX document: the root element is \"%s\" in "
                                          "\"%s\""),
                                value, reason.texts[1].c_str());
        case Code::MissingLatitude:
            return Format(Translate("waypoint %s: no lat attribute"), waypoint.c_str());
        case Code::MissingLongitude:
            return Format(Translate("waypoint %s: no lon attribute"), waypoint.c_str());
        // The value is shown as text and in quotes, never converted, so an empty or malformed one
        // is still visible: an empty lat reads as lat "".
        case Code::LatitudeNotNumber:
            return Format(Translate("waypoint %s: lat \"%s\" is not a decimal number"),
                          waypoint.c_str(), value);
        case Code::LongitudeNotNumber:
            return Format(Translate("waypoint %s: lon \"%s\" is not a decimal number"),
                          waypoint.c_str(), value);
        // Nothing is compared here: the code alone picks the sentence, and the limits stand only
        // in its wording.
        case Code::LatitudeOutOfRange:
            return Format(Translate("waypoint %s: lat \"%s\" is outside -90 to 90"),
                          waypoint.c_str(), value);
        case Code::LongitudeOutOfRange:
            return Format(Translate("waypoint %s: lon \"%s\" is outside -180 to 180"),
                          waypoint.c_str(), value);
        // Reached only by a code that Describe sends here without a case above; the user would
        // then see the place with nothing after it.
        default:
            return {};
    }
}

// Joins up to two parts, each left out when its count is zero; with both zero the result is empty.
// Counts of 3 and 1 give "3 characters that Windows-1250 lacks replaced, 1 text cut at the end of
// its field".
std::string TextsChanged(const Reason& reason)
{
    const std::uint64_t replaced = reason.numbers[0];
    const std::uint64_t cut = reason.numbers[1];
    std::string text;
    if (replaced != 0) {
        text = Format(TranslatePlural("%s character that Windows-1250 lacks replaced",
                                      "%s characters that Windows-1250 lacks replaced", replaced),
                      Number(replaced).c_str());
    }
    if (cut != 0) {
        // The comma appears only after a first part, so counts of 0 and 2 start directly with "2
        // texts cut". The brackets are needed because + binds tighter than ?: does.
        text += (text.empty() ? "" : ", ") +
                Format(TranslatePlural("%s text cut at the end of its field",
                                       "%s texts cut at the end of their field", cut),
                       Number(cut).c_str());
    }
    return text;
}

// Only the kinds of points that were skipped.
std::string PointsSkipped(const Reason& reason)
{
    const std::uint64_t outside = reason.numbers[0];
    const std::uint64_t route = reason.numbers[1];
    const std::uint64_t track = reason.numbers[2];
    // Holds finished phrases in a fixed order: outside the grid, route, track. Their number then
    // picks the template.
    std::vector<std::string> parts;
    if (outside != 0) {
        parts.push_back(Format(TranslatePlural("%s waypoint outside the grid",
                                               "%s waypoints outside the grid", outside),
                               Number(outside).c_str()));
    }
    if (route != 0) {
        parts.push_back(Format(TranslatePlural("%s route point", "%s route points", route),
                               Number(route).c_str()));
    }
    if (track != 0) {
        parts.push_back(Format(TranslatePlural("%s track point", "%s track points", track),
                               Number(track).c_str()));
    }
    // Each length has a whole template instead of pieces glued together, so a translation can
    // choose its own joining words and commas. At least one count must be above zero, or listed
    // stays empty and the sentence has no subject. Counts of 2, 0 and 5 give "2 waypoints outside
    // the grid and 5 track points".
    std::string listed;
    if (parts.size() == 1) {
        listed = parts[0];
    } else if (parts.size() == 2) {
        // TRANSLATORS: two kinds of skipped points.
        listed = Format(Translate("%s and %s"), parts[0].c_str(), parts[1].c_str());
    } else if (parts.size() == 3) {
        // TRANSLATORS: three kinds of skipped points.
        listed = Format(Translate("%s, %s and %s"), parts[0].c_str(), parts[1].c_str(),
                        parts[2].c_str());
    }
    return Format(Translate("%s skipped: a UAM file holds only waypoints within its grid"),
                  listed.c_str());
}

// Names only the kinds of points the file holds, and the options that take them.
std::string OnlyRoutesOrTracks(const Reason& reason)
{
    const std::uint64_t route = reason.numbers[0];
    const std::uint64_t track = reason.numbers[1];
    const std::string routes =
        Format(TranslatePlural("%s route point", "%s route points", route), Number(route).c_str());
    const std::string tracks =
        Format(TranslatePlural("%s track point", "%s track points", track), Number(track).c_str());
    // Track is tested first, so this branch also takes the case of both counts being zero; the
    // code is meant for a file with at least one such point.
    if (track == 0) {
        return Format(
            TranslatePlural("no waypoint, only %s: --routes takes it as a waypoint",
                            "no waypoint, only %s: --routes takes them as waypoints", route),
            routes.c_str());
    }
    if (route == 0) {
        return Format(
            TranslatePlural("no waypoint, only %s: --tracks takes it as a waypoint",
                            "no waypoint, only %s: --tracks takes them as waypoints", track),
            tracks.c_str());
    }
    // Both counts are above zero here, so there are at least two points and "them" fits without a
    // plural choice.
    return Format(Translate("no waypoint, only %s: --routes and --tracks take them as waypoints"),
                  Format(Translate("%s and %s"), routes.c_str(), tracks.c_str()).c_str());
}

// The count covers all the waypoints concerned, while the text may list only the first record
// numbers. With a count of 5 and the text "3 17 204" the records read "3, 17, 204, …".
std::string OutsidePuwgArea(const Reason& reason)
{
    const std::uint64_t count = reason.numbers[0];
    std::string records;
    std::uint64_t listed = 0;
    std::size_t start = 0;
    const std::string& numbers = reason.texts[0];
    while (start < numbers.size()) {
        // After the last number find gives npos, which min brings down to the size. For "3 17
        // 204", of size 8, the ends are 1, 4 and 8.
        const std::size_t end = std::min(numbers.find(' ', start), numbers.size());
        // Each piece is parsed so that Number can write it like the other counts. Exactly one
        // space may part the numbers: a doubled or leading one gives an empty piece, on which
        // stoull throws.
        records +=
            (records.empty() ? "" : ", ") + Number(std::stoull(numbers.substr(start, end - start)));
        ++listed;
        // Steps over the space; after the last number it lands one past the size, which ends the
        // loop.
        start = end + 1;
    }
    // Fewer numbers listed than counted means the list was cut short, and the ellipsis says so.
    if (listed < count) {
        records += ", \u2026";
    }
    return Format(TranslatePlural("%s waypoint lies outside Poland, the area the PUWG 1992 grid "
                                  "is meant for (record %s): it is written as the file gives "
                                  "it, but a position so far out means little in this grid",
                                  "%s waypoints lie outside Poland, the area the PUWG 1992 grid "
                                  "is meant for (records %s): they are written as the file "
                                  "gives them, but positions so far out mean little in this grid",
                                  count),
                  Number(count).c_str(), records.c_str());
}

}  // namespace

// Line, column, numbers and texts keep their empty defaults. Leaving out the file matters for
// CannotWrite, which then speaks of standard output.
Reason SystemFailure(Reason::Code code, int error, std::filesystem::path file)
{
    Reason reason;
    reason.code = code;
    reason.systemError = error;
    reason.file = std::move(file);
    return reason;
}

std::string Describe(const Reason& reason)
{
    // Made before the switch so that the cases can share them; for codes without numbers they are
    // unused zeros.
    const std::string first = Number(reason.numbers[0]);
    const std::string second = Number(reason.numbers[1]);
    switch (reason.code) {
        case Code::CannotOpen:
            return Format(Translate("cannot open: %s"), SystemText(reason).c_str());
        case Code::CannotRead:
            return Format(Translate("cannot read: %s"), SystemText(reason).c_str());
        case Code::CannotLearnSize:
            return Format(Translate("cannot learn the file's size: %s"),
                          SystemText(reason).c_str());
        case Code::CannotIdentify:
            return Format(Translate("cannot learn which file is read: %s"),
                          SystemText(reason).c_str());
        case Code::CannotReadAgain:
            return Format(Translate("cannot read the file again: %s"), SystemText(reason).c_str());
        case Code::CannotKeepInput:
            return Format(Translate("cannot keep the input in a temporary file: %s"),
                          SystemText(reason).c_str());
        case Code::CannotKeepRecords:
            return Format(Translate("cannot keep the records in a temporary file: %s"),
                          SystemText(reason).c_str());
        case Code::ReadableOnce:
            return Translate("cannot read the data again: it can be read only once");
        case Code::NotUam:
            return Translate("not a UAM file");
        case Code::EndsBeforeRecord:
            return Format(Translate("file ends before record %s of %s"), first.c_str(),
                          second.c_str());
        case Code::EndsInsideRecord:
            return Format(Translate("file ends inside record %s of %s"), first.c_str(),
                          second.c_str());
        case Code::InputChanged:
            return Format(Translate("the input changed while it was read: the first reading "
                                    "found %s waypoints and the second %s"),
                          first.c_str(), second.c_str());
        // The limit comes with the Reason and is not repeated here as a constant.
        case Code::TooManyWaypoints:
            return Format(Translate("more than %s waypoints, the most a UAM file holds"),
                          first.c_str());
        case Code::NoWaypointInGrid:
            return Translate("no waypoint of the file lies inside the grid a UAM file can hold");
        // Looked up under "expat", apart from the same English template used for GPX faults below.
        // An empty description is put in as it is, without a lookup.
        case Code::XmlError:
            // TRANSLATORS: the last is the XML parser's description of the fault.
            return Format(TranslateIn("expat", "line %s, column %s: %s"),
                          Number(reason.line).c_str(), Number(reason.column).c_str(),
                          reason.texts[0].empty() ? "" : Translate(reason.texts[0].c_str()));
        // Each code listed here needs its own case in GpxDetail as well.
        case Code::DoctypeRefused:
        case Code::EntityRefused:
        case Code::NotGpx:
        case Code::MissingLatitude:
        case Code::MissingLongitude:
        case Code::LatitudeNotNumber:
        case Code::LongitudeNotNumber:
        case Code::LatitudeOutOfRange:
        case Code::LongitudeOutOfRange:
            // A point from a source without lines (a GDAL layer) has no place.
            if (reason.line == 0) {
                return GpxDetail(reason);
            }
            return Format(Translate("line %s, column %s: %s"), Number(reason.line).c_str(),
                          Number(reason.column).c_str(), GpxDetail(reason).c_str());
        case Code::OnlyRoutesOrTracks:
            return OnlyRoutesOrTracks(reason);
        case Code::WouldReplaceInput:
            return reason.file.empty() ? Translate("standard output would replace the input")
                                       : Format(Translate("output %s would replace the input"),
                                                OutputName(reason).c_str());
        case Code::OutputExists:
            return Format(Translate("output %s already exists"), OutputName(reason).c_str());
        case Code::CannotWrite:
            return reason.file.empty()
                       ? Format(Translate("cannot write standard output: %s"),
                                SystemText(reason).c_str())
                       : Format(Translate("cannot write %s: %s"), OutputName(reason).c_str(),
                                SystemText(reason).c_str());
        case Code::NotFlushed:
            return Format(Translate("%s is saved, but the replacement cannot be flushed to "
                                    "disk, so a power cut may bring back the earlier file: %s"),
                          OutputName(reason).c_str(), SystemText(reason).c_str());
        case Code::AttributesNotKept:
            return Format(Translate("%s is saved, but without the read-only, hidden or system "
                                    "attribute of the file it replaced: %s"),
                          OutputName(reason).c_str(), SystemText(reason).c_str());
        // The plural follows the bytes, not the records: 1 and 12 give "1 byte after the 12
        // records that the header counts is ignored".
        case Code::BytesAfterRecords:
            return Format(TranslatePlural("%s byte after the %s records that the header "
                                          "counts is ignored",
                                          "%s bytes after the %s records that the header "
                                          "counts are ignored",
                                          reason.numbers[0]),
                          first.c_str(), second.c_str());
        case Code::WaypointOutsideGrid:
            return Format(Translate("waypoint %s (lat %s, lon %s) lies outside the grid a "
                                    "UAM file can hold and is skipped"),
                          first.c_str(), reason.texts[0].c_str(), reason.texts[1].c_str());
        case Code::PointsSkipped:
            return PointsSkipped(reason);
        case Code::TextsChanged:
            return TextsChanged(reason);
        case Code::OutsidePuwgArea:
            return OutsidePuwgArea(reason);
        // Uses the same place template as the GPX faults, so one translation serves both.
        case Code::OutOfMemory:
            return reason.line == 0
                       ? Translate("out of memory")
                       : Format(Translate("line %s, column %s: %s"), Number(reason.line).c_str(),
                                Number(reason.column).c_str(), Translate("out of memory"));
        case Code::Other:
            break;
    }
    // Shown untranslated. A code added to the enum without a case above also ends here, and a
    // Reason left at its defaults gives an empty string.
    return reason.texts[0];
}

}  // namespace trallix
