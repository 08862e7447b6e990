#include "uam_driver.h"

#include "app/messages.h"
#include "io/conversion_error.h"

#include <gdal_priv.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace trallix::gdal {

namespace {

// The file GDAL opened, as the core's reader takes its bytes: only for the
// checks of the header and of the file's length that uam2gpx makes.
class VsiSource final : public ByteSource {
public:
    explicit VsiSource(VSILFILE* file) : file_(file) {}

    std::size_t Read(std::span<unsigned char> out) override
    {
        return VSIFReadL(out.data(), 1, out.size(), file_);
    }
    std::optional<std::uint64_t> Size() override
    {
        const vsi_l_offset at = VSIFTellL(file_);
        if (VSIFSeekL(file_, 0, SEEK_END) != 0) {
            return std::nullopt;
        }
        const vsi_l_offset size = VSIFTellL(file_);
        VSIFSeekL(file_, at, SEEK_SET);
        return size;
    }
    std::optional<platform::FileIdentity> Identity() override { return std::nullopt; }
    void Rewind() override { VSIFSeekL(file_, 0, SEEK_SET); }

private:
    VSILFILE* file_;
};

bool HasSignature(const GDALOpenInfo& info)
{
    return info.fpL != nullptr && info.nHeaderBytes >= static_cast<int>(kUamSignature.size()) &&
           std::equal(kUamSignature.begin(), kUamSignature.end(), info.pabyHeader);
}

// GDAL's entry points answer nothing where they fail, never an exception:
// runs `make` and tells GDAL the reason of what it throws.
template <typename Make>
auto Telling(CPLErrorNum code, Make make) -> decltype(make())
{
    try {
        return make();
    } catch (const ConversionError& error) {
        CPLError(CE_Failure, code, "UAM: %s", error.what());
    } catch (const std::exception& error) {
        CPLError(CE_Failure, CPLE_AppDefined, "UAM: %s", Describe(FailureReason(error)).c_str());
    }
    return nullptr;
}

}  // namespace

int UamDataset::Identify(GDALOpenInfo* info)
{
    return HasSignature(*info) ? TRUE : FALSE;
}

GDALDataset* UamDataset::Open(GDALOpenInfo* info)
{
    if (!HasSignature(*info)) {
        return nullptr;
    }
    VsiFile file(info->fpL);
    info->fpL = nullptr;
    return Telling(CPLE_OpenFailed, [&]() -> GDALDataset* {
        UamReader reader(std::make_unique<VsiSource>(file.get()));
        const UamHeader header = reader.ReadUamHeader();
        // A file that ends before a record the header counts fails as in
        // uam2gpx; a record or more after the last is told.
        reader.CheckRecordsPresent();
        if (const std::optional<Reason> warning = reader.UncountedDataWarning()) {
            CPLError(CE_Warning, CPLE_AppDefined, "UAM: %s", Describe(*warning).c_str());
        }
        std::unique_ptr<UamDataset> dataset(new UamDataset());
        dataset->SetDescription(info->pszFilename);
        VSILFILE* handle = file.get();
        auto layer = std::make_unique<UamReadLayer>(std::move(file), header.RecordCount);
        if (info->eAccess == GA_Update) {
            // Features added go through the way back's policy as a new
            // file's, after the records there are (GDAL opened the file
            // for writing too).
            dataset->eAccess = GA_Update;
            dataset->append_ =
                std::make_unique<VsiAppend>(handle, info->pszFilename, header.RecordCount);
            dataset->sink_ = dataset->append_.get();
            dataset->policy_.AddingTo(header.RecordCount);
            const std::unique_ptr<OGRSpatialReference> grid(NewUamSpatialReference());
            dataset->appender_ = std::make_unique<UamWriteLayer>(
                *dataset->append_, dataset->policy_, nullptr, *grid, header.RecordCount);
            dataset->writer_ = dataset->appender_.get();
            layer->TakeFeaturesBy(dataset->writer_);
        }
        layer->BelongsTo(dataset.get());
        dataset->layers_.push_back(std::move(layer));
        return dataset.release();
    });
}

GDALDataset* UamDataset::Create(const char* name, int /*xSize*/, int /*ySize*/, int bands,
                                GDALDataType /*type*/, char** /*options*/)
{
    if (bands != 0) {
        CPLError(CE_Failure, CPLE_NotSupported, "UAM: a UAM file holds vector points only");
        return nullptr;
    }
    return Telling(CPLE_OpenFailed, [&]() -> GDALDataset* {
        std::unique_ptr<UamDataset> dataset(new UamDataset());
        dataset->SetDescription(name);
        dataset->eAccess = GA_Update;
        if (IsVirtualPath(name)) {
            dataset->virtual_ = std::make_unique<VsiNewFile>(name);
            dataset->sink_ = dataset->virtual_.get();
        } else {
            // A real folder: the core's temporary beside the target, renamed.
            dataset->sink_ = &dataset->output_.emplace(name, std::nullopt);
        }
        return dataset.release();
    });
}

