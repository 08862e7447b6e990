#include "uam_driver.h"

#include "app/messages.h"
#include "io/conversion_error.h"
#include "run/gpx_to_uam.h"
#include "uam/uam_writer.h"

#include <cpl_string.h>
#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

namespace trallix::gdal {

namespace {

// The names a record's texts are taken by, in the order tried: ours, those
// of GDAL's GPX driver (desc, cmt, type; KML's Name and Description match
// ours, as field names match in any case) and a Shapefile's ten letters.
constexpr std::array<const char*, 8> kTakenFields{"label", "name", "description", "descriptio",
                                                  "desc",  "cmt",  "category",    "type"};

// GDAL's GPX driver prefixes the fields it writes beyond GPX's own elements.
constexpr std::string_view kGpxExtensionPrefix = "ogr_";

// The other elements of a GPX waypoint as GDAL's GPX driver names them:
// gpx2uam passes over them unsaid, and so does the driver.
constexpr std::array<const char*, 13> kGpxPassedOver{
    "ele", "time", "magvar", "geoidheight", "src",           "sym",   "fix",
    "sat", "hdop", "vdop",   "pdop",        "ageofdgpsdata", "dgpsid"};

bool IsTakenField(std::string_view name)
{
    if (name.size() > kGpxExtensionPrefix.size() &&
        EQUALN(name.data(), kGpxExtensionPrefix.data(), kGpxExtensionPrefix.size())) {
        name.remove_prefix(kGpxExtensionPrefix.size());
    }
    const std::string field(name);
    return std::any_of(kTakenFields.begin(), kTakenFields.end(),
                       [&](const char* taken) { return EQUAL(field.c_str(), taken); });
}

bool IsGpxPassedOver(const char* name)
{
    if (std::any_of(kGpxPassedOver.begin(), kGpxPassedOver.end(),
                    [&](const char* element) { return EQUAL(name, element); })) {
        return true;
    }
    // link1_href, link2_text and so on, one set for each link.
    std::string_view rest = name;
    if (!STARTS_WITH_CI(name, "link")) {
        return false;
    }
    rest.remove_prefix(4);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) {
        return false;
    }
    const std::string part(rest.substr(digits));
    return EQUAL(part.c_str(), "_href") || EQUAL(part.c_str(), "_text") ||
           EQUAL(part.c_str(), "_type");
}

// A field's text where the feature's definition has the field and it is set.
bool TakeField(OGRFeature& feature, const char* name, std::string& into)
{
    int index = feature.GetFieldIndex(name);
    if (index < 0) {
        index = feature.GetFieldIndex((std::string(kGpxExtensionPrefix) + name).c_str());
    }
    if (index < 0 || !feature.IsFieldSetAndNotNull(index)) {
        return false;
    }
    into = feature.GetFieldAsString(index);
    return true;
}

// The label: ours, or the gpx_overlay label that GDAL's GPX driver gives
// with GPX_USE_EXTENSIONS as the XML of its content.
bool TakeLabel(OGRFeature& feature, std::string& into)
{
    if (!TakeField(feature, "label", into)) {
        return false;
    }
    if (std::optional<std::string> label = LabelTextInFragment(into)) {
        into = std::move(*label);
    }
    return true;
}

// The fields as gpx2uam takes a GPX waypoint's elements: ours first, then
// the other formats'.
void DecodeTexts(OGRFeature& feature, GpxWaypoint& waypoint)
{
    waypoint.HasLabelText = TakeLabel(feature, waypoint.LabelText);
    if (!TakeField(feature, "name", waypoint.Name)) {
        waypoint.Name.clear();
    }
    waypoint.HasDescription = TakeField(feature, "description", waypoint.Description) ||
                              TakeField(feature, "descriptio", waypoint.Description) ||
                              TakeField(feature, "desc", waypoint.Description);
    if (!TakeField(feature, "cmt", waypoint.Comment)) {
        waypoint.Comment.clear();
    }
    if (!TakeField(feature, "category", waypoint.Type) &&
        !TakeField(feature, "type", waypoint.Type)) {
        waypoint.Type.clear();
    }
}

// The point of a feature, where it has one.
const OGRPoint* PointOf(const OGRFeature& feature)
{
    const OGRGeometry* geometry = feature.GetGeometryRef();
    if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPoint ||
        geometry->IsEmpty()) {
        return nullptr;
    }
    return geometry->toPoint();
}

