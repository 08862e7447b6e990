#pragma once

// The UAM vector driver for GDAL/OGR: a front end of the conversion core like
// the command lines and the window. One point layer, "waypoints", in
// EPSG:2180 as the file stores it.

#include "gpx/gpx_reader.h"
#include "grid/puwg1992.h"
#include "io/output_file.h"
#include "run/way_back.h"
#include "run/written_waypoints.h"
#include "text/waypoint_names.h"
#include "text/windows1250.h"
#include "uam/uam_reader.h"
#include "uam/uam_writer.h"
#include "vsi_output.h"

#include <gdal_version.h>
#include <ogrsf_frmts.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trallix::gdal {

inline constexpr const char* kLayerName = "waypoints";
inline constexpr int kUamEpsg = 2180;

// The fields of the layer that reading gives, in this order.
enum ReadField : int { kLabelField, kDescriptionField, kCategoryField, kNameField };

struct VsiClose {
    void operator()(VSILFILE* file) const;
};
using VsiFile = std::unique_ptr<VSILFILE, VsiClose>;

// The spatial reference of every UAM file, x the easting and y the northing.
OGRSpatialReference* NewUamSpatialReference();

// Reads records by their offset, a block at a time; names are given in record
// order, so a jump back names the records before it again.
class UamReadLayer final : public OGRLayer {
public:
    UamReadLayer(VsiFile file, std::uint32_t count);
    ~UamReadLayer() override;

    void ResetReading() override;
    OGRFeature* GetNextFeature() override;
    OGRFeature* GetFeature(GIntBig fid) override;
    OGRErr SetNextByIndex(GIntBig index) override;
    GIntBig GetFeatureCount(int force) override;
    OGRErr GetExtent(OGREnvelope* extent, int force) override;
    OGRErr GetExtent(int geometryField, OGREnvelope* extent, int force) override
    {
        return OGRLayer::GetExtent(geometryField, extent, force);
    }
    OGRFeatureDefn* GetLayerDefn() override { return defn_; }
    int TestCapability(const char* capability) override;

    GDALDataset* GetDataset() override { return dataset_; }
    void BelongsTo(GDALDataset* dataset) { dataset_ = dataset; }

    // The features created go to `writer`, after the records of the file
    // opened for update; they are read once the dataset is closed.
    void TakeFeaturesBy(OGRLayer* writer) { writer_ = writer; }
    OGRErr ICreateFeature(OGRFeature* feature) override;

private:
    // Record `index`'s bytes, or nullptr after a CPLError.
    const unsigned char* Record(std::uint32_t index);
    OGRFeature* MakeFeature(std::uint32_t index);

    VsiFile file_;
    std::uint32_t count_;
    OGRFeatureDefn* defn_;
    OGRSpatialReference* srs_;
    std::uint32_t next_ = 0;

    std::vector<unsigned char> block_;
    std::uint32_t blockFirst_ = 0;
    std::uint32_t blockCount_ = 0;

    WaypointNames names_;
    std::uint32_t named_ = 0;  // records named so far, from the first
    RecordTextRoom texts_{};   // the record's texts decoded
    OGRLayer* writer_ = nullptr;
    GDALDataset* dataset_ = nullptr;
};

// The field that CreateField is given, const from GDAL 3.9 on.
#if GDAL_VERSION_NUM >= GDAL_COMPUTE_VERSION(3, 9, 0)
using CreatedField = const OGRFieldDefn;
#else
using CreatedField = OGRFieldDefn;
#endif

// A layer that only takes features: any field is accepted, nothing is read back.
class WriteOnlyLayer : public OGRLayer {
public:
    WriteOnlyLayer(const WriteOnlyLayer&) = delete;
    WriteOnlyLayer& operator=(const WriteOnlyLayer&) = delete;
    ~WriteOnlyLayer() override;

    void ResetReading() override {}
    OGRFeature* GetNextFeature() override { return nullptr; }
    OGRFeatureDefn* GetLayerDefn() override { return defn_; }
    int TestCapability(const char* capability) override;
    OGRErr CreateField(CreatedField* field, int approxOk) override;
    GDALDataset* GetDataset() override { return dataset_; }
    void BelongsTo(GDALDataset* dataset) { dataset_ = dataset; }

protected:
    WriteOnlyLayer(const char* name, OGRwkbGeometryType type);

    OGRFeatureDefn* defn_;
    GDALDataset* dataset_ = nullptr;
};

// Takes features as decoded points to the way back's policy, and writes the
// records it takes through the core's UAM file writer, whose output keeps a
// temporary beside the target until the dataset closes well. A feature that
// cannot become a record fails with its reason, as GDAL's drivers fail one,
// and is counted for the summary at close.
class UamWriteLayer final : public WriteOnlyLayer {
public:
    // `transform` takes the features' coordinates to longitude and latitude;
    // without it they are EPSG:2180 already, x the easting. `srs` is what the
    // layer reports: the coordinates as it takes them. `appendingTo`: the
    // records of a file opened for update, which the records written follow.
    UamWriteLayer(ByteSink& output, WayBackPolicy& policy,
                  std::unique_ptr<OGRCoordinateTransformation> transform,
                  const OGRSpatialReference& srs,
                  std::optional<std::uint32_t> appendingTo = std::nullopt);