namespace {

void Warn(const Reason& warning)
{
    CPLError(CE_Warning, CPLE_AppDefined, "UAM: %s", Describe(warning).c_str());
}

void Warn(const std::string& warning)
{
    CPLError(CE_Warning, CPLE_AppDefined, "UAM: %s", warning.c_str());
}

}  // namespace

bool UamDataset::FinishWriting()
{
    // A layer that failed has told why; nothing of its run is told as done.
    if (writer_ != nullptr && !writer_->Finish()) {
        return false;
    }
    // Nor is a layer refused made an empty file.
    if (writer_ == nullptr && pointLayerRefused_) {
        return false;
    }
    // Each feature left out failed with its reason; these count them.
    if (writer_ != nullptr && writer_->NotPoints() != 0) {
        const std::uint64_t count = writer_->NotPoints();
        Warn(Format(TranslatePlural("%s feature without a point skipped: a UAM file holds only "
                                    "points",
                                    "%s features without a point skipped: a UAM file holds only "
                                    "points",
                                    count),
                    Number(count).c_str()));
    }
    if (writer_ != nullptr && writer_->OutOfRange() != 0) {
        const std::uint64_t count = writer_->OutOfRange();
        Warn(Format(
            TranslatePlural("%s feature with a latitude or longitude out of range skipped",
                            "%s features with a latitude or longitude out of range skipped", count),
            Number(count).c_str()));
    }
    for (const DroppedLayer* layer : dropped_) {
        const std::string_view name = layer->GetDescription();
        // A GPX file's routes and tracks come again as their points.
        if (name != "routes" && name != "tracks" && layer->Dropped() != 0) {
            Warn(Format(TranslatePlural("%s feature of layer %s skipped: a UAM file holds "
                                        "one layer of points",
                                        "%s features of layer %s skipped: a UAM file holds "
                                        "one layer of points",
                                        layer->Dropped()),
                        Number(layer->Dropped()).c_str(), layer->GetDescription()));
        }
    }
    if (const std::optional<Reason> refusal = WayBackRefusal(policy_.Tally())) {
        CPLError(CE_Failure, CPLE_AppDefined, "UAM: %s", Describe(*refusal).c_str());
        return false;
    }
    std::vector<Reason> warnings;
    AddWayBackWarnings(policy_.Tally(), warnings);
    for (const Reason& warning : warnings) {
        Warn(warning);
    }
    if (writer_ == nullptr) {
        // No layer of points made: a file without waypoints.
        try {
            UamFileWriter(*sink_).Finish();
        } catch (const ConversionError& error) {
            CPLError(CE_Failure, CPLE_FileIO, "UAM: %s", error.what());
            return false;
        }
    }
    return true;
}

bool UamDataset::Commit()
{
    try {
        if (output_) {
            if (std::optional<Reason> warning = output_->Commit()) {
                Warn(*warning);
            }
        } else if (virtual_) {
            virtual_->Commit();
        } else {
            append_->Commit();
        }
        return true;
    } catch (const std::exception& error) {
        CPLError(CE_Failure, CPLE_FileIO, "UAM: %s", Describe(FailureReason(error)).c_str());
        return false;
    }
}

UamDataset::~UamDataset()
{
    // Without Commit the temporary goes and any earlier file stays, and a
    // file updated keeps the records it had.
    if (sink_ != nullptr && FinishWriting()) {
        Commit();
    }
    // The file appended to is the read layer's: it closes last.
    appender_.reset();
    append_.reset();
    layers_.clear();
}

OGRLayer* UamDataset::GetLayer(int index)
{
    if (index < 0 || index >= GetLayerCount()) {
        return nullptr;
    }
    return layers_[static_cast<std::size_t>(index)].get();
}

int UamDataset::TestCapability(const char* capability)
{
    // Layers beyond the first layer of points are taken and dropped.
    return EQUAL(capability, ODsCCreateLayer) && sink_ != nullptr;
}

#if GDAL_VERSION_NUM >= GDAL_COMPUTE_VERSION(3, 9, 0)
OGRLayer* UamDataset::ICreateLayer(const char* name, const OGRGeomFieldDefn* geometry,
                                   CSLConstList /*options*/)
{
    return Belonging(CreatePointLayer(name,
                                      geometry != nullptr ? geometry->GetSpatialRef() : nullptr,
                                      geometry != nullptr ? geometry->GetType() : wkbNone));
}
#else
OGRLayer* UamDataset::ICreateLayer(const char* name, OGRSpatialReference* srs,
                                   OGRwkbGeometryType type, char** /*options*/)
{
    return Belonging(CreatePointLayer(name, srs, type));
}
#endif

