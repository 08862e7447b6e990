/*
 * Serves the records of an opened UAM file as OGR point features and passes features to be added
 * to a separate writer. Sequential and random reads both build a feature from a record's bytes,
 * which come through one cached block shared with the extent scan. Generated names depend on the
 * records before, so the name generator and its count of records named must advance together.
 * Filters are applied only in sequential reading, and counting or seeking under a filter falls
 * back to GDAL's generic versions.
 */
#include "uam_driver.h"

#include "run/written_waypoints.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace trallix::gdal {

namespace {

// Records read at a time: a block's worth of the file, whatever its size.
constexpr std::uint32_t kBlockRecords = 256;

}  // namespace

void VsiClose::operator()(VSILFILE* file) const
{
    VSIFCloseL(file);
}

// The caller owns the reference returned. EPSG:2180 itself puts the northing first, so the
// traditional order is set to make x the easting.
OGRSpatialReference* NewUamSpatialReference()
{
    auto* srs = new OGRSpatialReference();
    srs->importFromEPSG(kUamEpsg);
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

UamReadLayer::UamReadLayer(VsiFile file, std::uint32_t count)
    : file_(std::move(file)),
      count_(count),
      defn_(new OGRFeatureDefn(kLayerName)),
      srs_(NewUamSpatialReference())
{
    SetDescription(kLayerName);
    // A new OGRFeatureDefn starts with no references, so the layer takes its own here; srs_
    // already starts with one. The destructor releases both.
    defn_->Reference();
    defn_->SetGeomType(wkbPoint);
    defn_->GetGeomFieldDefn(0)->SetSpatialRef(srs_);
    // The widths of the record's fields, in characters as in bytes of
    // Windows-1250; a generated name has none.
    const std::array<std::pair<const char*, std::size_t>, 4> fields{
        {{"label", kLabelSize},
         {"description", kDescriptionSize},
         {"category", kCategorySize},
         {"name", 0}}};
    // The order must match ReadField, because MakeFeature sets the fields by those indexes.
    for (const auto& [name, width] : fields) {
        OGRFieldDefn field(name, OFTString);
        field.SetWidth(static_cast<int>(width));
        defn_->AddFieldDefn(&field);
    }
}

UamReadLayer::~UamReadLayer()
{
    defn_->Release();
    srs_->Release();
}

void UamReadLayer::ResetReading()
{
    next_ = 0;
}

OGRErr UamReadLayer::SetNextByIndex(GIntBig index)
{
    // An index equal to count_ is accepted: the next read then finds the end.
    if (index < 0 || index > count_) {
        return OGRERR_FAILURE;
    }
    // Under a filter the index counts matching features, not records, so GDAL steps through them.
    if (m_poFilterGeom != nullptr || m_poAttrQuery != nullptr) {
        return OGRLayer::SetNextByIndex(index);
    }
    next_ = static_cast<std::uint32_t>(index);
    return OGRERR_NONE;
}

// `index` must be below count_, or the subtraction for the block's size would wrap. The pointer
// returned lasts only until a call that loads another block.
const unsigned char* UamReadLayer::Record(std::uint32_t index)
{
    if (index < blockFirst_ || index >= blockFirst_ + blockCount_) {
        // A block starts at the record asked for: with 400 records, a miss at 300 loads the last
        // 100, 300 to 399.
        const std::uint32_t count = std::min(kBlockRecords, count_ - index);
        block_.resize(std::size_t{count} * kUamRecordSize);
        // The cache is marked empty before the read, so a failed one cannot leave its bytes to be
        // served later.
        blockCount_ = 0;
        // The file was checked to hold every record when it was opened; one
        // that shrinks since is told, not read past.
        if (VSIFSeekL(file_.get(), UamRecordOffset(index), SEEK_SET) != 0 ||
            VSIFReadL(block_.data(), 1, block_.size(), file_.get()) != block_.size()) {
            CPLError(CE_Failure, CPLE_FileIO, "UAM: cannot read record %u of %u", index + 1,
                     count_);
            return nullptr;
        }
        blockFirst_ = index;
        blockCount_ = count;
    }
    return &block_[std::size_t{index - blockFirst_} * kUamRecordSize];
}

OGRFeature* UamReadLayer::MakeFeature(std::uint32_t index)
{
    // Names depend on every record before: a jump back names them again.
    if (index < named_) {
        names_.ClearWaypointNames();
        named_ = 0;
    }
    for (; named_ < index; ++named_) {
        const unsigned char* skipped = Record(named_);
        if (skipped == nullptr) {
            return nullptr;
        }
        names_.NextWaypointName(
            {reinterpret_cast<const char*>(skipped + kCategoryOffset), kCategorySize});
    }
    // Fetched only after the loop, which may have replaced the block.
    const unsigned char* bytes = Record(index);
    if (bytes == nullptr) {
        return nullptr;
    }
    const TWaypointRecord record =
        DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(bytes, kUamRecordSize));
    // The waypoint as uam2gpx --utf8 writes it, as text.
    WrittenWaypoint waypoint;
    DecodeRecordTexts(record, true, texts_, waypoint);
    waypoint.Name = names_.NextWaypointName(record.Category);
    // Kept in step with the generator: one name taken, one record counted.
    ++named_;

    auto* feature = new OGRFeature(defn_);
    feature->SetFID(index);
    // Each text is followed by a NUL.
    feature->SetField(kLabelField, waypoint.Label.data());
    feature->SetField(kDescriptionField, waypoint.Description.data());
    feature->SetField(kCategoryField, waypoint.Category.data());
    feature->SetField(kNameField, waypoint.Name.data());
    auto* point = new OGRPoint(record.Easting, record.Northing);
    point->assignSpatialReference(srs_);
    // The feature takes ownership of the point.
    feature->SetGeometryDirectly(point);
    return feature;
}

