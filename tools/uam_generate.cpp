// Makes a UAM file from a readable listing (see listing.h for its form).
// With --records N the listing's waypoints are repeated in turn to N records,
// for benchmarks. With --random SEED and no listing the waypoints are random,
// for comparing whole outputs: grid values three in four within northings
// 0..1,500,000 and eastings 0..1,000,000, the rest anywhere in 24 bits, and
// texts of random length made of every byte value.
#include "listing.h"
#include "platform/files.h"
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Returns the exit code for wrong usage, so that main can return the call itself. Failures while
// reading or writing give 1 instead.
int Usage()
{
    std::cerr << "usage: uam_generate [--records N] LISTING OUTPUT.uam\n"
                 "       uam_generate --records N --random SEED OUTPUT.uam\n";
    return 2;
}

// Draws from the generator in a fixed order and reduces by remainder, without library
// distributions, so a seed gives the same waypoints with any standard library. Reordering the
// draws would change the output for every seed.
trallix::UamWaypoint RandomWaypoint(std::mt19937_64& random)
{
    const auto text = [&random](std::size_t width) {
        // The length runs from 0 to the full width, both included, so empty and completely filled
        // fields occur.
        std::string bytes(random() % (width + 1), '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random() % 256);
        }
        return bytes;
    };
    trallix::UamWaypoint waypoint;
    waypoint.Label = text(trallix::kLabelSize);
    waypoint.Description = text(trallix::kDescriptionSize);
    waypoint.Category = text(trallix::kCategorySize);
    const bool inArea = random() % 4 != 0;
    // The remainders include the upper limits: 1500001 gives 0 to 1500000, and 0x1000000 gives all
    // 24-bit values, some of which fall in the smaller area again.
    waypoint.Northing = static_cast<std::uint32_t>(random() % (inArea ? 1500001 : 0x1000000));
    waypoint.Easting = static_cast<std::uint32_t>(random() % (inArea ? 1000001 : 0x1000000));
    return waypoint;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace trallix;
    using namespace trallix::tools;
    std::string listingPath;
    std::string outputPath;
    // -1 stands for no --records given; a listing is then written once through.
    long long records = -1;
    std::optional<std::uint64_t> seed;
    const std::vector<std::string> arguments = trallix::platform::Utf8Arguments(argc, argv);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--records" && i + 1 < arguments.size()) {
            records = std::atoll(arguments[++i].c_str());
        } else if (arg == "--random" && i + 1 < arguments.size()) {
            seed = std::strtoull(arguments[++i].c_str(), nullptr, 10);
        } else if (listingPath.empty()) {
            listingPath = arg;
        } else if (outputPath.empty()) {
            outputPath = arg;
        } else {
            return Usage();
        }
    }
    if (seed && outputPath.empty()) {
        outputPath = listingPath;  // no listing: the one name is the output
        listingPath.clear();
    }
    // The comparison is true when both a listing and a seed are given or when neither is, and
    // exactly one is needed. A count of 0, which atoll also gives for text that isn't a number, is
    // refused, and so is a seed without a count, since random waypoints have no natural end.
    if (outputPath.empty() || !listingPath.empty() == seed.has_value() || records == 0 ||
        records > 0xFFFFFF || (seed && records < 0)) {
        return Usage();
    }
    try {
        if (seed) {
            std::mt19937_64 random(*seed);
            std::ofstream out(trallix::platform::PathFromUtf8(outputPath),
                              std::ios::binary | std::ios::trunc);
            out << MakeUamHeader(static_cast<std::uint32_t>(records));
            for (long long i = 0; i < records; ++i) {
                out << MakeUamRecord(RandomWaypoint(random));
            }
            // Closing flushes what is still buffered, so the check after it also catches a write
            // that fails only at the end.
            out.close();
            if (!out) {
                throw std::runtime_error("cannot write " + outputPath);
            }
            return 0;
        }
        std::ifstream listing(trallix::platform::PathFromUtf8(listingPath));
        if (!listing) {
            throw std::runtime_error("cannot open " + listingPath);
        }
        // The listing is parsed in full before the output is opened, so a fault in it leaves an
        // existing output file as it was.
        const auto waypoints = ParseListing(listing);
        // Also protects the remainder by waypoints.size() below from a division by zero.
        if (waypoints.empty()) {
            throw std::runtime_error(listingPath + " lists no waypoints");
        }
        const auto count = records < 0 ? waypoints.size() : static_cast<std::size_t>(records);
        std::ofstream out(trallix::platform::PathFromUtf8(outputPath),
                          std::ios::binary | std::ios::trunc);
        out << MakeUamHeader(static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            // Three waypoints and seven records give the indices 0, 1, 2, 0, 1, 2, 0.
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
