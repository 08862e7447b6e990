#include "uam_driver.h"

#include "app/messages.h"
#include "io/conversion_error.h"
#include "run/gpx_to_uam.h"
#include "uam/uam_writer.h"

#include <exception>

namespace trallix::gdal {

namespace {

// A field's text where the feature's definition has the field and it is set;
// GDAL's GPX driver reads back the fields it wrote as extensions with the
// prefix "ogr_".
bool TakeField(OGRFeature& feature, const std::string& name, std::string& into)
{
    int index = feature.GetFieldIndex(name.c_str());
    if (index < 0) {
        index = feature.GetFieldIndex(("ogr_" + name).c_str());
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
// GDAL's GPX driver's.
void DecodeTexts(OGRFeature& feature, GpxWaypoint& waypoint)
{
    waypoint.HasLabelText = TakeLabel(feature, waypoint.LabelText);
    if (!TakeField(feature, "name", waypoint.Name)) {
        waypoint.Name.clear();
    }
    waypoint.HasDescription = TakeField(feature, "description", waypoint.Description) ||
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

OGRErr WriteOnlyLayer::CreateField(NewFieldDefn* field, int /*approxOk*/)
{
    // Any field is taken: those the records hold are found by name.
    defn_->AddFieldDefn(field);
    return OGRERR_NONE;
}

UamWriteLayer::UamWriteLayer(OutputFile& output, WayBackPolicy& policy,
                             std::unique_ptr<OGRCoordinateTransformation> transform, bool swapAxes)
    : WriteOnlyLayer(kLayerName, wkbPoint),
      writer_(output),
      policy_(policy),
      transform_(std::move(transform)),
      swapAxes_(swapAxes)
{
    OGRSpatialReference* srs = NewUamSpatialReference();
    defn_->GetGeomFieldDefn(0)->SetSpatialRef(srs);
    srs->Release();
}

int UamWriteLayer::TestCapability(const char* capability)
{
    return WriteOnlyLayer::TestCapability(capability) || EQUAL(capability, OLCStringsAsUTF8);
}

OGRErr UamWriteLayer::ICreateFeature(OGRFeature* feature)
{
    if (failed_) {
        return OGRERR_FAILURE;
    }
    const OGRPoint* point = PointOf(*feature);
    if (point == nullptr) {
        ++notPoints_;
        return OGRERR_NONE;
    }
    double x = point->getX();
    double y = point->getY();
    try {
        DecodeTexts(*feature, waypoint_);
        bool taken = false;
        if (!transform_) {
            taken = policy_.TakeOnGrid(swapAxes_ ? x : y, swapAxes_ ? y : x, waypoint_, record_);
        } else if (transform_->Transform(1, &x, &y)) {
            // Longitude and latitude, placed by the core as gpx2uam places a
            // GPX waypoint.
            waypoint_.Latitude = y;
            waypoint_.Longitude = x;
            taken = policy_.Take(waypoint_, ++number_, record_);
        } else {
            ++number_;
            policy_.PassOverUnplaced();
        }
        if (!taken) {
            return OGRERR_NONE;
        }
        writer_.Add(record_);
    } catch (const std::exception& error) {
        // The feature fails with the core's reason, and the file is not
        // made, as gpx2uam refuses the file; nothing may cross into GDAL's
        // C callers.
        CPLError(CE_Failure, CPLE_AppDefined, "UAM: %s", Describe(FailureReason(error)).c_str());
        failed_ = true;
        return OGRERR_FAILURE;
    }
    feature->SetFID(static_cast<GIntBig>(writer_.Records() - 1));
    return OGRERR_NONE;
}

bool UamWriteLayer::Finish()
{
    if (failed_) {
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
