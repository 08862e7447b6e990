// Makes a UAM file from a readable listing (see listing.h for its form).
// With --records N the listing's waypoints are repeated in turn to N records,
// for benchmarks.
#include "listing.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::cerr << "usage: uam_generate [--records N] LISTING OUTPUT.uam\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace trallix;
    using namespace trallix::tools;
    std::string listingPath;
    std::string outputPath;
    long long records = -1;
    const std::vector<std::string> arguments = trallix::platform::Utf8Arguments(argc, argv);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--records" && i + 1 < arguments.size()) {
            records = std::atoll(arguments[++i].c_str());
        } else if (listingPath.empty()) {
            listingPath = arg;
        } else if (outputPath.empty()) {
            outputPath = arg;
        } else {
            return Usage();
        }
    }
    if (outputPath.empty() || records == 0 || records > 0xFFFFFF) {
        return Usage();
    }
    try {
        std::ifstream listing(trallix::platform::PathFromUtf8(listingPath));
        if (!listing) {
            throw std::runtime_error("cannot open " + listingPath);
        }
        const auto waypoints = ParseListing(listing);
        if (waypoints.empty()) {
            throw std::runtime_error(listingPath + " lists no waypoints");
        }
        const auto count = records < 0 ? waypoints.size() : static_cast<std::size_t>(records);
        std::ofstream out(trallix::platform::PathFromUtf8(outputPath),
                          std::ios::binary | std::ios::trunc);
        out << MakeUamHeader(static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            out << MakeUamRecord(waypoints[i % waypoints.size()]);
        }
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + outputPath);
        }
    } catch (const std::exception& error) {
        std::cerr << "uam_generate: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
