// Writes the fuzzer's starting corpus into a folder: the bundled example made
// by our generator, parts of it, and short or odd headers that a fuzzer would
// be slow to find on its own.
#include "listing.h"
#include "uam/uam_reader.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace trallix;
using namespace trallix::tools;

void Write(const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
{
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + (folder / name).string());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_seeds LISTING FOLDER\n";
        return 2;
    }
    try {
        std::ifstream listing(argv[1]);
        if (!listing) {
            throw std::runtime_error(std::string("cannot open ") + argv[1]);
        }
        const std::vector<trallix::UamWaypoint> waypoints = ParseListing(listing);
        const std::filesystem::path folder = argv[2];
        std::filesystem::create_directories(folder);

        const std::string example = MakeUamFile(waypoints);
        const std::string header = MakeUamHeader(0);
        const std::string signature = header.substr(0, 4);
        Write(folder, "example.uam", example);
        Write(folder, "first-record.uam", MakeUamFile({waypoints.front()}));
        Write(folder, "no-records.uam", header);
        Write(folder, "signature-only.uam", signature);
        Write(folder, "signature-and-count-byte.uam", signature + '\x02');
        Write(folder, "three-bytes.uam", signature.substr(0, 3));
        Write(folder, "wrong-signature.uam", "\xBB\x22\xD5\x3E" + example.substr(4, 8 + 362 - 4));
        // Claims more records than it holds: ends inside one, and ends between two.
        Write(folder, "ends-inside-record.uam",
              MakeUamHeader(3) + MakeUamRecord(waypoints[0]) +
                  MakeUamRecord(waypoints[1]).substr(0, 100));
        Write(folder, "ends-between-records.uam",
              MakeUamHeader(0xFFFFFF) + MakeUamRecord(waypoints[0]));

        // Coordinates at their limits, unused bytes set, and category bytes
        // that are control, undefined in Windows-1250 or XML markup.
        std::string odd = MakeUamHeader(4);
        odd[7] = '\xFF';
        for (const char* category : {"\x81\x98", "<&", "\x01\x7F", "\xA3>"}) {
            trallix::UamWaypoint waypoint{"Most", " ", category, 0xFFFFFF, 0xFFFFFF};
            std::string record = MakeUamRecord(waypoint);
            record[3] = record[7] = record[8] = '\xFF';
            odd += record;
        }
        Write(folder, "odd-records.uam", odd);
    } catch (const std::exception& error) {
        std::cerr << "make_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