    int TestCapability(const char* capability) override;
    OGRErr ICreateFeature(OGRFeature* feature) override;

    // A writer cannot take back records written, but GDAL's programs group
    // features in transactions and roll back the one a feature failed in:
    // one that holds no record is undone exactly, and a rollback that the
    // caller does not follow with more work means it stopped there.
    OGRErr StartTransaction() override;
    OGRErr CommitTransaction() override;
    OGRErr RollbackTransaction() override;

    // Features left out, told when the dataset closes.
    std::uint64_t NotPoints() const { return notPoints_; }
    std::uint64_t OutOfRange() const { return outOfRange_; }
    // Writes what is left and the header; false after a failure (told), so
    // that a run that stopped halfway is never made the target.
    bool Finish();

private:
    // Fails the feature: told now, counted by the caller.
    OGRErr Refuse(const std::string& reason);
    // The caller does more after a rollback: it did not stop there.
    void GoOn();
    // Names once the fields of `feature` that no text of a record comes from.
    void TellUntakenFields(const OGRFeature& feature);

    UamFileWriter writer_;
    WayBackPolicy& policy_;
    std::unique_ptr<OGRCoordinateTransformation> transform_;
    std::uint64_t number_ = 0;      // waypoints given a position in degrees, from 1
    std::uint64_t notPoints_ = 0;   // features without a point, or empty
    std::uint64_t outOfRange_ = 0;  // latitude or longitude out of range
    bool failed_ = false;           // the file cannot be made
    std::string failure_;           // why, told again for each later feature
    bool fieldsTold_ = false;
    bool lastFailed_ = false;  // the last feature given failed
    bool stopped_ = false;     // rolled back at a failure, nothing done since
    std::uint64_t recordsAtStart_ = 0;
    GpxWaypoint waypoint_;
    UamWaypoint record_;
};

// A layer of a source beyond the one that UAM holds. The points of a GPX
// file's route_points and track_points go to the policy as route and track
// points, which it counts as gpx2uam counts them; other layers' features are
// counted here and dropped.
class DroppedLayer final : public WriteOnlyLayer {
public:
    DroppedLayer(const char* name, OGRwkbGeometryType type, WayBackPolicy& policy);

    OGRErr ICreateFeature(OGRFeature* feature) override;

    // Features of a layer whose kind the policy does not know.
    std::uint64_t Dropped() const { return dropped_; }

private:
    WayBackPolicy& policy_;
    std::optional<PointKind> kind_;
    std::uint64_t dropped_ = 0;
    GpxWaypoint point_;
    UamWaypoint record_;
};

class UamDataset final : public GDALDataset {
public:
    static int Identify(GDALOpenInfo* info);
    static GDALDataset* Open(GDALOpenInfo* info);
    static GDALDataset* Create(const char* name, int xSize, int ySize, int bands, GDALDataType type,
                               char** options);

    ~UamDataset() override;

    int GetLayerCount() override { return static_cast<int>(layers_.size()); }
    OGRLayer* GetLayer(int index) override;
    int TestCapability(const char* capability) override;
#if GDAL_VERSION_NUM >= GDAL_COMPUTE_VERSION(3, 9, 0)
    OGRLayer* ICreateLayer(const char* name, const OGRGeomFieldDefn* geometry,
                           CSLConstList options) override;
#else
    OGRLayer* ICreateLayer(const char* name, OGRSpatialReference* srs, OGRwkbGeometryType type,
                           char** options) override;
#endif

private:
    UamDataset() = default;

    // Tells what the policy decided for the whole file: false where it is
    // refused, or writing failed.
    bool FinishWriting();
    // A layer made by CreatePointLayer, known as this dataset's.
    OGRLayer* Belonging(OGRLayer* made);
    // Both forms of GDAL's ICreateLayer come here.
    OGRLayer* CreatePointLayer(const char* name, const OGRSpatialReference* srs,
                               OGRwkbGeometryType type);

    // Commits whichever output the records went to; false after a failure
    // (told).
    bool Commit();

    std::vector<std::unique_ptr<OGRLayer>> layers_;
    std::optional<OutputFile> output_;     // a new file on disk
    std::unique_ptr<VsiNewFile> virtual_;  // a new file in GDAL's virtual file systems
    std::unique_ptr<VsiAppend> append_;    // records added to the file opened for update
    ByteSink* sink_ = nullptr;             // whichever of them is written
    WayBackPolicy policy_;
    std::unique_ptr<UamWriteLayer> appender_;  // behind the read layer, for update
    UamWriteLayer* writer_ = nullptr;
    bool pointLayerRefused_ = false;
    std::vector<DroppedLayer*> dropped_;
};

}  // namespace trallix::gdal
