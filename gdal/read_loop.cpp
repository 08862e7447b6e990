// Reads every feature of a vector file through GDAL and does nothing with
// them: the driver's read loop alone, for bench/run.sh.
//
//   uam_gdal_read [--geometry-only] FILE
//   uam_gdal_read --random N FILE
//
// --geometry-only tells the layers to ignore every field, as a map that
// only draws the points does. With --random it opens the file twice and
// prints the processor seconds of N features fetched by FID in a random
// order from the first opening, of every feature read in turn from the
// second, and of the same N fetched from the second after that: the first
// from a fresh dataset, so that what its first fetch prepares is counted.
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

namespace {

std::unique_ptr<GDALDataset> OpenVector(const char* path)
{
    return std::unique_ptr<GDALDataset>(GDALDataset::Open(path, GDAL_OF_VECTOR | GDAL_OF_READONLY));
}

long long ReadAll(GDALDataset& dataset, bool geometryOnly = false)
{
    long long features = 0;
    for (OGRLayer* layer : dataset.GetLayers()) {
        if (geometryOnly) {
            CPLStringList fields;
            OGRFeatureDefn* defn = layer->GetLayerDefn();
            for (int i = 0; i < defn->GetFieldCount(); ++i) {
                fields.AddString(defn->GetFieldDefn(i)->GetNameRef());
            }
            fields.AddString("OGR_STYLE");
            // A list as every GDAL release from 3.6 takes it.
            layer->SetIgnoredFields(const_cast<const char**>(fields.List()));
        }
        for (const auto& feature : *layer) {
            features += feature->GetGeometryRef() != nullptr ? 1 : 0;
        }
    }
    return features;
}

double Seconds(std::clock_t from, std::clock_t to)
{
    return static_cast<double>(to - from) / CLOCKS_PER_SEC;
}

int RandomReads(long long reads, const char* path)
{
    const auto random = OpenVector(path);
    const auto whole = OpenVector(path);
    if (!random || !whole || random->GetLayerCount() < 1) {
        return 1;
    }
    OGRLayer* layer = random->GetLayer(0);
    const GIntBig count = layer->GetFeatureCount(TRUE);
    if (count <= 0) {
        return 1;
    }
    // The same FIDs on every run.
    std::mt19937_64 numbers(29);
    std::uniform_int_distribution<GIntBig> fids(0, count - 1);
    std::vector<GIntBig> order(static_cast<std::size_t>(reads));
    for (GIntBig& fid : order) {
        fid = fids(numbers);
    }
    const auto fetch = [&order](OGRLayer& from) {
        long long found = 0;
        for (const GIntBig fid : order) {
            const std::unique_ptr<OGRFeature> feature(from.GetFeature(fid));
            found += feature != nullptr && feature->GetGeometryRef() != nullptr ? 1 : 0;
        }
        return found;
    };
    const std::clock_t start = std::clock();
    const long long found = fetch(*layer);
    const std::clock_t between = std::clock();
    const long long features = ReadAll(*whole);
    const std::clock_t read = std::clock();
    const long long again = fetch(*whole->GetLayer(0));
    const std::clock_t end = std::clock();
    if (found != reads || features != count || again != reads) {
        std::fprintf(stderr,
                     "uam_gdal_read: %lld and %lld of %lld random reads, %lld of %lld features\n",
                     found, again, reads, features, static_cast<long long>(count));
        return 1;
    }
    std::printf(
        "%lld random reads %.6f s, %lld features in turn %.6f s, the same reads after them %.6f "
        "s\n",
        reads, Seconds(start, between), features, Seconds(between, read), Seconds(read, end));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool random = argc == 4 && std::string_view(argv[1]) == "--random";
    const bool geometryOnly = argc == 3 && std::string_view(argv[1]) == "--geometry-only";
    if (argc != 2 && !random && !geometryOnly) {
        std::fputs(
            "usage: uam_gdal_read [--geometry-only] FILE\n"
            "       uam_gdal_read --random N FILE\n",
            stderr);
        return 2;
    }
    GDALAllRegister();
    if (random) {
        return RandomReads(std::atoll(argv[2]), argv[3]);
    }
    const auto dataset = OpenVector(argv[argc - 1]);
    if (!dataset) {
        return 1;
    }
    std::printf("%lld features\n", ReadAll(*dataset, geometryOnly));
    return 0;
}
