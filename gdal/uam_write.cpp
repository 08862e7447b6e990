#include "uam_driver.h"

#include "app/messages.h"
#include "io/conversion_error.h"
#include "run/gpx_to_uam.h"
#include "uam/uam_writer.h"

#include <cmath>

namespace trallix::gdal {

namespace {

// Records written to the output at a time.
constexpr std::size_t kBlockRecords = 4096;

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

// XML character data as text: the five predefined entities.
std::string UnescapedXml(std::string_view text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        bool replaced = false;
        for (const auto& [entity, c] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                        {"&lt;", '<'},
                                        {"&gt;", '>'},
                                        {"&quot;", '"'},
                                        {"&apos;", '\''}}) {
            if (rest.starts_with(entity)) {
                plain += c;
                i += entity.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            plain += text[i];
        }
    }
    return plain;
}

// The label: ours, or the gpx_overlay label that GDAL's GPX driver gives
// with GPX_USE_EXTENSIONS as the XML of its content.
bool TakeLabel(OGRFeature& feature, std::string& into)
{
    if (!TakeField(feature, "label", into)) {
        return false;
    }
    constexpr std::string_view open = "<label_text>";
    constexpr std::string_view close = "</label_text>";
    const std::string_view value = into;
    if (const std::size_t start = value.find(open); start != std::string_view::npos) {
        const std::size_t end = value.find(close, start);
        into = UnescapedXml(value.substr(start + open.size(), end == std::string_view::npos
                                                                  ? std::string_view::npos
                                                                  : end - start - open.size()));
    }
    return true;
}

// Half away from zero, as the core rounds a position.
std::optional<std::uint32_t> WholeMetres(double metres)
{
    const double rounded = std::round(metres);
    if (!(rounded >= 0 && rounded <= kUamMaxField)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(rounded);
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

OGRErr WriteOnlyLayer::CreateField(OGRFieldDefn* field, int /*approxOk*/)
{
    // Any field is taken: those the records hold are found by name.
    defn_->AddFieldDefn(field);
    return OGRERR_NONE;
}

UamWriteLayer::UamWriteLayer(OutputFile& output,
                             std::unique_ptr<OGRCoordinateTransformation> transform, bool swapAxes)
    : WriteOnlyLayer(kLayerName, wkbPoint),
      output_(output),
      transform_(std::move(transform)),
      swapAxes_(swapAxes)
{
    OGRSpatialReference* srs = NewUamSpatialReference();
    defn_->GetGeomFieldDefn(0)->SetSpatialRef(srs);
    srs->Release();
    // The header's place; its count is written when the dataset closes.
    output_.Write(MakeUamHeader(0));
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
    const OGRGeometry* geometry = feature->GetGeometryRef();
    if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPoint ||
        geometry->IsEmpty()) {
        ++notPoints_;
        return OGRERR_NONE;
    }
    const auto* point = geometry->toPoint();
    double x = point->getX();
    double y = point->getY();
    std::optional<std::uint32_t> easting;
    std::optional<std::uint32_t> northing;
    if (transform_) {
        // Through longitude and latitude, then the core's own projection, so
        // that a GPX waypoint lands where gpx2uam puts it.
        if (!transform_->Transform(1, &x, &y)) {
            ++outside_;
            return OGRERR_NONE;
        }
        if (const auto position = GeographicToGrid(y, x, kUamMaxField)) {
            easting = static_cast<std::uint32_t>(position->Easting);
            northing = static_cast<std::uint32_t>(position->Northing);
        }
    } else {
        easting = WholeMetres(swapAxes_ ? y : x);
        northing = WholeMetres(swapAxes_ ? x : y);
    }
    if (!easting || !northing) {
        ++outside_;
        return OGRERR_NONE;
    }
    if (records_ == kUamMaxField) {
        Reason reason(Reason::Code::TooManyWaypoints);
        reason.numbers[0] = kUamMaxField;
        CPLError(CE_Failure, CPLE_NotSupported, "UAM: %s", Describe(reason).c_str());
        failed_ = true;
        return OGRERR_FAILURE;
    }

    // The fields as gpx2uam takes a GPX waypoint's elements: ours first, then
    // GDAL's GPX driver's.
    GpxWaypoint& waypoint = waypoint_;
    waypoint.HasLabelText = TakeLabel(*feature, waypoint.LabelText);
    if (!TakeField(*feature, "name", waypoint.Name)) {
        waypoint.Name.clear();
    }
    waypoint.HasDescription = TakeField(*feature, "description", waypoint.Description) ||
                              TakeField(*feature, "desc", waypoint.Description);
    if (!TakeField(*feature, "cmt", waypoint.Comment)) {
        waypoint.Comment.clear();
    }
    if (!TakeField(*feature, "category", waypoint.Type) &&
        !TakeField(*feature, "type", waypoint.Type)) {
        waypoint.Type.clear();
    }
    try {
        ToUamTexts(waypoint, record_, counts_);
        record_.Easting = *easting;
        record_.Northing = *northing;
        block_.resize(block_.size() + kUamRecordSize);
        EncodeUamRecord(record_, std::span<unsigned char, kUamRecordSize>(
                                     reinterpret_cast<unsigned char*>(block_.data()) +
                                         block_.size() - kUamRecordSize,
                                     kUamRecordSize));
    } catch (const std::exception& error) {
        // Nothing may cross into GDAL's C callers; the file is not made.
        CPLError(CE_Failure, CPLE_AppDefined, "UAM: %s", Describe(FailureReason(error)).c_str());
        failed_ = true;
        return OGRERR_FAILURE;
    }
    feature->SetFID(static_cast<GIntBig>(records_));
    ++records_;
    if (block_.size() >= kBlockRecords * kUamRecordSize && !Flush()) {
        return OGRERR_FAILURE;
    }
    return OGRERR_NONE;
}

bool UamWriteLayer::Flush()
{
    try {
        output_.Write(block_);
        block_.clear();
        return true;
    } catch (const ConversionError& error) {
        CPLError(CE_Failure, CPLE_FileIO, "UAM: %s", error.what());
        failed_ = true;
        return false;
    }
}

bool UamWriteLayer::Finish()
{
    if (failed_ || !Flush()) {
        return false;
    }
    if (records_ == 0 && outside_ != 0) {
        CPLError(CE_Failure, CPLE_AppDefined, "UAM: %s",
                 Describe(Reason(Reason::Code::NoWaypointInGrid)).c_str());
        return false;
    }
    if (notPoints_ != 0) {
        CPLError(
            CE_Warning, CPLE_AppDefined, "UAM: %s",
            Format(TranslatePlural("%s feature without a point skipped: a UAM file holds only "
                                   "points",
                                   "%s features without a point skipped: a UAM file holds only "
                                   "points",
                                   notPoints_),
                   Number(notPoints_).c_str())
                .c_str());
    }
    if (outside_ != 0) {
        Reason warning(Reason::Code::PointsSkipped);
        warning.numbers = {outside_, 0, 0};
        CPLError(CE_Warning, CPLE_AppDefined, "UAM: %s", Describe(warning).c_str());
    }
    if (counts_.Replaced != 0 || counts_.Cut != 0) {
        Reason warning(Reason::Code::TextsChanged);
        warning.numbers = {counts_.Replaced, counts_.Cut, 0};
        CPLError(CE_Warning, CPLE_AppDefined, "UAM: %s", Describe(warning).c_str());
    }
    try {
        output_.WriteAt(0, MakeUamHeader(static_cast<std::uint32_t>(records_)));
    } catch (const ConversionError& error) {
        CPLError(CE_Failure, CPLE_FileIO, "UAM: %s", error.what());
        return false;
    }
    return true;
}

OGRErr DroppedLayer::ICreateFeature(OGRFeature* /*feature*/)
{
    ++dropped_;
    return OGRERR_NONE;
}

}  // namespace trallix::gdal