OGRLayer* UamDataset::Belonging(OGRLayer* made)
{
    // Every layer CreatePointLayer makes takes features only.
    if (made != nullptr) {
        static_cast<WriteOnlyLayer*>(made)->BelongsTo(this);
    }
    return made;
}

OGRLayer* UamDataset::CreatePointLayer(const char* name, const OGRSpatialReference* srs,
                                       OGRwkbGeometryType type)
{
    if (sink_ == nullptr) {
        CPLError(CE_Failure, CPLE_NotSupported,
                 "UAM: a UAM file opened for reading takes no layer");
        return nullptr;
    }
    const OGRwkbGeometryType flat = wkbFlatten(type);
    if (writer_ != nullptr || (flat != wkbPoint && flat != wkbUnknown)) {
        // Another layer of the source (a GPX file's routes, tracks and their
        // points): counted and told when the dataset closes.
        auto layer = std::make_unique<DroppedLayer>(name, type, policy_);
        dropped_.push_back(layer.get());
        layers_.push_back(std::move(layer));
        return layers_.back().get();
    }
    if (srs == nullptr) {
        // Taking its numbers as grid metres would put longitudes and
        // latitudes at a few metres from the grid's origin.
        CPLError(CE_Failure, CPLE_AppDefined, "UAM: %s",
                 Format(Translate("layer %s has no coordinate system: give its own with ogr2ogr "
                                  "-a_srs (EPSG:4326 for longitudes and latitudes), or -s_srs "
                                  "with -t_srs"),
                        name)
                     .c_str());
        pointLayerRefused_ = true;
        return nullptr;
    }
    std::unique_ptr<OGRCoordinateTransformation> transform;
    // The layer reports the coordinates as it takes them: grid metres x
    // the easting, as a UAM file reads and as GDAL's file drivers take
    // EPSG:2180 whatever the axis order asked; any other system in its own
    // axis order, for PROJ to take to WGS 84.
    std::unique_ptr<OGRSpatialReference> reported(NewUamSpatialReference());
    const char* sameAxes[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    if (!srs->IsSame(reported.get(), sameAxes)) {
        OGRSpatialReference geographic;
        geographic.importFromEPSG(4326);
        geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        transform.reset(OGRCreateCoordinateTransformation(srs, &geographic));
        if (!transform) {
            return nullptr;  // GDAL has said why
        }
        reported.reset(srs->Clone());
    }
    return Telling(CPLE_FileIO, [&]() -> OGRLayer* {
        auto layer =
            std::make_unique<UamWriteLayer>(*sink_, policy_, std::move(transform), *reported);
        writer_ = layer.get();
        layers_.push_back(std::move(layer));
        return writer_;
    });
}

}  // namespace trallix::gdal

// GDAL finds a plugin gdal_UAM.so by this name.
extern "C" [[gnu::visibility("default")]] void GDALRegister_UAM()
{
    using trallix::gdal::UamDataset;
    if (!GDAL_CHECK_VERSION("UAM")) {
        return;
    }
    if (GDALGetDriverByName("UAM") != nullptr) {
        return;
    }
    auto* driver = new GDALDriver();
    driver->SetDescription("UAM");
    driver->SetMetadataItem(GDAL_DCAP_VECTOR, "YES");
    driver->SetMetadataItem(GDAL_DMD_LONGNAME, "UAM waypoint file");
    driver->SetMetadataItem(GDAL_DMD_EXTENSION, "uam");
    driver->SetMetadataItem(GDAL_DMD_HELPTOPIC, TRALLIX_GDAL_HELP);
    driver->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
    driver->SetMetadataItem(GDAL_DCAP_CREATE_LAYER, "YES");
    driver->SetMetadataItem(GDAL_DCAP_CREATE_FIELD, "YES");
    // Any field is taken, but a record holds texts alone.
    driver->SetMetadataItem(GDAL_DMD_CREATIONFIELDDATATYPES, "String");
    driver->SetMetadataItem(GDAL_DMD_SUPPORTED_SQL_DIALECTS, "OGRSQL SQLITE");
    driver->SetMetadataItem(GDAL_DCAP_FEATURE_STYLES, "NO");
    // No options at all: GDAL warns of any given.
    driver->SetMetadataItem(GDAL_DMD_OPENOPTIONLIST, "<OpenOptionList/>");
    driver->SetMetadataItem(GDAL_DMD_CREATIONOPTIONLIST, "<CreationOptionList/>");
    driver->SetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST, "<LayerCreationOptionList/>");
    driver->pfnIdentify = UamDataset::Identify;
    driver->pfnOpen = UamDataset::Open;
    driver->pfnCreate = UamDataset::Create;
    GetGDALDriverManager()->RegisterDriver(driver);
}