bool IsOutOfRange(const ConversionError& error)
{
    const Reason::Code code = error.reason().code;
    return code == Reason::Code::LatitudeOutOfRange || code == Reason::Code::LongitudeOutOfRange;
}

}  // namespace

WriteOnlyLayer::WriteOnlyLayer(const char* name, OGRwkbGeometryType type)
    : defn_(new OGRFeatureDefn(name))
{
    SetDescription(name);
    defn_->Reference();
    defn_->SetGeomType(type);
}

WriteOnlyLayer::~WriteOnlyLayer()
{
    defn_->Release();
}

int WriteOnlyLayer::TestCapability(const char* capability)
{
    return EQUAL(capability, OLCSequentialWrite) || EQUAL(capability, OLCCreateField);
}

OGRErr WriteOnlyLayer::CreateField(CreatedField* field, int /*approxOk*/)
{
    // Any field is taken: those the records hold are found by name.
    defn_->AddFieldDefn(field);
    return OGRERR_NONE;
}

UamWriteLayer::UamWriteLayer(ByteSink& output, WayBackPolicy& policy,
                             std::unique_ptr<OGRCoordinateTransformation> transform,
                             const OGRSpatialReference& srs,
                             std::optional<std::uint32_t> appendingTo)
    : WriteOnlyLayer(kLayerName, wkbPoint),
      writer_(output, appendingTo),
      policy_(policy),
      transform_(std::move(transform))
{
    OGRSpatialReference* reported = srs.Clone();
    defn_->GetGeomFieldDefn(0)->SetSpatialRef(reported);
    reported->Release();
}

int UamWriteLayer::TestCapability(const char* capability)
{
    return WriteOnlyLayer::TestCapability(capability) || EQUAL(capability, OLCStringsAsUTF8);
}

OGRErr UamWriteLayer::Refuse(const std::string& reason)
{
    CPLError(CE_Failure, CPLE_AppDefined, "UAM: %s", reason.c_str());
    lastFailed_ = true;
    return OGRERR_FAILURE;
}

void UamWriteLayer::TellUntakenFields(const OGRFeature& feature)
{
    if (fieldsTold_) {
        return;
    }
    fieldsTold_ = true;
    const OGRFeatureDefn& defn = *feature.GetDefnRef();
    std::string names;
    std::uint64_t count = 0;
    for (int i = 0; i < defn.GetFieldCount(); ++i) {
        const char* name = defn.GetFieldDefn(i)->GetNameRef();
        if (!IsTakenField(name) && !IsGpxPassedOver(name)) {
            names += (count++ == 0 ? "" : ", ") + std::string(name);
        }
    }
    if (count != 0) {
        CPLError(CE_Warning, CPLE_AppDefined, "UAM: %s",
                 Format(TranslatePlural("field %s is left out: a UAM record holds a label, a "
                                        "description and a category",
                                        "fields %s are left out: a UAM record holds a label, a "
                                        "description and a category",
                                        count),
                        names.c_str())
                     .c_str());
    }
}

void UamWriteLayer::GoOn()
{
    if (!stopped_) {
        return;
    }
    stopped_ = false;
    if (writer_.Records() != recordsAtStart_ && !failed_) {
        // The records rolled back are in the file already.
        failed_ = true;
        failure_ = Translate(
            "the file is not written: a UAM file cannot take back records "
            "written in a transaction rolled back");
        CPLError(CE_Failure, CPLE_NotSupported, "UAM: %s", failure_.c_str());
    }
}

OGRErr UamWriteLayer::StartTransaction()
{
    GoOn();
    recordsAtStart_ = writer_.Records();
    return OGRERR_NONE;
}

OGRErr UamWriteLayer::CommitTransaction()
{
    GoOn();
    recordsAtStart_ = writer_.Records();
    return failed_ ? OGRERR_FAILURE : OGRERR_NONE;
}

