// libFuzzer target: arbitrary bytes opened through the UAM driver for GDAL,
// as a file in GDAL's memory file system, and every feature read: front to
// back, by FID from the end, and the forced extent. An error through
// CPLError is a proper answer to a bad file; a crash, a sanitizer report or
// a broken invariant is a finding.
#include "fuzz_check.h"
#include "uam/uam_format.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" void GDALRegister_UAM();

namespace {

using trallix::fuzz::Check;

constexpr const char* kPath = "/vsimem/fuzz.uam";

struct DatasetClose {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Only our driver: the result does not depend on which others GDAL has.
    GDALRegister_UAM();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // No listing of the memory folder for sibling files at every open.
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VSIFCloseL(VSIFileFromMemBuffer(kPath, const_cast<GByte*>(data), size, FALSE));
    const auto byteAt = [&](std::size_t i) -> std::uint32_t { return i < size ? data[i] : 0; };
    const std::uint32_t claimed = byteAt(4) | byteAt(5) << 8U | byteAt(6) << 16U;
    const bool signature =
        size >= 4 && data[0] == 0xBB && data[1] == 0x22 && data[2] == 0xD5 && data[3] == 0x3F;
    const bool complete = claimed == 0 || trallix::kUamHeaderSize +
                                                  std::uint64_t{trallix::kUamRecordSize} * claimed <=
                                              size;
    const char* const drivers[] = {"UAM", nullptr};
    std::unique_ptr<GDALDataset, DatasetClose> dataset(GDALDataset::Open(
        kPath, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    Check((dataset != nullptr) == (signature && complete),
          "opens exactly the files with the signature and every counted record");
    if (dataset) {
        OGRLayer* layer = dataset->GetLayer(0);
        Check(layer != nullptr && layer->GetFeatureCount(TRUE) == claimed, "count from the header");
        std::uint32_t read = 0;
        for (auto& feature : *layer) {
            Check(feature->GetFID() == read, "FIDs are record numbers");
            const auto* point = feature->GetGeometryRef()->toPoint();
            Check(point->getX() >= 0 && point->getX() <= trallix::kUamMaxField &&
                      point->getY() >= 0 && point->getY() <= trallix::kUamMaxField,
                  "coordinates are 24-bit metres");
            for (int field = 0; field < feature->GetFieldCount(); ++field) {
                Check(CPLIsUTF8(feature->GetFieldAsString(field), -1), "texts are UTF-8");
            }
            ++read;
        }
        Check(read == claimed, "every record read");
        if (claimed != 0) {
            // A jump back names the records before it again.
            const std::unique_ptr<OGRFeature> last(layer->GetFeature(claimed - 1));
            const std::unique_ptr<OGRFeature> first(layer->GetFeature(0));
            Check(last != nullptr && first != nullptr, "features by FID");
            OGREnvelope extent;
            Check(layer->GetExtent(&extent, TRUE) == OGRERR_NONE, "extent by a scan");
        }
    }
    VSIUnlink(kPath);
    return 0;
}
