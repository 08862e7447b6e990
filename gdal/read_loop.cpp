// Reads every feature of a vector file through GDAL and does nothing with
// them: the driver's read loop alone, for bench/run.sh.
//
//   uam_gdal_read FILE
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: uam_gdal_read FILE\n", stderr);
        return 2;
    }
    GDALAllRegister();
    const std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(argv[1], GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!dataset) {
        return 1;
    }
    long long features = 0;
    for (OGRLayer* layer : dataset->GetLayers()) {
        for (const auto& feature : *layer) {
            features += feature->GetGeometryRef() != nullptr ? 1 : 0;
        }
    }
    std::printf("%lld features\n", features);
    return 0;
}