OGRErr UamWriteLayer::RollbackTransaction()
{
    stopped_ = true;
    return writer_.Records() == recordsAtStart_ ? OGRERR_NONE : OGRERR_UNSUPPORTED_OPERATION;
}

OGRErr UamWriteLayer::ICreateFeature(OGRFeature* feature)
{
    GoOn();
    lastFailed_ = false;
    if (failed_) {
        return Refuse(failure_);
    }
    TellUntakenFields(*feature);
    const OGRPoint* point = PointOf(*feature);
    if (point == nullptr) {
        ++notPoints_;
        return Refuse(
            Translate("a feature without a point is left out: a UAM file holds only "
                      "points"));
    }
    double x = point->getX();
    double y = point->getY();
    try {
        DecodeTexts(*feature, waypoint_);
        if (!transform_) {
            if (!policy_.TakeOnGrid(y, x, waypoint_, record_)) {
                return Refuse(Format(Translate("the point at easting %s, northing %s lies outside "
                                               "the grid a UAM file can hold and is skipped"),
                                     CPLSPrintf("%.15g", x), CPLSPrintf("%.15g", y)));
            }
        } else if (transform_->Transform(1, &x, &y)) {
            // Longitude and latitude, placed by the core as gpx2uam places a
            // GPX waypoint.
            waypoint_.Latitude = y;
            waypoint_.Longitude = x;
            const std::uint64_t number = ++number_;
            if (!policy_.Take(waypoint_, number, record_)) {
                return Refuse(Describe(OutsideGridWarning(number, y, x)));
            }
        } else {
            policy_.PassOverUnplaced();
            return Refuse(Format(Translate("waypoint %s cannot be taken to WGS 84 and is skipped"),
                                 Number(++number_).c_str()));
        }
        writer_.Add(record_);
    } catch (const ConversionError& error) {
        if (IsOutOfRange(error)) {
            ++outOfRange_;
            return Refuse(error.what());
        }
        failed_ = true;
        failure_ = error.what();
        return Refuse(failure_);
    } catch (const std::exception& error) {
        // Nothing may cross into GDAL's C callers; the file is not made.
        failed_ = true;
        failure_ = Describe(FailureReason(error));
        return Refuse(failure_);
    }
    feature->SetFID(static_cast<GIntBig>(writer_.Total() - 1));
    return OGRERR_NONE;
}

bool UamWriteLayer::Finish()
{
    if (failed_) {
        return false;
    }
    if (stopped_) {
        // Rolled back and closed: the caller gave up at that point, and
        // records it wrote may have gone with the rollback.
        CPLError(CE_Failure, CPLE_AppDefined, "UAM: %s",
                 lastFailed_ ? Translate("the file is not written: writing stopped at a feature "
                                         "that could not be written")
                             : Translate("the file is not written: its records were rolled back"));
        return false;
    }
    try {
        writer_.Finish();
        return true;
    } catch (const ConversionError& error) {
        CPLError(CE_Failure, CPLE_FileIO, "UAM: %s", error.what());
        return false;
    }
}

DroppedLayer::DroppedLayer(const char* name, OGRwkbGeometryType type, WayBackPolicy& policy)
    : WriteOnlyLayer(name, type), policy_(policy)
{
    const std::string_view layer = name;
    if (layer == "route_points") {
        kind_ = PointKind::RoutePoint;
    } else if (layer == "track_points") {
        kind_ = PointKind::TrackPoint;
    }
}

OGRErr DroppedLayer::ICreateFeature(OGRFeature* feature)
{
    if (!kind_ || PointOf(*feature) == nullptr) {
        ++dropped_;
        return OGRERR_NONE;
    }
    point_.Kind = *kind_;
    try {
        policy_.Take(point_, 0, record_);
    } catch (const std::exception& error) {
        CPLError(CE_Failure, CPLE_AppDefined, "UAM: %s", Describe(FailureReason(error)).c_str());
        return OGRERR_FAILURE;
    }
    return OGRERR_NONE;
}

}  // namespace trallix::gdal