OGRFeature* UamReadLayer::GetNextFeature()
{
    while (next_ < count_) {
        OGRFeature* feature = MakeFeature(next_);
        // next_ stays where it is, so a later call tries the same record again.
        if (feature == nullptr) {
            return nullptr;
        }
        ++next_;
        if ((m_poFilterGeom == nullptr || FilterGeometry(feature->GetGeometryRef())) &&
            (m_poAttrQuery == nullptr || m_poAttrQuery->Evaluate(feature))) {
            return feature;
        }
        delete feature;
    }
    return nullptr;
}

OGRFeature* UamReadLayer::GetFeature(GIntBig fid)
{
    // Checked before the cast, which would cut a 64-bit id down to some other record's index.
    if (fid < 0 || fid >= count_) {
        return nullptr;
    }
    return MakeFeature(static_cast<std::uint32_t>(fid));
}

GIntBig UamReadLayer::GetFeatureCount(int force)
{
    if (m_poFilterGeom != nullptr || m_poAttrQuery != nullptr) {
        return OGRLayer::GetFeatureCount(force);
    }
    return count_;
}

// Covers every record, whatever filter is set, and leaves the reading position alone.
OGRErr UamReadLayer::GetExtent(OGREnvelope* extent, int force)
{
    if (!force || count_ == 0) {
        return OGRERR_FAILURE;
    }
    // Only the coordinates: no features, no names.
    OGREnvelope found;
    for (std::uint32_t i = 0; i < count_; ++i) {
        const unsigned char* bytes = Record(i);
        if (bytes == nullptr) {
            return OGRERR_FAILURE;
        }
        const TWaypointRecord record =
            DecodeUamRecord(std::span<const unsigned char, kUamRecordSize>(bytes, kUamRecordSize));
        found.Merge(record.Easting, record.Northing);
    }
    *extent = found;
    return OGRERR_NONE;
}

OGRErr UamReadLayer::ICreateFeature(OGRFeature* feature)
{
    if (writer_ == nullptr) {
        return OGRLayer::ICreateFeature(feature);
    }
    // count_ does not change, so this layer does not show the added feature.
    return writer_->CreateFeature(feature);
}

int UamReadLayer::TestCapability(const char* capability)
{
    if (EQUAL(capability, OLCSequentialWrite)) {
        return writer_ != nullptr;
    }
    const bool unfiltered = m_poFilterGeom == nullptr && m_poAttrQuery == nullptr;
    if (EQUAL(capability, OLCRandomRead) || EQUAL(capability, OLCStringsAsUTF8)) {
        return TRUE;
    }
    if (EQUAL(capability, OLCFastFeatureCount) || EQUAL(capability, OLCFastSetNextByIndex)) {
        return unfiltered;
    }
    return FALSE;
}

}  // namespace trallix::gdal
